/*
 * Exercises the two settings slots, A as slot 0 and B as slot 1. The tests cover tracking which
 * parameters differ from a slot's captured baseline, the rounding used in that comparison,
 * switching, copying and resetting slots, and the slot bookkeeping setters. Most tests drive a
 * TramloAudioProcessor through its slot calls and read plain values back through the test-support
 * helpers. The last builds StateSlots by hand on a StoreHost and carries its host state to a
 * second store.
 */
#include "content/UserCabLibraries.h"
#include "engine/PluginProcessor.h"
#include "engine/SlotState.h"
#include "engine/StateSlots.h"

#include "AllocationTrap.h"
#include "ProcessorTestSupport.h"
#include "StoreHost.h"

#include <gtest/gtest.h>

using namespace testing_support;

// Each row moves one tracked parameter away from the captured baseline and back. The mask must
// first hold that parameter's bit alone and then be zero. home is the captured value; rows read it
// with plainValue where the default is not a plain literal.
TEST (StateSlotsDirty, EachTrackedParameterSetsAndClearsItsOwnBit)
{
    TramloAudioProcessor p;
    p.captureSlotBaseline (0);

    struct Row { const char* id; float away; float home; };
    const Row rows[] = {
        { "push", 60.0f, 0.0f },
        { "cab1Delay", 0.5f, 0.0f },
        { "eq500", 4.0f, 0.0f },
        { "clipMode", 2.0f, plainValue (p, "clipMode") },
        { "cab2Index", 7.0f, plainValue (p, "cab2Index") },
        { "cabEqBypass", 0.0f, 1.0f },
    };
    for (const auto& row : rows)
    {
        // The 64-bit mask has one bit per tracked index, so index 3 would give the mask 8.
        const auto bit = std::uint64_t { 1 } << trackedIndex (row.id);
        setParam (p, row.id, row.away);
        EXPECT_TRUE (p.isSlotDirty (0)) << row.id;
        EXPECT_EQ (p.getSlotDiffersMask (0), bit) << row.id;
        setParam (p, row.id, row.home);
        EXPECT_FALSE (p.isSlotDirty (0)) << row.id;
        EXPECT_EQ (p.getSlotDiffersMask (0), 0u) << row.id;
    }
}

// Only transitions send a message. Clean to dirty sends the first, further changes while dirty
// send none, and the return to clean sends the second.
TEST (StateSlotsDirty, OneChangeMessagePerTransition)
{
    TramloAudioProcessor p;
    p.captureSlotBaseline (0);
    ChangeCounter counter (p);
    EXPECT_EQ (counter.settle(), 0);

    setParam (p, "push", 60.0f);
    EXPECT_EQ (counter.settle(), 1);
    setParam (p, "eq500", 3.0f); // still dirty: no new message
    EXPECT_EQ (counter.settle(), 1);
    // eq500 is back at its baseline but push still differs, so the slot stays dirty.
    setParam (p, "eq500", 0.0f);
    EXPECT_TRUE (p.isSlotDirty (0));
    setParam (p, "push", 0.0f); // the last differing parameter returns
    EXPECT_FALSE (p.isSlotDirty (0));
    EXPECT_EQ (counter.settle(), 2);
}

// Covers two ways nothing becomes dirty: no captured baseline, and a change to bypassOn, which no
// slot tracks.
TEST (StateSlotsDirty, NothingDirtiesWithoutBaselineOrThroughBypass)
{
    TramloAudioProcessor p;
    setParam (p, "push", 60.0f);
    testing_support::pumpTimerRound (16); // the poller's recheck has run
    EXPECT_FALSE (p.isSlotDirty (0)) << "no baseline yet";
    EXPECT_EQ (p.getSlotDiffersMask (0), 0u);

    p.captureSlotBaseline (0);
    setParam (p, "bypassOn", 1.0f);
    testing_support::pumpTimerRound (16);
    EXPECT_FALSE (p.isSlotDirty (0)) << "bypassOn is not part of a slot";
    EXPECT_EQ (p.getSlotDiffersMask (0), 0u);
}

