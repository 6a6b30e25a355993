/*
 * Checks the processor's host-state save and restore by writing a blob from a processor whose two
 * slots differ, editing it as XML, and restoring it into another processor. Fingerprint collects
 * everything a restore may change, so a restore that is refused can be shown to leave the
 * processor exactly as it was. Each blob is also judged by HostStateReading against a separate
 * StoreHost, and that verdict must agree with what the restore did. The cases cover the round
 * trip, the blob's layout, damaged slots, baseline texts, root and flag handling, blobs that must
 * be refused, and unknown attributes being dropped.
 */
#include "engine/HostStateReading.h"
#include "engine/PluginProcessor.h"

#include "ProcessorTestSupport.h"
#include "StoreHost.h"
#include "tests/common/WrappedXml.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <regex>

using namespace testing_support;

namespace
{
// Everything a restore may change, read through the processor's interface.
struct Fingerprint
{
    // Normalised values from getValue, keyed by parameter ID.
    std::map<juce::String, float> live;
    // Values read from the stored snapshot of the inactive slot. The map stays empty if no
    // snapshot is returned.
    std::map<juce::String, float> inactive;
    bool stateA = true;
    juce::String presets[2];
    bool dirty[2] {}, hasBaseline[2] {};
    std::vector<float> baselines[2];
    std::uint8_t shortcuts = 0;

