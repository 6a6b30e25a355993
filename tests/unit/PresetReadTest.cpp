/*
 * Checks how a preset manager reads a .kex file and when it refuses one. A refused file must leave
 * every parameter as it was. Each `PresetRead` test shares one store and manager. `load` writes
 * text to User/Probe.kex and loads it, and `values` snapshots every parameter id so that any
 * change shows up. `setMarkers` first moves five parameters away from their defaults, so a value
 * left alone can be told apart from one reset. Further tests cover the hand-over of user cabs, the
 * size limit, resolving preset ids to files and refusing what is not a regular file.
 */
#include "content/PresetFiles.h"
#include "engine/ParameterLayout.h"

#include "PresetTestSupport.h"

#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace
{
using namespace testing_support;

// The value goes into the attribute verbatim, so tests can feed numbers that are malformed on
// purpose.
std::string param (const char* id, const char* value)
{
    return std::string ("  <PARAM id=\"") + id + "\" value=\"" + value + "\"/>\n";
}

// The root name is a parameter so one row can test a file whose root element is different.
std::string preset (const std::string& body, const char* root = "tramloParams")
{
    return std::string ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<") + root + ">\n" + body + "</" + root + ">\n";
}

class PresetRead : public PresetTest
{
protected:
    // `store` is declared before `manager`, so it is already built when `makeManager` receives it.
    PresetRead() : manager (makeManager (store))
    {
        manager->userCabsCheck = standInUserCabsCheck;
    }

    // Sets every parameter to a recognisable value away from its default.
    void setMarkers()
    {
        store.setPlain ("outputGain", -3.0f);
        store.setPlain ("push", 42.0f);
        store.setPlain ("cab1Vol", -7.0f);
        store.setPlain ("cab1Index", 2.0f);
        store.setPlain ("bypassOn", 1.0f);
    }

    // A map keyed by id lets `EXPECT_EQ` compare two snapshots exactly, float for float.
    std::map<std::string, float> values()
    {
        std::map<std::string, float> result;
        for (const char* id : ParamIds::all)
            result[id] = store.plain (id);
        return result;
    }

    juce::File file (const char* name) const { return root.getChildFile ("User").getChildFile (name); }

    // Every call overwrites the same file, so each row is read from fresh content.
    bool load (const std::string& text)
    {
        const auto f = file ("Probe.kex");
        f.replaceWithData (text.data(), text.size());
        return manager->loadPresetFile (f);
    }

    StoreHost store;
    std::unique_ptr<PresetManager> manager;
};
} // namespace