// During the hold-off the listener does not update the dirty state, but a recheck requested
// meanwhile sets the mask afterwards. A new capture ends the hold-off at once.
TEST (StateSlotsDirty, HoldOffLeavesTheMaskToTheNextRecheck)
{
    TramloAudioProcessor p;
    p.captureSlotBaseline (0);
    // 60000 sets a long deadline; the call with 0 leaves that deadline in place.
    p.suppressDirtyChecks (60000);
    p.suppressDirtyChecks (0); // never shortens the deadline
    EXPECT_TRUE (p.isDirtyCheckSuppressed());

    setParam (p, "push", 60.0f);
    EXPECT_FALSE (p.isSlotDirty (0)) << "the listener keeps off during the hold-off";
    ASSERT_TRUE (testing_support::pumpMessagesUntil ([&] { return p.isSlotDirty (0); }))
        << "the requested recheck catches up";
    EXPECT_EQ (p.getSlotDiffersMask (0), std::uint64_t { 1 } << trackedIndex ("push"));

    p.captureSlotBaseline (0);
    EXPECT_FALSE (p.isDirtyCheckSuppressed()) << "a capture ends the hold-off";
    EXPECT_FALSE (p.isSlotDirty (0));
}

// The listener's path through a dirty transition must not touch the heap; the trap counts
// allocations and frees within its scope.
TEST (StateSlotsDirty, ListenerNeitherAllocatesNorFrees)
{
    TramloAudioProcessor p;
    p.captureSlotBaseline (0);
    const juce::String ids[] = { "push", "cab1Delay", "cabEqLPF", "eq500" };
    for (const auto& id : ids)
    {
        // The value moves first without notifying, so the listener sees a
        // difference and flips the dirty flag inside the trap.
        auto* param = p.apvts.getParameter (id);
        param->setValueNotifyingHost (0.9f);
        // Moving away and back with notification leaves the parameter at its default, so the
        // baseline captured next holds the default.
        param->setValueNotifyingHost (param->getDefaultValue());
        p.captureSlotBaseline (0);
        param->setValue (0.9f);

        int allocations = 0, frees = 0;
        {
            testing_support::AllocationTrap trap;
            // The listener is called by hand with 0.0f while the parameter holds 0.9f, and the
            // slot still has to become dirty.
            p.parameterChanged (id, 0.0f);
            allocations = trap.allocations();
            frees = trap.frees();
        }
        EXPECT_TRUE (p.isSlotDirty (0)) << id;
        EXPECT_EQ (allocations, 0) << id;
        EXPECT_EQ (frees, 0) << id;
    }
}

// Values are compared after rounding to each parameter's precision. push and size go to whole
// units (42.4 matches 42; 10.3 and 9.7 both give 10), the delays to three decimals, outputGain to
// two, and eq500 to tenths.
TEST (StateSlotsDirty, BaselineRounding)
{
    TramloAudioProcessor p;
    struct Row { const char* id; float a; float b; bool match; };
    const Row rows[] = {
        { "push", 42.4f, 42.0f, true },
        { "push", 42.6f, 42.0f, false },
        { "size", 10.3f, 9.7f, true },
        { "cab1Delay", 0.1234f, 0.1230f, true },
        { "cab1Delay", 0.1236f, 0.1230f, false },
        { "cab2Delay", 1.0004f, 1.0f, true },
        { "outputGain", 1.004f, 1.0f, true },
        { "outputGain", 1.006f, 1.0f, false },
        { "eq500", -3.04f, -3.0f, true }, // snapped to 0.1 dB steps first
        { "eq500", -3.06f, -3.0f, false },
    };
    for (const auto& row : rows)
        EXPECT_EQ (p.valuesMatchBaseline (row.id, normalised (p, row.id, row.a), normalised (p, row.id, row.b)), row.match)
            << row.id << " " << row.a << " against " << row.b;

    EXPECT_TRUE (p.valuesMatchBaseline ("push", -0.5f, 0.0f)) << "clamped to the range first";
    // An id outside the parameters is compared with a small tolerance: a difference near 5e-7
    // matches, 1e-5 does not.
    EXPECT_TRUE (p.valuesMatchBaseline ("notAParameter", 0.5f, 0.5000005f));
    EXPECT_FALSE (p.valuesMatchBaseline ("notAParameter", 0.5f, 0.50001f));

    struct Tie { double value; int decimals; double rounded; };
    // Ties round half to even: 42.5 gives 42, 43.5 gives 44, 0.125 gives 0.12 and -2.5 gives -2.
    const Tie ties[] = { { 42.5, 0, 42.0 }, { 43.5, 0, 44.0 }, { 0.125, 2, 0.12 }, { 0.375, 2, 0.38 }, { -2.5, 0, -2.0 } };
    for (const auto& t : ties)
        EXPECT_DOUBLE_EQ (SlotState::roundForBaseline (t.value, t.decimals), t.rounded) << t.value;
}