    // Compares every field, so a change in any one of them makes the fingerprints differ.
    bool operator== (const Fingerprint& o) const
    {
        return live == o.live && inactive == o.inactive && stateA == o.stateA && presets[0] == o.presets[0]
               && presets[1] == o.presets[1] && dirty[0] == o.dirty[0] && dirty[1] == o.dirty[1]
               && hasBaseline[0] == o.hasBaseline[0] && hasBaseline[1] == o.hasBaseline[1]
               && baselines[0] == o.baselines[0] && baselines[1] == o.baselines[1] && shortcuts == o.shortcuts;
    }
};

// Reads only the PARAM children directly under the element. If an id appears twice, the last value
// wins.
std::map<juce::String, float> paramValues (const juce::XmlElement& xml)
{
    std::map<juce::String, float> values;
    for (auto* child : xml.getChildWithTagNameIterator ("PARAM"))
        values[child->getStringAttribute ("id")] = (float) child->getDoubleAttribute ("value");
    return values;
}

// The inactive slot is the one not in use: with A active its index is 1.
Fingerprint fingerprintOf (TramloAudioProcessor& p)
{
    Fingerprint f;
    for (auto* parameter : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            f.live[ranged->getParameterID()] = ranged->getValue();
    f.stateA = p.isStateAActive();
    const int inactive = f.stateA ? 1 : 0;
    juce::MemoryBlock stored;
    if (p.getSlotSnapshot (inactive, stored))
        f.inactive = paramValues (*xmlOf (stored));
    for (int slot = 0; slot < 2; ++slot)
    {
        f.presets[slot] = p.getSlotPresetId (slot);
        f.dirty[slot] = p.isSlotDirty (slot);
        f.hasBaseline[slot] = p.slotHasBaselineSet (slot);
        p.getSlotBaseline (slot, f.baselines[slot]);
    }
    f.shortcuts = p.getUiShortcutState();
    return f;
}

// A processor whose two slots differ: A (active) is dirty against its
// baseline, B was changed after it was first stored.
struct TwoSlots
{
    // A's baseline is captured before eq500 changes, which is what makes A dirty. The closing
    // switch leaves A active, so blobs from here record A as the active slot.
    TwoSlots()
    {
        setParam (p, "push", 30.0f);
        setParam (p, "cab1Index", 5.0f);
        p.captureSlotBaseline (0);
        setParam (p, "eq500", 3.0f);
        p.setSlotPresetId (0, "User/Alpha");
        p.switchToSlotB();
        setParam (p, "push", 70.0f);
        setParam (p, "outputGain", -6.0f);
        p.setSlotPresetId (1, "Factory/Stadium Sized");
        p.switchToSlotA();
    }

    juce::MemoryBlock state()
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    TramloAudioProcessor p;
};

// The host state with an edit made to its XML.
juce::MemoryBlock edited (const juce::MemoryBlock& blob, const std::function<void (juce::XmlElement&)>& edit)
{
    // Parses the blob to XML, applies the edit, and turns the result back into a binary blob.
    auto xml = xmlOf (blob);
    edit (*xml);
    return binaryOf (*xml);
}


void restore (TramloAudioProcessor& p, const juce::MemoryBlock& blob)
{
    p.setStateInformation (blob.getData(), (int) blob.getSize());
}

// What the reading that a host tool shares with the processor says of a
// blob, without applying it: it must agree with what a restore does.
HostStateReading::Verdict judged (const juce::MemoryBlock& blob)
{
    // Each verdict uses a fresh StoreHost, so no judgement depends on earlier ones.
    StoreHost store;
    return HostStateReading::judgeHostState (blob.getData(), (int) blob.getSize(), store.apvts);
}

// A processor with its own settings, distinct from TwoSlots.
void giveOwnSettings (TramloAudioProcessor& p)
{
    // Every value set here differs from what TwoSlots sets, so a restore that changed nothing can
    // be told apart from one that worked.
    setParam (p, "size", 40.0f);
    setParam (p, "eq2k", -2.0f);
    p.captureSlotBaseline (0);
    p.setSlotPresetId (0, "User/Mine");
}
} // namespace

// The bypass is switched on after the slots are set up. It must survive the restore and read the
// same in both slots.
TEST (HostState, RoundTripOfBothSlotsAndTheirBookkeeping)
{
    TwoSlots source;
    setParam (source.p, "bypassOn", 1.0f);
    const auto blob = source.state();
    const auto expected = fingerprintOf (source.p);

    TramloAudioProcessor restored;
    giveOwnSettings (restored);
    restore (restored, blob);
    EXPECT_TRUE (fingerprintOf (restored) == expected);
    EXPECT_EQ (judged (blob), HostStateReading::Verdict::applied);
    EXPECT_FLOAT_EQ (plainValue (restored, "bypassOn"), 1.0f);
    EXPECT_TRUE (restored.isSlotDirty (0));
    EXPECT_EQ (restored.getSlotPresetId (1), "Factory/Stadium Sized");

    restored.switchToSlotB();
    EXPECT_FLOAT_EQ (plainValue (restored, "push"), 70.0f);
    EXPECT_FLOAT_EQ (plainValue (restored, "outputGain"), -6.0f);
    EXPECT_TRUE (restored.isSlotDirty (1));
    EXPECT_FLOAT_EQ (plainValue (restored, "bypassOn"), 1.0f) << "bypass is not a slot setting";
}

TEST (HostState, PresetIdsXmlCannotCarryStillRestore)
{
    // A preset's id comes from its file's name, which may hold a control
    // character: the framework's writer would write it as a reference no XML
    // reader takes, and the whole state would be lost. It is saved as a space.
    TwoSlots source;
    // The id mixes an escape character, U+FFFE, a tab and a non-ASCII letter. After the restore
    // the first two read as spaces, while the tab and the ö are kept.
    source.p.setSlotPresetId (0, "User/Esc\x1b" + juce::String::charToString (0xfffe) + juce::String::fromUTF8 ("Tab\tK\xc3\xb6ln"));
    const auto blob = source.state();

    TramloAudioProcessor restored;
    giveOwnSettings (restored);
    restore (restored, blob);
    EXPECT_EQ (restored.getSlotPresetId (0), juce::String::fromUTF8 ("User/Esc  Tab\tK\xc3\xb6ln"));
    EXPECT_EQ (restored.getSlotPresetId (1), "Factory/Stadium Sized");
    // The rest of the state restores too: push comes back as 30 from slot A.
    EXPECT_FLOAT_EQ (plainValue (restored, "push"), 30.0f);
}

TEST (HostState, BlobLayout)
{
    TwoSlots source;
    const auto xml = xmlOf (source.state());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "tramloState");

