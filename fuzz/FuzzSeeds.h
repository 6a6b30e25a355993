// Where a fuzz target writes its seed inputs: the folder named by
// TRAMLO_FUZZ_SEED_DIR (created), or none when that is not set; and the seed
// documents the XML targets share.
#pragma once

#include "tests/common/WrappedXml.h"

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

inline std::optional<juce::File> fuzzSeedFolder()
{
    const char* folder = std::getenv ("TRAMLO_FUZZ_SEED_DIR");
    if (folder == nullptr)
        return std::nullopt;
    const juce::File seeds (folder);
    seeds.createDirectory();
    return seeds;
}

// Parameter-tree documents a user may meet in preset files from elsewhere,
// each as a seed: an element hidden in a closing tag's quoted value, bare
// ampersands, a broken reference after one, numbers beyond a double, what
// editors write (a byte-order mark, comments, processing instructions), a
// repeated attribute, a user-cab state; sibling elements past the counts the
// checks accept (IRs in one CAB, CABs, USER_CABS), one PARAM repeated, PARAM
// ids whose hashes are alike; and the references to control characters that
// earlier builds wrote.
inline std::vector<std::pair<juce::String, std::string>> hostileParameterTrees()
{
    const auto withPush = [] (const char* value)
    {
        return std::string ("<tramloParams><PARAM id=\"push\" value=\"") + value + "\"/></tramloParams>";
    };
    const auto repeated = [] (const std::string& element, int count)
    {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += element;
        return text;
    };
    std::string collidingIds;
    for (int i = 0; i < 32; ++i)
    {
        collidingIds += "<PARAM id=\"";
        for (int bit = 0; bit < 5; ++bit)
            collidingIds += (i >> bit) & 1 ? "a\xc4\x86" : "b\xc2\xa1";
        collidingIds += "\" value=\"0\"/>";
    }
    const std::string cab2 = "<CAB slot=\"2\" selected=\"0\"/>";
    return {
        { "siblings-irs-in-one-cab", "<tramloParams><PARAM id=\"push\" value=\"3\"/><USER_CABS><CAB slot=\"1\" selected=\"1\">"
                                         + repeated ("<IR/>", 513) + "</CAB>" + cab2 + "</USER_CABS></tramloParams>" },
        { "siblings-cabs", "<tramloParams><USER_CABS>" + repeated (cab2, 4) + "</USER_CABS></tramloParams>" },
        { "siblings-user-cabs", "<tramloParams><PARAM id=\"push\" value=\"3\"/>" + repeated ("<USER_CABS/>", 64) + "</tramloParams>" },
        { "siblings-repeated-param", "<tramloParams>" + repeated ("<PARAM id=\"push\" value=\"3\"/>", 64) + "</tramloParams>" },
        { "colliding-ids", "<tramloParams>" + collidingIds + "</tramloParams>" },
        { "earlier-builds-references", "<tramloParams cabUserBaseline=\"&#27;\"><PARAM id=\"push\" value=\"3\"/><USER_CABS>"
                                       "<CAB slot=\"1\" selected=\"1\"><IR path=\"/irs/a&#1;b&#65535;.wav\"/></CAB>" + cab2
                                           + "</USER_CABS></tramloParams>" },
        { "hidden-element", "<tramloParams><PARAM id=\"push\" value=\"1\"></PARAM x=\"><PARAM id='' value='' a0='' a1='' a2=''/>"
                            "<!--\">-->&#1<PARAM id=\"size\" value=\"2\"/></tramloParams>" },
        { "ampersands", "<tramloParams>" + std::string (64, '&') + "</tramloParams>" },
        { "broken-reference", "<tramloParams>&<USER_CABS>&#x;</USER_CABS></tramloParams>" },
        { "number-exponent-overflow", withPush ("-5.755e030539984306971") },
        { "number-exponent-wrap", withPush ("1e4294967297") },
        { "number-underflow", withPush ("5e-4294967295") },
        { "byte-order-mark", "\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n" + withPush ("12") + "\r\n" },
        { "comments-and-instructions", "<!-- <? --><?pi x?>" + withPush ("12") + "<?after?><!-- end -->" },
        { "repeated-attribute", "<tramloParams><USER_CABS><CAB slot=\"1\" slot=\"2\" selected=\"0\"/><CAB slot=\"2\" selected=\"0\"/>"
                                "</USER_CABS></tramloParams>" },
        { "user-cabs", "<tramloParams cabUserBaseline=\"&lt;USER_CABS/&gt;\"><PARAM id='push' value='7'/><user_cabs>"
                       "<CAB slot=\"1\" selected=\"2\"><IR path=\"/irs/a &amp; b.wav\"/><IR path=\"C:\\IRs\\K&#xf6;ln.AIFF\"/></CAB>"
                       "<CAB slot=\"2\" selected=\"0\"/></user_cabs></tramloParams>" },
    };
}

// A host state's text around a snapshot (slot A) and more of its own.
inline std::string hostStateTextAround (const std::string& snapshotText, const std::string& extra = {})
{
    return "<tramloState isStateA=\"1\"><STATE_A>" + wrapXmlText (snapshotText).toBase64Encoding().toStdString()
           + "</STATE_A><STATE_B>0.</STATE_B>" + extra + "</tramloState>";
}

inline void writeSeed (const juce::File& folder, const juce::String& name, const void* data, size_t size)
{
    folder.getChildFile (name).replaceWithData (data, size);
}
