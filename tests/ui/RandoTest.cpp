/*
 * Tests the random cab choice: pickRandomCab over a numbered list of cabs, and planRando, which
 * picks a new cab for each of two slots from the factory table or from a user IR library held in
 * UserCabLibraries. Most tests run a std::mt19937 through 200 seeds and compare the set of
 * outcomes with what is allowed: a slot's current cab is never picked, two factory slots never
 * land on the same cab, and two user slots never get the same file. A loading library gives no
 * plan at all, and a one-cab table gives a plan that changes nothing. installLibrary builds the
 * library state, and run turns a plan into the cab number each slot ends on.
 */
#include "cabpanel/Rando.h"
#include "content/UserCabLibraries.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
// Installs a user library of the given file paths in a cab slot and selects
// entry selected (0 keeps the slot on its factory cab).
void installLibrary (UserCabLibraries& libraries, int cab, const juce::StringArray& paths, int selected)
{
    // Builds one IR per path, named after the file without its extension, so "/irs/a.wav" becomes
    // "a". Each IR gets a one-channel buffer of eight samples.
    CabCore::UserIRBank::List irs;
    for (const auto& path : paths)
    {
        CabCore::UserIRBank::IR ir;
        ir.path = path;
        ir.name = juce::File (path).getFileNameWithoutExtension();
        ir.samples.setSize (1, 8);
        irs.push_back (std::move (ir));
    }
    // The bank goes into the cab's record, and the selection goes into the slot that slotOf maps
    // the cab to. The selection counts from 1, so 2 over {a, b, c} selects b.wav.
    CabCore::storeBank (libraries.bankRecord (cab), std::move (irs));
    libraries.selectedIndex[UserCabLibraries::slotOf (cab)].store (selected);
}

struct Outcome
{
    int cab1, cab2;
};

// A plan that leaves cab1 or cab2 empty keeps that slot on its current cab, so value_or gives the
// cab the slot ends on.
Outcome run (const UserCabLibraries& libraries, tlo::RandoSlot s1, tlo::RandoSlot s2, unsigned seed)
{
    std::mt19937 generator (seed);
    const auto picks = tlo::planRando (libraries, s1, s2, generator);
    EXPECT_TRUE (picks.has_value());
    return { picks->cab1.value_or (s1.current), picks->cab2.value_or (s2.current) };
}
} // namespace

TEST (Rando, PickRandomCabAvoidsCurrentAndExcludedUnlessNothingElseIsLeft)
{
    struct Case
    {
        int count, current, excluded;
        std::set<int> allowed;  // empty: no pick at all
    };
    // With count 3, current 1 and excluded 2, only 3 is left. With count 0, or with count 1 when 1
    // is current, nothing is left and no pick is made.
    const Case cases[] = {
        { 0, 1, 0, {} },
        { 1, 1, 0, {} },
        { 2, 1, 0, { 2 } },
        { 2, 1, 2, { 2 } },         // the exclusion would leave nothing: only current is avoided
        { 3, 1, 2, { 3 } },
        { 3, 5, 0, { 1, 2, 3 } },   // a current outside the list avoids nothing
        { 4, 2, 0, { 1, 3, 4 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.count) + " " + juce::String (c.current) + " " + juce::String (c.excluded));
        std::set<int> seen;
        // 200 seeds are enough to reach every allowed number, so comparing the sets at the end
        // checks both sides: nothing forbidden was picked, and nothing allowed was missed.
        for (unsigned seed = 0; seed < 200; ++seed)
        {
            std::mt19937 generator (seed);
            const auto pick = tlo::pickRandomCab (c.count, c.current, c.excluded, generator);
            // A pick must exist exactly when the case allows at least one number.
            ASSERT_EQ (pick.has_value(), ! c.allowed.empty());
            if (pick)
                seen.insert (*pick);
        }
        EXPECT_EQ (seen, c.allowed);
    }

    // The thread's own generator gives picks from the same set.
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ (tlo::pickRandomCab (3, 1, 2), std::optional<int> (3));
}