    juce::StringArray attributes;
    for (int i = 0; i < xml->getNumAttributes(); ++i)
        attributes.add (xml->getAttributeName (i));
    // Both the order and the set of root attributes are fixed.
    EXPECT_EQ (attributes.joinIntoString (","), "isStateA,uiShortcutsEnabled,globalBypassOn,pluginVersion");
    EXPECT_EQ (xml->getStringAttribute ("pluginVersion"), "1.0.0");

    juce::StringArray children;
    for (auto* child : xml->getChildIterator())
        children.add (child->getTagName());
    EXPECT_EQ (children.joinIntoString (","), "STATE_A,STATE_B,UI");

    const auto* ui = xml->getChildByName ("UI");
    ASSERT_NE (ui, nullptr);
    EXPECT_EQ (ui->getStringAttribute ("presetAPath"), "User/Alpha");
    EXPECT_EQ (ui->getStringAttribute ("presetB"), "Factory/Stadium Sized");
    EXPECT_EQ (ui->getStringAttribute ("dirtyA"), "1");
    EXPECT_EQ (ui->getStringAttribute ("hasBaselineB"), "1");

    // Each baseline value is written as 0 or 1 followed by exactly nine decimals, and there are 30
    // of them.
    const std::regex nineDecimals ("[01]\\.[0-9]{9}");
    const auto tokens = juce::StringArray::fromTokens (ui->getStringAttribute ("baselineA01"), ",", {});
    ASSERT_EQ (tokens.size(), 30);
    for (const auto& token : tokens)
        EXPECT_TRUE (std::regex_match (token.toStdString(), nineDecimals)) << token;

    // The stored snapshots never carry the bypass or the active-slot flag.
    for (const char* slot : { "STATE_A", "STATE_B" })
    {
        juce::MemoryBlock snapshot;
        // Each slot's text is a base64-encoded binary XML tree whose root is tramloParams.
        ASSERT_TRUE (snapshot.fromBase64Encoding (xml->getChildByName (slot)->getAllSubText()));
        const auto tree = xmlOf (snapshot);
        ASSERT_NE (tree, nullptr) << slot;
        EXPECT_EQ (tree->getTagName(), "tramloParams");
        EXPECT_FALSE (tree->hasAttribute ("isStateA"));
        EXPECT_EQ (paramValues (*tree).count ("bypassOn"), 0u) << slot;
    }
}

TEST (HostState, DamagedSlotsFallBackToTheValidOne)
{
    // Replaces STATE_B's text with something that does not decode.
    const auto corruptB = [] (juce::XmlElement& xml) { xml.getChildByName ("STATE_B")->getFirstChildElement()->setText ("12.abc"); };

    struct Row
    {
        const char* what;
        std::function<void (juce::XmlElement&)> edit;
    };
    // In every row only A can be read, even when the blob says B is active. So A must become
    // active, and B must become a copy of A, preset id included.
    const Row rows[] = {
        { "STATE_B corrupt", corruptB },
        { "STATE_B missing", [] (juce::XmlElement& xml) { xml.removeChildElement (xml.getChildByName ("STATE_B"), true); } },
        { "B active but corrupt", [&] (juce::XmlElement& xml) { corruptB (xml); xml.setAttribute ("isStateA", "0"); } },
        { "STATE_B holds a foreign root",
          [] (juce::XmlElement& xml)
          {
              juce::XmlElement foreign ("somethingElse");
              xml.getChildByName ("STATE_B")->getFirstChildElement()->setText (binaryOf (foreign).toBase64Encoding());
          } },
    };

    for (const auto& row : rows)
    {
        TwoSlots source;
        const auto blob = edited (source.state(), row.edit);
        TramloAudioProcessor p;
        restore (p, blob);
        EXPECT_EQ (judged (blob), HostStateReading::Verdict::applied) << row.what;
        EXPECT_TRUE (p.isStateAActive()) << row.what;
        EXPECT_FLOAT_EQ (plainValue (p, "push"), 30.0f) << row.what;
        EXPECT_EQ (p.getSlotPresetId (1), "User/Alpha") << row.what << ": B is a copy of A";

        p.switchToSlotB();
        // B reads A's values (push 30, eq500 3), not its own saved 70.
        EXPECT_FLOAT_EQ (plainValue (p, "push"), 30.0f) << row.what;
        EXPECT_FLOAT_EQ (plainValue (p, "eq500"), 3.0f) << row.what;
    }
}

