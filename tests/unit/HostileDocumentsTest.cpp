// Documents a user meets when loading presets and sessions from elsewhere:
// each reaches the plug-in the way it would (a preset file through the preset
// manager, a block a host hands over, a host state carrying a snapshot), and
// each is either refused with nothing changed or read as the XML it is.
#include "content/PresetManager.h"
#include "engine/PluginProcessor.h"

#include "ProcessorTestSupport.h"
#include "tests/common/WrappedXml.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace testing_support;

namespace
{
constexpr std::size_t presetLimit = 4194304;

// A host state whose slot A holds the snapshot text (slot B is empty).
juce::MemoryBlock hostStateAround (const std::string& snapshotText, const std::string& extra = {})
{
    const auto encoded = wrapXmlText (snapshotText).toBase64Encoding().toStdString();
    return wrapXmlText ("<tramloState isStateA=\"1\"><STATE_A>" + encoded + "</STATE_A><STATE_B>0.</STATE_B>" + extra
                     + "</tramloState>");
}

// The element hidden in a closing tag's quoted value, its attribute list
// grown until the document is size bytes long.
std::string hiddenElementPreset (std::size_t size)
{
    std::string text = "<tramloParams><PARAM id=\"push\" value=\"1\"></PARAM x=\"><PARAM id='' value=''";
    const std::string tail = " /><!--\">-->&#1<PARAM id=\"size\" value=\"2\"/></tramloParams>";
    for (int i = 0; text.size() + tail.size() + 12 < size; ++i)
        text += " a" + std::to_string (i) + "=''";
    text += tail;
    text.insert (text.size() - tail.size(), size - text.size(), ' ');
    return text;
}

std::string ampersandPreset (std::size_t size)
{
    const std::string head = "<tramloParams>", tail = "</tramloParams>";
    return head + std::string (size - head.size() - tail.size(), '&') + tail;
}

struct Plugin
{
    Plugin()
    {
        setParam (p, "push", 33.0f);
        setParam (p, "size", 44.0f);
        p.captureSlotBaseline (0);
        p.setSlotPresetId (0, "User/Before");
    }

    bool loadPresetFile (const std::string& text)
    {
        const auto file = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("hostile.kex");
        EXPECT_TRUE (file.replaceWithData (text.data(), text.size()));
        return p.getPresetManager()->loadPresetFile (file);
    }

    void restore (const juce::MemoryBlock& block) { p.setStateInformation (block.getData(), (int) block.getSize()); }
    void restore (const std::string& bytes) { p.setStateInformation (bytes.data(), (int) bytes.size()); }

    bool unchanged()
    {
        return plainValue (p, "push") == 33.0f && plainValue (p, "size") == 44.0f && p.getSlotPresetId (0) == "User/Before";
    }

    TramloAudioProcessor p;
};

// The ways a preset's bytes reach the plug-in: the preset browser's file,
// a block without the framework's state mark, a snapshot inside a host state.
void expectRefusedEverywhere (const std::string& text, const char* what)
{
    {
        Plugin plugin;
        EXPECT_FALSE (plugin.loadPresetFile (text)) << what;
        EXPECT_TRUE (plugin.unchanged()) << what << ": preset file";
    }
    {
        Plugin plugin;
        plugin.restore (text);
        EXPECT_TRUE (plugin.unchanged()) << what << ": a block without the state mark";
    }
    {
        Plugin plugin;
        plugin.restore (hostStateAround (text));
        EXPECT_TRUE (plugin.unchanged()) << what << ": a snapshot in a host state";
    }
}
} // namespace

TEST (HostileDocuments, AnElementHiddenInAClosingTagIsRefusedAtOnce)
{
    // A closing tag carries no attributes: the document is not XML, however
    // large the hidden element's attribute list grows.
    expectRefusedEverywhere (hiddenElementPreset (17 * 1024), "17 KB");
    expectRefusedEverywhere (hiddenElementPreset (presetLimit), "at the preset size limit");

    Plugin plugin;
    plugin.restore (hostStateAround ("<tramloParams/>", "<UI presetAPath=\"User/Hidden\"></UI x=\"><UI presetAPath='x'/><!--\">-->"));
    EXPECT_TRUE (plugin.unchanged()) << "the same shape in the host state itself";
}

TEST (HostileDocuments, BareAmpersandsAreRefusedAtOnce)
{
    expectRefusedEverywhere (ampersandPreset (320000 + 29), "320,000 of them");
    expectRefusedEverywhere (ampersandPreset (presetLimit), "at the preset size limit");

    Plugin plugin;
    plugin.restore (wrapXmlText ("<tramloState><STATE_A>" + std::string (presetLimit, '&') + "</STATE_A></tramloState>"));
    EXPECT_TRUE (plugin.unchanged()) << "inside the host state's slot";
}