// Switching to a slot that was never stored keeps the live sound as that slot's clean baseline.
// Switching back restores A's values, while B keeps its own edits and dirty state.
TEST (StateSlotsSwitch, NeverStoredSlotKeepsTheSoundAndSwitchingBackRestores)
{
    TramloAudioProcessor p;
    setParam (p, "push", 30.0f);
    setParam (p, "eq500", 3.0f);
    setParam (p, "cab1Index", 5.0f);
    p.captureSlotBaseline (0);

    p.switchToSlotB();
    EXPECT_FALSE (p.isStateAActive());
    EXPECT_FLOAT_EQ (plainValue (p, "push"), 30.0f);
    EXPECT_FLOAT_EQ (plainValue (p, "cab1Index"), 5.0f);
    EXPECT_TRUE (p.slotHasBaselineSet (1));
    EXPECT_FALSE (p.isSlotDirty (1));
    std::vector<float> baseline;
    p.getSlotBaseline (1, baseline);
    ASSERT_EQ (baseline.size(), 30u);
    // Plain push 30 shows as 0.3 in the normalised baseline.
    EXPECT_FLOAT_EQ (baseline[(size_t) trackedIndex ("push")], 0.3f);

    setParam (p, "push", 70.0f);
    setParam (p, "outputGain", -6.0f);
    EXPECT_TRUE (p.isSlotDirty (1));

    p.switchToSlotA();
    EXPECT_TRUE (p.isStateAActive());
    EXPECT_FLOAT_EQ (plainValue (p, "push"), 30.0f);
    EXPECT_FLOAT_EQ (plainValue (p, "outputGain"), 0.0f);
    EXPECT_FLOAT_EQ (plainValue (p, "eq500"), 3.0f);
    EXPECT_FLOAT_EQ (plainValue (p, "cab1Index"), 5.0f);
    EXPECT_FALSE (p.isSlotDirty (0));

    p.switchToSlotB();
    EXPECT_FLOAT_EQ (plainValue (p, "push"), 70.0f);
    EXPECT_FLOAT_EQ (plainValue (p, "outputGain"), -6.0f);
    EXPECT_TRUE (p.isSlotDirty (1)) << "B's dirt travels with its baseline";
}

// Switching to the active slot captures no baseline, sends no message and stores nothing for B.
TEST (StateSlotsSwitch, SwitchingToTheActiveSlotDoesNothing)
{
    TramloAudioProcessor p;
    ChangeCounter counter (p);
    EXPECT_EQ (counter.settle(), 0);
    setParam (p, "push", 20.0f);
    counter.settle();
    const int before = counter.count;

    p.switchToSlotA();
    EXPECT_TRUE (p.isStateAActive());
    EXPECT_FALSE (p.slotHasBaselineSet (0));
    EXPECT_EQ (counter.settle(), before);
    juce::MemoryBlock stored;
    EXPECT_FALSE (p.getSlotSnapshot (1, stored)) << "B was never stored";
}