// A saved baseline is kept only when hasBaselineA is present and the text gives at least 30
// readable numbers. Otherwise the baseline is rebuilt from the slot's snapshot, and in every case
// the slot ends up with a baseline.
TEST (HostState, BaselineTexts)
{
    const auto baselineA = [] (juce::XmlElement& xml) -> juce::XmlElement& { return *xml.getChildByName ("UI"); };

    struct Row
    {
        const char* what;
        std::function<void (juce::XmlElement&)> edit;
        bool keepsSavedBaseline;
    };
    const Row rows[] = {
        { "as saved", [] (juce::XmlElement&) {}, true },
        { "31 numbers: the last 30 count",
          [&] (juce::XmlElement& xml) { baselineA (xml).setAttribute ("baselineA01", "0.5," + baselineA (xml).getStringAttribute ("baselineA01")); },
          true },
        { "29 numbers",
          [&] (juce::XmlElement& xml) { baselineA (xml).setAttribute ("baselineA01", baselineA (xml).getStringAttribute ("baselineA01").fromFirstOccurrenceOf (",", false, false)); },
          false },
        { "a token that is not a number",
          [&] (juce::XmlElement& xml) { baselineA (xml).setAttribute ("baselineA01", baselineA (xml).getStringAttribute ("baselineA01").replaceFirstOccurrenceOf (",", ",0x1,")); },
          false },
        { "no hasBaselineA", [&] (juce::XmlElement& xml) { baselineA (xml).removeAttribute ("hasBaselineA"); }, false },
        { "no UI", [] (juce::XmlElement& xml) { xml.removeChildElement (xml.getChildByName ("UI"), true); }, false },
    };

    for (const auto& row : rows)
    {
        TwoSlots source;
        std::vector<float> saved;
        source.p.getSlotBaseline (0, saved);
        TramloAudioProcessor p;
        restore (p, edited (source.state(), row.edit));

        std::vector<float> baseline;
        p.getSlotBaseline (0, baseline);
        const auto eq500 = (size_t) trackedIndex ("eq500");
        EXPECT_TRUE (p.slotHasBaselineSet (0)) << row.what;
        if (row.keepsSavedBaseline)
        {
            for (size_t i = 0; i < saved.size(); ++i)
                EXPECT_NEAR (baseline[i], saved[i], 5.0e-10) << row.what << " " << trackedParameterIds[i];
            EXPECT_TRUE (p.isSlotDirty (0)) << row.what;
        }
        else
        {
            // Taken from the snapshot itself: clean, whatever dirtyA says.
            EXPECT_FLOAT_EQ (baseline[eq500], normalised (p, "eq500", 3.0f)) << row.what;
            EXPECT_FALSE (p.isSlotDirty (0)) << row.what;
        }
    }
}

