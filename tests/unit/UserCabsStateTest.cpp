/*
 * Tests the user-cab state functions. isValidUserCabsXml decides which XML documents carry an
 * acceptable USER_CABS block. createUserCabsTree and parseUserCabsTree write and read the two slot
 * selections, each a list of IR paths and a selected index, through a juce::ValueTree.
 * normaliseUserCabsXml turns a state into fixed text, so two states compare as strings.
 * UserCabLibraries::writeStateTo puts the owner's installed selections into a state tree. The text
 * helpers build documents from small pieces, so each table row differs from a valid base in a
 * single respect.
 */
#include "content/UserCabsState.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
// Takes the attribute text raw. With no IR text the element closes itself, so cab ("slot=\"2\"
// selected=\"0\"") gives <CAB slot="2" selected="0"/>. Otherwise the IR text sits between an open
// and a close tag.
std::string cab (const char* attributes, const std::string& irs = {})
{
    return std::string ("<CAB ") + attributes + (irs.empty() ? "/>" : ">" + irs + "</CAB>");
}

std::string ir (const std::string& path) { return "<IR path=\"" + path + "\"/>"; }

// The root also holds a PARAM child, so the validator has to find USER_CABS among unrelated
// siblings rather than as the only child.
std::string state (const std::string& userCabs) { return "<tramloParams><PARAM id=\"push\" value=\"0\"/>" + userCabs + "</tramloParams>"; }

std::string userCabs (const std::string& first, const std::string& second)
{
    return "<USER_CABS>" + first + second + "</USER_CABS>";
}

const std::string emptyCab2 = cab ("slot=\"2\" selected=\"0\"");
const std::string threeIrs = ir ("/a.wav") + ir ("/b.wav") + ir ("/c.wav");

// The parse is checked on its own, so text the test built badly fails with that text printed,
// apart from a rejection by the validator; unparseable text counts as invalid.
bool valid (const std::string& xmlText)
{
    const auto xml = juce::parseXML (juce::String::fromUTF8 (xmlText.c_str()));
    EXPECT_NE (xml, nullptr) << xmlText;
    return xml != nullptr && isValidUserCabsXml (*xml);
}

UserCabLibraries::SlotSelection selection (juce::StringArray paths, int selected)
{
    UserCabLibraries::SlotSelection s;
    s.paths = std::move (paths);
    s.selected = selected;
    return s;
}
} // namespace