TEST_F (PresetRead, RefusedFilesChangeNothing)
{
    // Every failing row keeps one valid PARAM, so it is refused for its own flaw rather than for
    // being empty.
    const std::string ok = param ("push", "10");
    const std::string deep = "<USER_CABS><CAB><IR><X/></IR></CAB></USER_CABS>";
    struct Row { const char* what; std::string text; };
    const std::vector<Row> rows = {
        { "empty file", "" },
        { "white space only", "   \n" },
        { "DOCTYPE", "<!DOCTYPE tramloParams [<!ENTITY e \"1\">]>" + preset (ok) },
        { "unterminated comment", preset (ok + "<!-- open") },
        { "'<' in an attribute outside quotes", preset ("  <PARAM id=push value=<1/>\n") },
        { "five levels", preset (deep) },
        { "stray closing tag", preset (ok) + "</tramloParams>" },
        { "not XML", "tramloParams push=1" },
        { "decimal comma", preset (param ("push", "1,5")) },
        { "nan", preset (param ("push", "nan")) },
        { "inf", preset (param ("push", "inf")) },
        { "hex", preset (param ("push", "0x10")) },
        { "empty value", preset (param ("push", "")) },
        { "trailing letters", preset (param ("push", "12abc")) },
        { "PARAM with a child", preset ("  <PARAM id=\"push\" value=\"1\"><X/></PARAM>\n") },
        { "PARAM without id", preset ("  <PARAM value=\"1\"/>\n") },
        { "PARAM without value", preset ("  <PARAM id=\"push\"/>\n") },
        { "unknown id", preset (param ("pushh", "1")) },
        { "legacy id in other letter case", preset (param ("MIX", "1")) },
        { "same id, other value", preset (param ("push", "1") + param ("push", "2")) },
        { "PARAM with its value twice", preset ("  <PARAM id=\"push\" value=\"1\" value=\"1\"/>\n") },
        { "attribute without a value", preset ("  <PARAM id=\"push\" value=\"1\" junk/>\n") },
        { "an attribute nothing reads, twice", "<tramloParams><PARAM a=\"1\" id=\"push\" a=\"2\" value=\"15\"/></tramloParams>" },
        { "other element under the root", preset (ok + "  <STATE/>\n") },
        { "text under the root", preset (ok + "hello\n") },
        { "other root", preset (ok, "tramloState") },
        { "two USER_CABS", preset (ok + "<USER_CABS/><USER_CABS/>") },
        { "USER_CABS the check refuses", preset (ok + "<USER_CABS><IR/></USER_CABS>") },
    };

    for (const auto& row : rows)
    {
        // Markers are reset before each row, so a row that changed values cannot hide a later one
        // that does too.
        setMarkers();
        const auto before = values();
        EXPECT_FALSE (load (row.text)) << row.what;
        EXPECT_EQ (values(), before) << row.what;
    }

    setMarkers();
    // A missing file and a folder are refused in the same way as bad content.
    EXPECT_FALSE (manager->loadPresetFile (file ("Missing.kex")));
    EXPECT_FALSE (manager->loadPresetFile (root.getChildFile ("User")));
}

TEST_F (PresetRead, AcceptedFilesApplyTheirValues)
{
    struct Row { const char* what; std::string text; const char* id; float expected; };
    const std::vector<Row> rows = {
        { "plain value", preset (param ("push", "12.5")), "push", 12.5f },
        { "signed with exponent", preset (param ("outputGain", " -1.5e1 ")), "outputGain", -15.0f },
        { "clamped above", preset (param ("cab1Vol", "1000")), "cab1Vol", 10.0f },
        { "clamped below", preset (param ("cab1Vol", "-1e9")), "cab1Vol", -60.0f },
        { "snapped to its interval", preset (param ("cab1Index", "3.6")), "cab1Index", 4.0f },
        { "repeated with the same value", preset (param ("push", "7") + param ("push", "7.0")), "push", 7.0f },
        { "legacy ids ignored", preset (param ("mix", "50") + param ("inputGain", "99") + param ("push", "8")), "push", 8.0f },
        { "root and PARAM in other letter case", preset ("  <param id=\"push\" value=\"9\"/>\n", "TRAMLOPARAMS"), "push", 9.0f },
        { "comments holding markup", preset ("<!-- <x> -->" + param ("push", "11") + "<!-- </y> -->"), "push", 11.0f },
        { "USER_CABS in other letter case", preset (param ("push", "13") + "<user_cabs><CAB/></user_cabs>"), "push", 13.0f },
        { "four levels", preset (param ("push", "14") + "<USER_CABS><CAB><IR/></CAB></USER_CABS>"), "push", 14.0f },
        { "attributes nothing reads", "<tramloParams b=\"3\" cabUserBaseline=\"\"><PARAM a=\"1\" id=\"push\" value=\"15\"/></tramloParams>",
          "push", 15.0f },
        { "processing instructions inside and after the root", preset (param ("push", "16") + "<?pi <y> ?>") + "<?after?>", "push", 16.0f },
        { "a byte-order mark", "\xef\xbb\xbf" + preset (param ("push", "17")), "push", 17.0f },
    };

    for (const auto& row : rows)
    {
        setMarkers();
        auto expected = values();
        // Only the row's own id is expected to change; any side effect on another parameter fails
        // the loop below.
        expected[row.id] = row.expected;
        EXPECT_TRUE (load (row.text)) << row.what;
        EXPECT_NEAR (store.plain (row.id), row.expected, 1e-4f) << row.what;
        for (const auto& [id, value] : expected)
            EXPECT_NEAR (store.plain (id.c_str()), value, 1e-4f) << row.what << ": " << id;
    }
}