TEST (HostState, RootsAndFlags)
{
    TwoSlots source;
    const auto blob = source.state();

    {
        TramloAudioProcessor p;
        // A root tag written in capitals must still restore.
        restore (p, edited (blob, [] (juce::XmlElement& xml) { xml.setTagName ("TRAMLOSTATE"); }));
        EXPECT_FLOAT_EQ (plainValue (p, "push"), 30.0f) << "root letter case is ignored";
    }
    {
        TramloAudioProcessor p;
        setParam (p, "bypassOn", 1.0f);
        restore (p, edited (blob, [] (juce::XmlElement& xml) { xml.removeAttribute ("globalBypassOn"); }));
        EXPECT_FLOAT_EQ (plainValue (p, "bypassOn"), 1.0f) << "no globalBypassOn keeps the current bypass";
    }

    struct ShortcutRow
    {
        const char* text; // nullptr: attribute absent
        std::uint8_t before, after;
    };
    // From these rows: an absent attribute reads as 1, "abc" as 0 and "12" as 1. A current state
    // of 3 is left alone whatever the text says.
    const ShortcutRow shortcutRows[] = {
        { "0", 1, 0 }, { "1", 0, 1 }, { nullptr, 0, 1 }, { "abc", 1, 0 }, { "12", 0, 1 },
        { "0", 3, 3 }, // the preference is known for this instance: kept
    };
    for (const auto& row : shortcutRows)
    {
        TramloAudioProcessor p;
        p.setUiShortcutState (row.before);
        restore (p, edited (blob, [&] (juce::XmlElement& xml)
                            {
                                if (row.text == nullptr)
                                    xml.removeAttribute ("uiShortcutsEnabled");
                                else
                                    xml.setAttribute ("uiShortcutsEnabled", row.text);
                            }));
        EXPECT_EQ (p.getUiShortcutState(), row.after) << (row.text != nullptr ? row.text : "absent");
    }
}

TEST (HostState, FreshInstanceStateIsAccepted)
{
    TramloAudioProcessor fresh;
    setParam (fresh, "push", 55.0f);
    juce::MemoryBlock blob;
    fresh.getStateInformation (blob);
    // A fresh B slot is stored as "0.", an empty block with a count of zero. It is accepted, and B
    // is filled from A.
    EXPECT_EQ (xmlOf (blob)->getChildByName ("STATE_B")->getAllSubText(), "0.");

    TramloAudioProcessor p;
    restore (p, blob);
    EXPECT_FLOAT_EQ (plainValue (p, "push"), 55.0f);
    p.switchToSlotB();
    EXPECT_FLOAT_EQ (plainValue (p, "push"), 55.0f) << "B became a copy of A";
}