// bypassOn stays out of slot snapshots in every direction. A's snapshot lacks both it and
// isStateA, a switch leaves the live bypass as it is, and a stored snapshot that names it is
// stripped.
TEST (StateSlotsSwitch, BypassNeverTravels)
{
    TramloAudioProcessor p;
    setParam (p, "bypassOn", 1.0f);

    juce::MemoryBlock a;
    ASSERT_TRUE (p.getSlotSnapshot (0, a));
    auto xml = xmlOf (a);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getChildByAttribute ("id", "bypassOn"), nullptr);
    EXPECT_NE (xml->getChildByAttribute ("id", "push"), nullptr);
    EXPECT_FALSE (xml->hasAttribute ("isStateA"));

    p.switchToSlotB();
    EXPECT_GT (plainValue (p, "bypassOn"), 0.5f);
    setParam (p, "bypassOn", 0.0f);
    p.switchToSlotA();
    EXPECT_LT (plainValue (p, "bypassOn"), 0.5f) << "A's snapshot must not bring the bypass back";

    // A snapshot that names bypassOn is stripped of it when stored.
    ASSERT_TRUE (p.setSlotSnapshot (1, snapshotOf ("<tramloParams><PARAM id=\"bypassOn\" value=\"1\"/><PARAM id=\"push\" value=\"12\"/></tramloParams>")));
    p.switchToSlotB();
    EXPECT_LT (plainValue (p, "bypassOn"), 0.5f);
    EXPECT_FLOAT_EQ (plainValue (p, "push"), 12.0f);
}

// Each row stores a snapshot the switch cannot apply. Storing into inactive B succeeds, but the
// switch keeps A active and clean with its value and leaves B's stored bytes unchanged. The active
// slot refuses the same bytes outright.
TEST (StateSlotsSwitch, UnusableStoredSnapshotChangesNothing)
{
    struct Row { const char* what; const char* xml; };
    const Row rows[] = {
        { "value that is not a number", "<tramloParams><PARAM id=\"push\" value=\"abc\"/></tramloParams>" },
        { "unknown id", "<tramloParams><PARAM id=\"volume\" value=\"1\"/></tramloParams>" },
        { "foreign element", "<tramloParams><PARAM id=\"push\" value=\"9\"/><FOO/></tramloParams>" },
        { "one id with two values", "<tramloParams><PARAM id=\"push\" value=\"9\"/><PARAM id=\"push\" value=\"8\"/></tramloParams>" },
    };
    for (const auto& row : rows)
    {
        TramloAudioProcessor p;
        setParam (p, "push", 33.0f);
        p.captureSlotBaseline (0);
        const auto corrupt = snapshotOf (row.xml);
        ASSERT_TRUE (p.setSlotSnapshot (1, corrupt)) << row.what << ": an inactive slot only stores";

        juce::MemoryBlock storedBefore;
        p.getSlotSnapshot (1, storedBefore);

        p.switchToSlotB();
        EXPECT_TRUE (p.isStateAActive()) << row.what;
        EXPECT_FLOAT_EQ (plainValue (p, "push"), 33.0f) << row.what;
        EXPECT_FALSE (p.isSlotDirty (0)) << row.what;

        juce::MemoryBlock storedAfter;
        p.getSlotSnapshot (1, storedAfter);
        EXPECT_EQ (storedAfter, storedBefore) << row.what << ": B's stored data stays";

        EXPECT_FALSE (p.setSlotSnapshot (0, corrupt)) << row.what << ": the active slot refuses it";
        EXPECT_FLOAT_EQ (plainValue (p, "push"), 33.0f) << row.what;
    }
}

// Only the first prepareToPlay seeds the empty inactive slot with the live settings; later calls
// leave it alone.
TEST (StateSlotsSwitch, FirstPrepareSeedsTheEmptyInactiveSlotOnce)
{
    TramloAudioProcessor p;
    setParam (p, "push", 30.0f);
    p.prepareToPlay (48000.0, 256);
    setParam (p, "push", 50.0f);
    p.prepareToPlay (48000.0, 256); // a second prepare seeds nothing
    p.switchToSlotB();
    EXPECT_FLOAT_EQ (plainValue (p, "push"), 30.0f) << "B holds the settings of the first prepare";
    p.switchToSlotA();
    EXPECT_FLOAT_EQ (plainValue (p, "push"), 50.0f);
    p.releaseResources();
}