TEST_F (PresetRead, WhatIsReadCarriesNoAttributeThatIsNeverRead)
{
    std::string junk;
    // 5000 unread attributes on both the root and PARAM would bloat the parsed element if they
    // were kept.
    for (int i = 0; i < 5000; ++i)
        junk += " j" + std::to_string (i) + "=\"x\"";
    const auto text = "<tramloParams" + junk + "><PARAM" + junk + " id=\"push\" value=\"16\"/></tramloParams>";
    const auto f = file ("Junk.kex");
    f.replaceWithData (text.data(), text.size());

    const auto xml = readPresetXml (f);
    ASSERT_NE (xml, nullptr);
    // Nothing on the root is read, so no attribute is kept; on PARAM only id and value are, giving
    // 2.
    EXPECT_EQ (xml->getNumAttributes(), 0);
    ASSERT_NE (xml->getFirstChildElement(), nullptr);
    EXPECT_EQ (xml->getFirstChildElement()->getNumAttributes(), 2);

    setMarkers();
    EXPECT_TRUE (manager->loadPresetFile (f));
    EXPECT_FLOAT_EQ (store.plain ("push"), 16.0f);
}

TEST_F (PresetRead, SizeLimitIsExact)
{
    const auto body = preset (param ("push", "21"));
    const auto padded = [&body] (std::size_t total) {
        // Pads with spaces to an exact byte total, so the file size lands right on the limit or
        // one byte over it.
        return body + std::string (total - body.size(), ' ');
    };

    setMarkers();
    EXPECT_TRUE (load (padded (StateXml::maxPresetFileBytes)));
    EXPECT_FLOAT_EQ (store.plain ("push"), 21.0f);

    setMarkers();
    EXPECT_FALSE (load (padded (StateXml::maxPresetFileBytes + 1)));
    // Refused at one byte over, so `push` keeps its marker 42.
    EXPECT_FLOAT_EQ (store.plain ("push"), 42.0f);
}

TEST_F (PresetRead, FactoryPresetLoadsWholeAndNeverChangesBypass)
{
    setMarkers();
    const auto file = manager->findPresetFile ("Factory/Default");
    ASSERT_TRUE (file.existsAsFile());

    ASSERT_TRUE (manager->loadPresetFile (file));
    // `bypassOn` stays at its marker 1 even after loading a factory preset.
    EXPECT_FLOAT_EQ (store.plain ("bypassOn"), 1.0f);
    EXPECT_FLOAT_EQ (store.plain ("outputGain"), 0.0f);
    EXPECT_FLOAT_EQ (store.plain ("push"), 0.0f);
    EXPECT_FLOAT_EQ (store.plain ("cab1Index"), 1.0f);
    EXPECT_FLOAT_EQ (store.plain ("cab2Index"), 10.0f);
    EXPECT_FLOAT_EQ (store.plain ("unmudThresh"), -6.0f);
    EXPECT_FLOAT_EQ (store.plain ("cabEqLPF"), 9000.0f);

    store.setPlain ("bypassOn", 0.0f);
    // A preset that sets `bypassOn` to 1 still leaves it at 0, while its other values apply.
    EXPECT_TRUE (load (preset (param ("bypassOn", "1") + param ("push", "5"))));
    EXPECT_FLOAT_EQ (store.plain ("bypassOn"), 0.0f);
    EXPECT_FLOAT_EQ (store.plain ("push"), 5.0f);
}