// Every row must leave the fingerprint untouched. The verdict is checked only for blobs that do
// not look like preset file data.
TEST (HostState, RefusedStatesChangeNothing)
{
    TwoSlots source;
    const auto blob = source.state();
    const auto text = xmlOf (blob)->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()).toStdString();
    const auto stateA = xmlOf (blob)->getChildByName ("STATE_A")->getAllSubText();
    juce::MemoryBlock snapshotA;
    snapshotA.fromBase64Encoding (stateA);

    auto truncatedHeader = blob;
    // Cutting 40 bytes off leaves the length in the binary header larger than the data that
    // follows.
    truncatedHeader.setSize (blob.getSize() - 40);

    const auto bothSlots = [] (const juce::String& a, const juce::String& b)
    {
        return [a, b] (juce::XmlElement& xml)
        {
            xml.getChildByName ("STATE_A")->getFirstChildElement()->setText (a);
            xml.getChildByName ("STATE_B")->getFirstChildElement()->setText (b);
        };
    };

    struct Row
    {
        const char* what;
        juce::MemoryBlock blob;
    };
    const Row rows[] = {
        { "empty", {} },
        { "both slots corrupt", edited (blob, bothSlots ("x", "3.abc")) },
        { "count over the snapshot limit", edited (blob, bothSlots ("25165825." + stateA.fromFirstOccurrenceOf (".", false, false), "")) },
        { "count below 9", edited (blob, bothSlots ("8.ABCDEFGHIJK", "0.")) },
        { "one character short", edited (blob, bothSlots (stateA.dropLastCharacters (1), "0.")) },
        { "a character outside the alphabet", edited (blob, bothSlots (stateA.replaceSection (stateA.length() - 1, 1, "/"), "0.")) },
        { "count with a sign", edited (blob, bothSlots ("+" + stateA, "0.")) },
        { "DOCTYPE", wrapXmlText ("<!DOCTYPE tramloState>" + text) },
        { "entity", wrapXmlText ("<!ENTITY a \"b\">" + text) },
        { "nested five deep", edited (blob, [] (juce::XmlElement& xml) { xml.getChildByName ("UI")->createNewChildElement ("a")->createNewChildElement ("b")->createNewChildElement ("c"); }) },
        { "bare parameter tree as root", snapshotA },
        { "another root", edited (blob, [] (juce::XmlElement& xml) { xml.setTagName ("tramloStateX"); }) },
        { "length beyond the data", truncatedHeader },
        { "length zero", [&] { auto b = blob; static_cast<juce::uint32*> (b.getData())[1] = 0; return b; }() },
        { "wrong magic", [&] { auto b = blob; static_cast<char*> (b.getData())[0] = 'X'; return b; }() },
    };

    for (const auto& row : rows)
    {
        TramloAudioProcessor p;
        giveOwnSettings (p);
        const auto before = fingerprintOf (p);
        restore (p, row.blob);
        EXPECT_TRUE (fingerprintOf (p) == before) << row.what;
        if (! HostStateReading::isPresetFileData (row.blob.getData(), (int) row.blob.getSize()))
        {
            EXPECT_NE (judged (row.blob), HostStateReading::Verdict::applied) << row.what;
        }
    }
    // These three blobs have specific verdicts, so the kinds of refusal stay apart.
    EXPECT_EQ (judged (snapshotA), HostStateReading::Verdict::foreignRoot);
    EXPECT_EQ (judged (edited (blob, bothSlots ("x", "3.abc"))), HostStateReading::Verdict::noValidSlot);
    EXPECT_EQ (judged (truncatedHeader), HostStateReading::Verdict::unreadable);

    // Random bytes, with and without a plausible header.
    std::mt19937 random (7);
    TramloAudioProcessor p;
    giveOwnSettings (p);
    const auto before = fingerprintOf (p);
    for (int i = 0; i < 300; ++i)
    {
        juce::MemoryBlock bytes ((size_t) (random() % 600) + 1);
        for (size_t j = 0; j < bytes.getSize(); ++j)
            bytes[j] = (char) random();
        // Every other blob gets a header whose length fits inside the block: 8 header bytes, then
        // the text, then one closing byte.
        if (i % 2 == 0 && bytes.getSize() > 8)
        {
            std::memcpy (bytes.getData(), "VC2!", 4);
            static_cast<juce::uint32*> (bytes.getData())[1] = (juce::uint32) (bytes.getSize() - 9);
        }
        restore (p, bytes);
    }
    // The check runs once after all the restores, so a single accepted blob would show up here.
    EXPECT_TRUE (fingerprintOf (p) == before);
}

namespace
{
// Every attribute name of the element and of everything inside it that the
// reader of a parameter tree does not know, as "tag.name".
void collectUnknownAttributes (const juce::XmlElement& element, juce::StringArray& unknown)
{
    // Attributes the reader knows, per tag. Every attribute on a tag that is not listed counts as
    // unknown.
    const std::map<juce::String, juce::StringArray> known {
        { "tramloParams", { "cabUserBaseline" } },
        { "PARAM", { "id", "value" } },
        { "USER_CABS", {} },
        { "CAB", { "slot", "selected" } },
        { "IR", { "path" } },
    };
    const auto entry = known.find (element.getTagName());
    for (int i = 0; i < element.getNumAttributes(); ++i)
        if (entry == known.end() || ! entry->second.contains (element.getAttributeName (i)))
            unknown.add (element.getTagName() + "." + element.getAttributeName (i));
    for (auto* child : element.getChildIterator())
        collectUnknownAttributes (*child, unknown);
}
} // namespace