TEST (Rando, FactorySlotsNeverKeepTheirCabOrShareTheNewOne)
{
    UserCabLibraries libraries;
    std::set<int> slot2Picks;
    for (unsigned seed = 0; seed < 200; ++seed)
    {
        // current1 walks 1 to 25, and current2 steps by 7 modulo 25. For example, seed 4 gives
        // currents 5 and 4, and seed 0 gives 1 for both.
        const int current1 = 1 + (int) (seed % 25), current2 = 1 + (int) ((seed * 7) % 25);
        const auto outcome = run (libraries, { 25, current1 }, { 25, current2 }, seed);
        EXPECT_NE (outcome.cab1, current1);
        EXPECT_NE (outcome.cab2, current2);
        EXPECT_NE (outcome.cab2, outcome.cab1) << "seed " << seed;
        slot2Picks.insert (outcome.cab2);
    }
    // Slot 2 reaches all 25 cabs across the seeds, so avoiding slot 1's new cab bans no number
    // outright.
    EXPECT_EQ (slot2Picks.size(), 25u);
}

TEST (Rando, TwoUserLibrariesWithTheSameFileNeverGiveItToBothSlots)
{
    UserCabLibraries libraries;
    installLibrary (libraries, 1, { "/irs/a.wav", "/irs/b.wav", "/irs/c.wav" }, 2);
    // a.wav is entry 1 of slot 1's library and entry 2 of slot 2's. Slot 2 starts on entry 4,
    // f.wav.
    installLibrary (libraries, 2, { "/other/d.wav", "/irs/a.wav", "/irs/e.wav", "/irs/f.wav" }, 4);

    int sharedFileRuns = 0, slot2SharedFile = 0;
    for (unsigned seed = 0; seed < 200; ++seed)
    {
        // The counts and currents match the libraries: 3 files with b.wav selected, and 4 files
        // with f.wav selected.
        const auto outcome = run (libraries, { 3, 2 }, { 4, 4 }, seed);
        EXPECT_NE (outcome.cab1, 2);
        EXPECT_NE (outcome.cab2, 4);
        if (outcome.cab1 == 1)
        {
            ++sharedFileRuns;
            EXPECT_NE (outcome.cab2, 2) << "slot 2 got a.wav as well, seed " << seed;
        }
        else
            slot2SharedFile += outcome.cab2 == 2 ? 1 : 0;
    }
    // Slot 1 can only move to entry 1 or 3, so roughly half of the 200 runs give it a.wav.
    EXPECT_GT (sharedFileRuns, 50);
    // The rule follows the file, not its number: slot 2 may take a.wav when slot 1 did not.
    EXPECT_GT (slot2SharedFile, 0) << "slot 2 may play a.wav while slot 1 plays another file";
}

TEST (Rando, MixedModesOnlyAvoidCurrentCabs)
{
    UserCabLibraries libraries;
    // Slot 1 plays from a user library while slot 2 stays on the factory table, so equal numbers
    // in the two slots name different cabinets.
    installLibrary (libraries, 1, { "/irs/a.wav", "/irs/b.wav", "/irs/c.wav" }, 1);

    int sameNumber = 0;
    for (unsigned seed = 0; seed < 200; ++seed)
    {
        const auto outcome = run (libraries, { 3, 1 }, { 25, 5 }, seed);
        EXPECT_NE (outcome.cab1, 1);
        EXPECT_NE (outcome.cab2, 5);
        sameNumber += outcome.cab1 == outcome.cab2 ? 1 : 0;
    }
    EXPECT_GT (sameNumber, 0) << "a user IR number and a factory cab number are not the same cabinet";
}

TEST (Rando, NothingWhileASlotLoadsAndAOneCabTableKeepsItsCab)
{
    UserCabLibraries libraries;
    std::mt19937 generator (1);

    for (int loadingCab : { 1, 2 })
    {
        // A progress of 0.0 on cab 1, or 0.4 on cab 2, stops planRando for both slots. Storing -1
        // afterwards keeps the next case and the seeded loop below free of it.
        libraries.progress[UserCabLibraries::slotOf (loadingCab)].store (loadingCab == 1 ? 0.0f : 0.4f);
        EXPECT_FALSE (tlo::planRando (libraries, { 25, 1 }, { 25, 2 }, generator).has_value()) << "cab " << loadingCab;
        libraries.progress[UserCabLibraries::slotOf (loadingCab)].store (-1.0f);
    }

    for (unsigned seed = 0; seed < 200; ++seed)
    {
        std::mt19937 seeded (seed);
        // With a one-cab table whose cab is current, there is a plan, but it holds no pick for
        // either slot.
        const auto picks = tlo::planRando (libraries, { 1, 1 }, { 1, 1 }, seeded);
        ASSERT_TRUE (picks.has_value());
        EXPECT_FALSE (picks->cab1.has_value());
        EXPECT_FALSE (picks->cab2.has_value());
    }
}