// Copying from the active slot takes the live values, not the snapshot stored at the last switch,
// together with the preset id, dirty flag and baseline. Copying a slot onto itself returns true.
TEST (StateSlotsCopy, CopiesTheLiveSettingsOfTheActiveSlot)
{
    TramloAudioProcessor p;
    EXPECT_TRUE (p.copySlot (0, 0));

    setParam (p, "push", 30.0f);
    p.captureSlotBaseline (0);
    p.switchToSlotB();
    p.switchToSlotA(); // A's stored snapshot now holds push 30
    setParam (p, "push", 55.0f);
    // Sets A's bookkeeping directly: an id, both flags and 30 baseline values of 0.25.
    p.setSlotInfo (0, "User/Crunch", true, true, std::vector<float> (30, 0.25f));

    ASSERT_TRUE (p.copySlot (0, 1));
    EXPECT_EQ (p.getSlotPresetId (1), "User/Crunch");
    EXPECT_TRUE (p.isSlotDirty (1));
    std::vector<float> baseline;
    p.getSlotBaseline (1, baseline);
    EXPECT_EQ (baseline, std::vector<float> (30, 0.25f));

    p.switchToSlotB();
    EXPECT_FLOAT_EQ (plainValue (p, "push"), 55.0f) << "the live value, not A's stale stored one";

    // Copying onto the active slot applies the copy at once.
    setParam (p, "push", 80.0f);
    p.switchToSlotA();
    setParam (p, "push", 10.0f);
    ASSERT_TRUE (p.copySlot (1, 0));
    EXPECT_TRUE (p.isStateAActive());
    EXPECT_FLOAT_EQ (plainValue (p, "push"), 80.0f);
}

// Resetting the inactive slot sets its id to Factory/Default and clears its baseline and dirty
// flag without touching live values. A later switch to it applies the defaults, keeps bypass and
// captures a baseline. Resetting the active slot applies the defaults immediately and takes them
// as its baseline.
TEST (StateSlotsReset, InactiveAndActiveSlots)
{
    TramloAudioProcessor p;
    setParam (p, "push", 30.0f);
    setParam (p, "cab1Vol", -6.0f);
    setParam (p, "bypassOn", 1.0f);
    p.captureSlotBaseline (0);
    p.switchToSlotB();
    p.setSlotInfo (1, "User/Lead", true, true, {});
    p.switchToSlotA();

    ASSERT_TRUE (p.resetSlotToDefault (1));
    EXPECT_EQ (p.getSlotPresetId (1), "Factory/Default");
    EXPECT_FALSE (p.slotHasBaselineSet (1));
    EXPECT_FALSE (p.isSlotDirty (1));
    EXPECT_FLOAT_EQ (plainValue (p, "push"), 30.0f) << "the active slot is untouched";

    p.switchToSlotB();
    EXPECT_FLOAT_EQ (plainValue (p, "push"), 0.0f);
    EXPECT_FLOAT_EQ (plainValue (p, "cab1Vol"), p.apvts.getParameter ("cab1Vol")->convertFrom0to1 (p.apvts.getParameter ("cab1Vol")->getDefaultValue()));
    EXPECT_GT (plainValue (p, "bypassOn"), 0.5f) << "bypass is kept";
    EXPECT_TRUE (p.slotHasBaselineSet (1)) << "the switch captures one";
    EXPECT_FALSE (p.isSlotDirty (1));

    p.switchToSlotA();
    EXPECT_FLOAT_EQ (plainValue (p, "push"), 30.0f);
    p.setSlotInfo (0, "User/Crunch", true, true, {});
    ASSERT_TRUE (p.resetSlotToDefault (0));
    EXPECT_FLOAT_EQ (plainValue (p, "push"), 0.0f);
    EXPECT_GT (plainValue (p, "bypassOn"), 0.5f);
    EXPECT_EQ (p.getSlotPresetId (0), "Factory/Default");
    EXPECT_TRUE (p.slotHasBaselineSet (0));
    EXPECT_FALSE (p.isSlotDirty (0));
    setParam (p, "push", 5.0f);
    EXPECT_TRUE (p.isSlotDirty (0)) << "the defaults are the new baseline";
}