TEST (HostState, AttributesTheReaderDoesNotKnowAreNotKeptOrWrittenBack)
{
    // A saved state whose documents carry attributes nothing reads, on every
    // element, and elements the host state never reads.
    std::string junk;
    // 2000 junk attributes on every element make a leftover copy show up in the size of the saved
    // blob.
    for (int i = 0; i < 2000; ++i)
        junk += " j" + std::to_string (i) + "=\"x\"";
    const auto snapshotText = "<tramloParams" + junk + " cabUserBaseline=\"\"><PARAM id=\"push\" value=\"42\"" + junk
                              + "/><PARAM" + junk + " id=\"cab1Index\" value=\"5\"/><USER_CABS" + junk + "><CAB" + junk
                              + " slot=\"1\" selected=\"0\"/><CAB slot=\"2\" selected=\"0\"" + junk + "/></USER_CABS></tramloParams>";
    const auto snapshot = wrapXmlText (snapshotText);
    const auto encoded = snapshot.toBase64Encoding().toStdString();
    // The JUNK element and the junk on the root, STATE_A and UI are all outside what the
    // host-state reader reads.
    const auto hostText = "<tramloState isStateA=\"1\"" + junk + "><JUNK" + junk + "><X/></JUNK><STATE_A" + junk + ">" + encoded
                          + "</STATE_A><STATE_B>" + encoded + "</STATE_B><UI" + junk + " presetAPath=\"User/Junk\"/></tramloState>";

    TramloAudioProcessor p;
    restore (p, wrapXmlText (hostText));
    EXPECT_FLOAT_EQ (plainValue (p, "push"), 42.0f) << "the values still restore";
    EXPECT_FLOAT_EQ (plainValue (p, "cab1Index"), 5.0f);
    EXPECT_EQ (p.getSlotPresetId (0), "User/Junk");

    juce::StringArray unknown;
    // After the restore, the live tree must carry only known attributes.
    collectUnknownAttributes (*p.apvts.copyState().createXml(), unknown);
    EXPECT_TRUE (unknown.isEmpty()) << "live state: " << unknown.joinIntoString (",").substring (0, 200);

    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    const auto xml = xmlOf (saved);
    ASSERT_NE (xml, nullptr);
    // The JUNK child and every junk attribute are gone from what is saved.
    EXPECT_EQ (xml->getNumAttributes(), 4) << "isStateA, uiShortcutsEnabled, globalBypassOn, pluginVersion";
    EXPECT_EQ (xml->getNumChildElements(), 3);
    // One element's worth of junk is about 18000 bytes, so any junk written back would push the
    // blob over this limit.
    EXPECT_LT (saved.getSize(), 20000u);
    for (const char* slot : { "STATE_A", "STATE_B" })
    {
        juce::MemoryBlock stored;
        ASSERT_TRUE (stored.fromBase64Encoding (xml->getChildByName (slot)->getAllSubText())) << slot;
        const auto tree = xmlOf (stored);
        ASSERT_NE (tree, nullptr) << slot;
        unknown.clear();
        collectUnknownAttributes (*tree, unknown);
        EXPECT_TRUE (unknown.isEmpty()) << slot << ": " << unknown.joinIntoString (",").substring (0, 200);
        EXPECT_EQ (paramValues (*tree)["push"], 42.0f) << slot;
    }

    // A slot stored by the slot operations keeps nothing unread on its root either.
    auto bare = xmlOf (snapshot);
    ASSERT_NE (bare, nullptr);
    bare->deleteAllChildElements();
    ASSERT_TRUE (p.setSlotSnapshot (1, binaryOf (*bare)));
    juce::MemoryBlock stored;
    ASSERT_TRUE (p.getSlotSnapshot (1, stored));
    EXPECT_EQ (xmlOf (stored)->getNumAttributes(), 1) << "only cabUserBaseline";
}