TEST_F (PresetRead, UserCabsAreHandedOverBeforeAnyValueAndCanRefuseThePreset)
{
    bool accept = false;
    int calls = 0;
    float pushSeen = -1.0f;
    juce::String userCabsSeen;
    // The hook sees the tree before any value is applied, and what it returns decides whether
    // loading goes on.
    manager->onApplyUserCabs = [&] (const juce::ValueTree& tree) {
        ++calls;
        pushSeen = store.plain ("push");
        userCabsSeen = tree.getChildWithName ("USER_CABS").isValid() ? "exact" : "absent";
        return accept;
    };
    juce::Array<juce::File> applied;
    manager->onPresetApplied = [&applied] (const juce::File& f) { applied.add (f); };

    const auto text = preset (param ("push", "30") + param ("outputGain", "6") + "<user_cabs><CAB/></user_cabs>");

    setMarkers();
    const auto before = values();
    EXPECT_FALSE (load (text));
    // Refusing at the hook leaves every value as it was and reports no applied preset.
    EXPECT_EQ (calls, 1);
    EXPECT_EQ (values(), before);
    EXPECT_TRUE (applied.isEmpty());

    accept = true;
    EXPECT_TRUE (load (text));
    EXPECT_EQ (calls, 2);
    // `push` still holds the marker 42 during the hand-over, proving the values are applied
    // afterwards.
    EXPECT_FLOAT_EQ (pushSeen, 42.0f);
    // The file spells it "user_cabs", yet the tree holds "USER_CABS", so the name is matched
    // whatever its case.
    EXPECT_EQ (userCabsSeen, "exact");
    EXPECT_FLOAT_EQ (store.plain ("push"), 30.0f);
    ASSERT_EQ (applied.size(), 1);
    EXPECT_EQ (applied[0], file ("Probe.kex"));

    // A USER_CABS that fails validation never reaches the hand-over.
    EXPECT_FALSE (load (preset (param ("push", "31") + "<USER_CABS><IR/></USER_CABS>")));
    EXPECT_EQ (calls, 2);
}

TEST_F (PresetRead, FindPresetFileResolvesIdsAndRefusesEscapes)
{
    const auto factoryDefault = root.getChildFile ("Factory/Default.kex");
    const auto legacyRoot = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Kestrix");
    write (root.getChildFile ("User/Both.kex"), "user");
    write (root.getChildFile ("Both.kex"), "root");
    write (root.getChildFile ("Loose.kex"), "root");
    write (legacyRoot.getChildFile ("User/Old.kex"), "legacy");
    write (legacyRoot.getChildFile ("Factory/Gone.kex"), "legacy");

    struct Row { const char* id; juce::File expected; };
    // Separators and leading slashes are normalised and the extension is matched in any case. A
    // bare name is looked for in User, then the root, then the legacy tree. A name found nowhere
    // maps to root/<name>.kex. Ids with "..", a colon or "~" resolve to an empty File.
    const Row rows[] = {
        { "Factory/Default", factoryDefault },
        { "Factory\\Default.kex", factoryDefault },
        { "/Factory/Default", factoryDefault },
        { "  //Factory/Default.KEX ", factoryDefault },
        { "User/New", root.getChildFile ("User/New.kex") },
        { "Both", root.getChildFile ("User/Both.kex") },
        { "Loose", root.getChildFile ("Loose.kex") },
        { "Old", legacyRoot.getChildFile ("User/Old.kex") },
        { "Factory/Gone", legacyRoot.getChildFile ("Factory/Gone.kex") },
        { "Nowhere", root.getChildFile ("Nowhere.kex") },
        { "", {} },
        { " .kex ", {} },
        { "../Factory/Default", {} },
        { "User/../../x", {} },
        { "Factory/a..b", {} },
        { "C:/x", {} },
        { "User/a:b", {} },
        { "~/x", {} },
        { "~root", {} },
        { "/~/x", {} },
    };
    for (const auto& row : rows)
        EXPECT_EQ (manager->findPresetFile (row.id).getFullPathName(), row.expected.getFullPathName()) << row.id;
}

TEST_F (PresetRead, ReadPresetXmlRefusesWhatIsNotARegularFile)
{
    const auto fifo = file ("Pipe.kex");
    // A FIFO carries a preset's name but is not a regular file, so both the reader and the loader
    // must turn it away.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_EQ (readPresetXml (fifo), nullptr);
    EXPECT_FALSE (manager->loadPresetFile (fifo));
}