TEST (HostileDocuments, ABrokenReferenceAfterABareAmpersandReadsNothingPastTheText)
{
    // 57 bytes that sent the framework's parser past the end of its buffer.
    const std::string text = "<tramloParams>&<USER_CABS>&#x;</USER_CABS></tramloParams>";
    ASSERT_EQ (text.size(), 57u);
    expectRefusedEverywhere (text, "the 57 bytes");

    Plugin plugin;
    plugin.restore (wrapXmlText (text));
    EXPECT_TRUE (plugin.unchanged()) << "as a host state's own text";
}

TEST (HostileDocuments, NumbersBeyondADoubleAreRefusedAndNeverWrapAround)
{
    const auto withPush = [] (const char* value)
    {
        return std::string ("<tramloParams><PARAM id=\"push\" value=\"") + value + "\"/></tramloParams>";
    };

    // Too large for a double: refused, not read with a wrapped exponent.
    for (const char* value : { "-5.755e030539984306971", "1e4294967297", "1e400" })
        expectRefusedEverywhere (withPush (value), value);

    // Too small to tell from zero: zero, not read with a wrapped exponent.
    Plugin plugin;
    EXPECT_TRUE (plugin.loadPresetFile (withPush ("5e-4294967295")));
    EXPECT_EQ (plainValue (plugin.p, "push"), 0.0f);
    EXPECT_EQ (plainValue (plugin.p, "size"), 44.0f);
}

TEST (HostileDocuments, WellFormedXmlThatEditorsWriteIsRead)
{
    const std::string body = "<tramloParams>\r\n  <PARAM id=\"push\" value=\"12\"/>\r\n</tramloParams>\r\n";
    struct Row { const char* what; std::string text; };
    const std::vector<Row> rows = {
        { "a byte-order mark", "\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n" + body },
        { "a comment holding '<?'", "<!-- written by hand <?xml? -->\n" + body },
        { "a processing instruction after the root", body + "<?editor saved=\"yes\"?>\n" },
    };
    for (const auto& row : rows)
    {
        {
            Plugin plugin;
            EXPECT_TRUE (plugin.loadPresetFile (row.text)) << row.what;
            EXPECT_EQ (plainValue (plugin.p, "push"), 12.0f) << row.what;
        }
        {
            Plugin plugin;
            plugin.restore (hostStateAround (row.text));
            EXPECT_EQ (plainValue (plugin.p, "push"), 12.0f) << row.what << ": a snapshot in a host state";
        }
    }
}

TEST (HostileDocuments, NamesAndRepeatsReadOneWay)
{
    const std::string snapshot = "<tramloParams><PARAM id=\"push\" value=\"21\"/></tramloParams>";
    const std::string ui = " hasBaselineA=\"1\" dirtyA=\"1\" baselineA01=\""
                           + juce::StringArray::fromTokens (juce::String::repeatedString ("0.5 ", 30).trim(), " ", {})
                                 .joinIntoString (",")
                                 .toStdString()
                           + "\"";

    {
        // The UI element is found in any letter case, with all it carries.
        Plugin plugin;
        plugin.restore (hostStateAround (snapshot, "<ui presetAPath=\"User/Lower\"" + ui + "/>"));
        EXPECT_EQ (plainValue (plugin.p, "push"), 21.0f);
        EXPECT_EQ (plugin.p.getSlotPresetId (0), "User/Lower");
        EXPECT_TRUE (plugin.p.isSlotDirty (0));
        std::vector<float> baseline;
        plugin.p.getSlotBaseline (0, baseline);
        EXPECT_EQ (baseline, std::vector<float> (30, 0.5f));
    }
    {
        // Of two, the first is read, whatever its letter case.
        Plugin plugin;
        plugin.restore (hostStateAround (snapshot, "<Ui presetAPath=\"User/First\"/><UI presetAPath=\"User/Second\"/>"));
        EXPECT_EQ (plugin.p.getSlotPresetId (0), "User/First");
    }

    // A repeated attribute is not XML: no reader has to pick one.
    const std::string twoCabs = "<CAB slot=\"2\" selected=\"0\"/>";
    expectRefusedEverywhere ("<tramloParams><PARAM id=\"push\" value=\"21\"/><USER_CABS><CAB slot=\"1\" slot=\"2\" selected=\"0\"/>"
                                 + twoCabs + "</USER_CABS></tramloParams>",
                             "a CAB's slot twice");
    expectRefusedEverywhere ("<tramloParams><PARAM id=\"push\" value=\"21\"/><USER_CABS><CAB slot=\"1\" selected=\"1\">"
                             "<IR path=\"/a.wav\" path=\"/b.wav\"/></CAB>"
                                 + twoCabs + "</USER_CABS></tramloParams>",
                             "an IR's path twice");
    {
        Plugin plugin;
        plugin.restore (hostStateAround ("<tramloParams cabUserBaseline=\"a\" cabUserBaseline=\"b\"><PARAM id=\"push\" value=\"21\"/></tramloParams>"));
        EXPECT_TRUE (plugin.unchanged()) << "a snapshot root's user-cab baseline twice";
    }
    {
        Plugin plugin;
        plugin.restore (wrapXmlText ("<tramloState isStateA=\"1\" isStateA=\"0\"/>"));
        EXPECT_TRUE (plugin.unchanged()) << "a host state root's flag twice";
    }
}