TEST (UserCabsState, AcceptsOnlyWellFormedSelections)
{
    // Each row is a label, one whole document and whether the validator must accept it; the label
    // is printed when a row fails.
    struct Row { const char* what; std::string xml; bool valid; };
    // withCab1 pairs the CAB under test with an empty slot 2, so only the first CAB can make the
    // document invalid; oneIr is slot 1 holding one IR, selected.
    const auto withCab1 = [] (const std::string& c) { return state (userCabs (c, emptyCab2)); };
    const auto oneIr = [] (const std::string& path) { return cab ("slot=\"1\" selected=\"1\"", ir (path)); };

    // Rules the rows pin down: no USER_CABS is valid; otherwise exactly one block (any letter
    // case) of exactly two CAB children, slots "1" and "2" in either order. Slot and selected are
    // plain decimals; selected is 0 with no IRs, else 1 to the IR count. Paths must be absolute
    // (POSIX, drive or UNC) and end in wav, aif or aiff in any case. The 2048-character limit
    // counts characters: the é row is 2048 characters in 4091 bytes. A path may repeat across
    // CABs, or in another case, but not exactly within one CAB.
    const Row rows[] = {
        { "no USER_CABS", state (""), true },
        { "two empty cabs", state (userCabs (cab ("slot=\"1\" selected=\"0\""), emptyCab2)), true },
        { "cabs in the other order", state (userCabs (emptyCab2, cab ("slot=\"1\" selected=\"0\""))), true },
        { "USER_CABS in other letter case", state ("<user_cabs>" + cab ("slot=\"1\" selected=\"0\"") + emptyCab2 + "</user_cabs>"), true },
        { "two USER_CABS, both well formed", state (userCabs (cab ("slot=\"1\" selected=\"0\""), emptyCab2) + userCabs (cab ("slot=\"1\" selected=\"0\""), emptyCab2)), false },
        { "one CAB", state ("<USER_CABS>" + emptyCab2 + "</USER_CABS>"), false },
        { "three CABs", state ("<USER_CABS>" + cab ("slot=\"1\" selected=\"0\"") + emptyCab2 + emptyCab2 + "</USER_CABS>"), false },
        { "same slot twice", state (userCabs (emptyCab2, emptyCab2)), false },
        { "child that is not a CAB", state (userCabs ("<CABS slot=\"1\" selected=\"0\"/>", emptyCab2)), false },
        { "slot 3", withCab1 (cab ("slot=\"3\" selected=\"0\"")), false },
        { "slot with a leading space", withCab1 (cab ("slot=\" 1\" selected=\"0\"")), false },
        { "slot with a leading zero", withCab1 (cab ("slot=\"01\" selected=\"0\"")), false },
        { "slot with a decimal point", withCab1 (cab ("slot=\"1.0\" selected=\"0\"")), false },
        { "slot missing", withCab1 (cab ("selected=\"0\"")), false },
        { "selected missing", withCab1 (cab ("slot=\"1\"")), false },
        { "selected empty", withCab1 (cab ("slot=\"1\" selected=\"\"")), false },
        { "selected signed", withCab1 (cab ("slot=\"1\" selected=\"+1\"", threeIrs)), false },
        { "selected with a leading zero", withCab1 (cab ("slot=\"1\" selected=\"01\"", threeIrs)), false },
        { "selected with an exponent", withCab1 (cab ("slot=\"1\" selected=\"1e0\"", threeIrs)), false },
        { "selected overflowing", withCab1 (cab ("slot=\"1\" selected=\"4294967297\"", threeIrs)), false },
        { "three IRs, third selected", withCab1 (cab ("slot=\"1\" selected=\"3\"", threeIrs)), true },
        { "three IRs, selected 4", withCab1 (cab ("slot=\"1\" selected=\"4\"", threeIrs)), false },
        { "three IRs, selected 0", withCab1 (cab ("slot=\"1\" selected=\"0\"", threeIrs)), false },
        { "no IRs, selected 1", withCab1 (cab ("slot=\"1\" selected=\"1\"")), false },
        { "child that is not an IR", withCab1 (cab ("slot=\"1\" selected=\"1\"", "<FILE path=\"/a.wav\"/>")), false },
        { "IR with a child", withCab1 (cab ("slot=\"1\" selected=\"1\"", "<IR path=\"/a.wav\"><IR path=\"/b.wav\"/></IR>")), false },
        { "IR without path", withCab1 (cab ("slot=\"1\" selected=\"1\"", "<IR/>")), false },
        { "Windows drive path", withCab1 (oneIr ("C:\\IRs\\a.wav")), true },
        { "UNC path", withCab1 (oneIr ("\\\\server\\IRs\\a.wav")), true },
        { "relative path", withCab1 (oneIr ("IRs/a.wav")), false },
        { "home-relative path", withCab1 (oneIr ("~/IRs/a.wav")), false },
        { "flac extension", withCab1 (oneIr ("/IRs/a.flac")), false },
        { "WAV in upper case", withCab1 (oneIr ("/IRs/a.WAV")), true },
        { "Aiff in mixed case", withCab1 (oneIr ("/IRs/a.Aiff")), true },
        { "aif", withCab1 (oneIr ("/IRs/a.aif")), true },
        { "path of 2048 characters", withCab1 (oneIr ("/" + std::string (2043, 'p') + ".wav")), true },
        { "path of 2049 characters", withCab1 (oneIr ("/" + std::string (2044, 'p') + ".wav")), false },
        { "path of 2048 non-ASCII characters", withCab1 (oneIr ("/" + [] { std::string s; for (int i = 0; i < 2043; ++i) s += "\xc3\xa9"; return s; }() + ".wav")), true },
        { "same path twice in one CAB", withCab1 (cab ("slot=\"1\" selected=\"1\"", ir ("/a.wav") + ir ("/a.wav"))), false },
        { "same path in other letter case", withCab1 (cab ("slot=\"1\" selected=\"1\"", ir ("/a.wav") + ir ("/A.wav"))), true },
        { "same path in both CABs", state (userCabs (oneIr ("/a.wav"), cab ("slot=\"2\" selected=\"1\"", ir ("/a.wav")))), true },
        { "extra attributes", withCab1 (cab ("slot=\"1\" selected=\"0\" colour=\"red\"")), true },
    };

    for (const auto& row : rows)
        EXPECT_EQ (valid (row.xml), row.valid) << row.what;

    // Builds /ir1.wav to /ir513.wav to probe the per-CAB IR count at its edge.
    std::string full;
    for (int i = 1; i <= 513; ++i)
        full += ir ("/ir" + std::to_string (i) + ".wav");
    EXPECT_FALSE (valid (state (userCabs (cab ("slot=\"1\" selected=\"1\"", full), emptyCab2)))) << "513 IRs";
    // Cuts the text at the last "<IR", dropping the 513th element; 512 IRs with the last one
    // selected must pass, so 512 is the most a CAB may hold.
    full.resize (full.rfind ("<IR"));
    EXPECT_TRUE (valid (state (userCabs (cab ("slot=\"1\" selected=\"512\"", full), emptyCab2)))) << "512 IRs";
}