// setSlotInfo trims the id and uses Factory/Default for blank input, while setSlotPresetId stores
// text unchanged.
TEST (StateSlotsInfo, SetSlotInfoCleansItsInputs)
{
    TramloAudioProcessor p;
    struct Row { const char* given; const char* stored; };
    const Row ids[] = { { "  User/Clean \n", "User/Clean" }, { "   ", "Factory/Default" }, { "", "Factory/Default" } };
    for (const auto& row : ids)
    {
        p.setSlotInfo (1, row.given, false, true, {});
        EXPECT_EQ (p.getSlotPresetId (1), row.stored) << row.given;
    }
    p.setSlotPresetId (1, "  kept as passed ");
    EXPECT_EQ (p.getSlotPresetId (1), "  kept as passed ");

    // Of the twelve values, the first two lie outside 0 to 1 and are clamped. The 18 missing
    // entries up to 30 are filled with 0.
    std::vector<float> values (12, 0.5f);
    values[0] = -0.5f;
    values[1] = 1.7f;
    p.setSlotInfo (7, "User/X", false, true, values); // slot clamps to B
    std::vector<float> baseline;
    p.getSlotBaseline (1, baseline);
    ASSERT_EQ (baseline.size(), 30u);
    EXPECT_EQ (baseline[0], 0.0f);
    EXPECT_EQ (baseline[1], 1.0f);
    EXPECT_EQ (baseline[11], 0.5f);
    for (size_t i = 12; i < 30; ++i)
        EXPECT_EQ (baseline[i], 0.0f) << i;
}

// The slots on a bare parameter store, with no processor around them: every
// change they report reaches the signal they were given, and their host state
// carries both slots to another store.
namespace
{
// Members are built in declaration order, so host, userCabs, changed and poller exist before slots
// takes references to them. The constructor body resets the bookkeeping only after slots is built.
struct BareSlots
{
    BareSlots() { slots.resetBookkeeping(); }

    StoreHost host;
    UserCabLibraries userCabs;
    std::atomic<bool> changed { false };
    // The callback does nothing; the test checks only whether a run is pending.
    Kestrix::rt::MessageThreadPoller poller { [] {} };
    StateSlots slots { host.apvts, userCabs, { changed, poller } };
};
} // namespace

// With no processor listener, the test reports each change to StateSlots itself, then round-trips
// the host state into a second store.
TEST (StateSlotsAlone, TrackSwitchAndCarryTheirHostStateWithoutAProcessor)
{
    BareSlots first;
    auto& slots = first.slots;
    slots.captureSlotBaseline (0);
    slots.setSlotPresetId (0, "User/Warm");

    // The owner's listener hands each tracked change over by its index.
    first.host.setPlain ("cab1Vol", -3.0f);
    slots.trackParameterChange (trackedIndex ("cab1Vol"));
    EXPECT_TRUE (slots.isSlotDirty (0));
    EXPECT_EQ (slots.getSlotDiffersMask (0), std::uint64_t { 1 } << trackedIndex ("cab1Vol"));
    // exchange (false) reads the flag and clears it, so each later check sees only reports made
    // after it.
    EXPECT_TRUE (first.changed.exchange (false)) << "the dirty transition is reported through the signal";
    EXPECT_TRUE (first.poller.isPending());

    // B was never stored: the live values stay and become B's, clean.
    slots.switchToSlot (1);
    EXPECT_EQ (slots.activeSlot(), 1);
    EXPECT_FLOAT_EQ (first.host.plain ("cab1Vol"), -3.0f);
    EXPECT_TRUE (slots.slotHasBaselineSet (1));
    EXPECT_FALSE (slots.isSlotDirty (1));
    EXPECT_TRUE (first.changed.exchange (false));

    juce::MemoryBlock state;
    slots.writeHostState (state);

    BareSlots second;
    second.slots.readHostState (state.getData(), (int) state.getSize());
    EXPECT_EQ (second.slots.activeSlot(), 1);
    EXPECT_EQ (second.slots.getSlotPresetId (0), "User/Warm");
    // A was dirty when the switch left it, and that survives the round trip.
    EXPECT_TRUE (second.slots.isSlotDirty (0));
    EXPECT_FALSE (second.slots.isSlotDirty (1));
    EXPECT_FLOAT_EQ (second.host.plain ("cab1Vol"), -3.0f);
    for (int slot = 0; slot < 2; ++slot)
    {
        std::vector<float> saved, restored;
        slots.getSlotBaseline (slot, saved);
        second.slots.getSlotBaseline (slot, restored);
        for (size_t i = 0; i < saved.size(); ++i)
            EXPECT_NEAR (restored[i], saved[i], 5.0e-10) << "slot " << slot << " " << trackedParameterIds[i];
    }
    // Reading the host state raised the changed signal on the second store.
    EXPECT_TRUE (second.changed.load());
}