TEST (UserCabsState, ReadsWhatItWrites)
{
    const UserCabLibraries::SlotSelections written { selection ({ "/IRs/b.wav", "C:\\IRs\\a.aif", "/x y/c.WAV" }, 2),
                                                     selection ({}, 0) };
    juce::ValueTree tree ("tramloParams");
    tree.appendChild (createUserCabsTree (written), nullptr);

    UserCabLibraries::SlotSelections read;
    // Slot 2 starts with a stale selection, so the checks below show that parsing overwrites every
    // slot instead of keeping earlier values where the state names none.
    read[1] = selection ({ "/stale.wav" }, 1);
    ASSERT_TRUE (parseUserCabsTree (tree, read));
    EXPECT_EQ (read[0], written[0]);
    EXPECT_EQ (read[1], written[1]);

    // A root without USER_CABS parses as success and resets both slots to empty, selected 0.
    ASSERT_TRUE (parseUserCabsTree (juce::ValueTree ("tramloParams"), read));
    EXPECT_EQ (read[0], selection ({}, 0)) << "no USER_CABS: both empty";
    ASSERT_TRUE (parseUserCabsTree (juce::ValueTree(), read)) << "a null state counts as one without USER_CABS";

    // The expected text is exact: the XML declaration, CRLF line ends and two-space indents are
    // part of it. A state with no block normalises to two empty CABs, slot 1 first.
    EXPECT_EQ (normaliseUserCabsXml (juce::ValueTree ("tramloParams")),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<USER_CABS>\r\n  <CAB slot=\"1\" selected=\"0\"/>\r\n"
               "  <CAB slot=\"2\" selected=\"0\"/>\r\n</USER_CABS>\r\n");
}

TEST (UserCabsState, NormalisedTextComparesStatesAndIsEmptyForInvalidOnes)
{
    // Slot 2 comes first, and slot 1 has its attributes reordered plus an extra note attribute;
    // none of this may change the normalised text.
    const auto text = state (userCabs (emptyCab2, "<CAB selected=\"1\" note=\"x\" slot=\"1\">" + ir ("/a.wav") + "</CAB>"));
    const auto xml = juce::parseXML (juce::String::fromUTF8 (text.c_str()));
    ASSERT_NE (xml, nullptr);
    const auto reordered = juce::ValueTree::fromXml (*xml);

    juce::ValueTree canonical ("tramloParams");
    canonical.appendChild (createUserCabsTree ({ selection ({ "/a.wav" }, 1), selection ({}, 0) }), nullptr);
    EXPECT_EQ (normaliseUserCabsXml (reordered), normaliseUserCabsXml (canonical));

    const auto invalid = juce::parseXML (juce::String::fromUTF8 (state (userCabs (emptyCab2, emptyCab2)).c_str()));
    // Slot 2 given twice is invalid, and an invalid state normalises to an empty String.
    EXPECT_EQ (normaliseUserCabsXml (juce::ValueTree::fromXml (*invalid)), juce::String());
}

TEST (UserCabsState, OwnerWritesItsRequestedSelections)
{
    UserCabLibraries libraries;
    juce::ValueTree tree ("tramloParams");
    // A lower-case user_cabs child stands for an older block that writeStateTo has to replace in
    // its place.
    tree.appendChild (juce::ValueTree ("PARAM"), nullptr);
    tree.appendChild (juce::ValueTree ("user_cabs"), nullptr);

    libraries.writeStateTo (tree);
    // Child count stays 2 and index 1 must now have the type USER_CABS, so the old child was
    // swapped out rather than joined by a new one.
    ASSERT_EQ (tree.getNumChildren(), 2) << "the old USER_CABS is replaced, not kept";
    EXPECT_TRUE (tree.getChild (1).hasType ("USER_CABS"));
    UserCabLibraries::SlotSelections read;
    ASSERT_TRUE (parseUserCabsTree (tree, read));
    EXPECT_EQ (read[0], selection ({}, 0));
    EXPECT_EQ (read[1], selection ({}, 0));

    {
        // installLibrary runs here with libraries.lock held. The library's irs has the same count
        // as its two paths, and selected is 2, the second path; index 1 is slot 2.
        const juce::ScopedLock sl (libraries.lock);
        UserCabLibraries::LoadedLibrary library;
        library.selection = selection ({ "/IRs/one.wav", "/IRs/two.wav" }, 2);
        library.irs.resize (2);
        libraries.installLibrary (1, std::move (library));
    }

    libraries.writeStateTo (tree);
    ASSERT_EQ (tree.getNumChildren(), 2);
    ASSERT_TRUE (parseUserCabsTree (tree, read));
    EXPECT_EQ (read[0], selection ({}, 0));
    EXPECT_EQ (read[1], selection ({ "/IRs/one.wav", "/IRs/two.wav" }, 2));
    // getStateXml has to give the same text as normalising the tree the owner just wrote.
    EXPECT_EQ (normaliseUserCabsXml (tree), libraries.getStateXml());
}
