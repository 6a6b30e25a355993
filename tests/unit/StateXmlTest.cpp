/*
 * Exercises the strict state reader and the checks around it, as a table-driven googletest suite.
 * `parseStateText` and `XmlReader::read` refuse documents that are not well-formed, that are too
 * deep or that declare a document type, and keep only what each document kind reads.
 * `parseStrictNumber`, `validateStateXml`, `completeParamList` and the other tree helpers check
 * and fill parameter trees against a `StoreHost`'s parameter store. The binary wrapper,
 * snapshot-text and block-text decoders are tested against what the framework writes. Each row
 * holds an input, the expected outcome and a label streamed into the failure message. Refused
 * inputs are checked to leave output arguments as they were. The file-scope `userCabsTagSeen` and
 * `userCabsAnswer` are state shared between one test and its callback.
 */
#include "content/StateXml.h"
#include "content/UserIrFiles.h"
#include "content/XmlReader.h"
#include "engine/ParameterLayout.h"

#include "AllocationTrap.h"
#include "StoreHost.h"
#include "tests/common/WrappedXml.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace
{
using testing_support::StoreHost;

// Ids that `validateStateXml` accepts with any number as their value, and that
// `KnownParameterIds::of` adds to the store's own ids. A legacy id still needs a value that
// parses: the "legacy id with bad number" row is refused.
juce::StringArray legacyIds() { return testing_support::legacyParamIds(); }

// Whether the reader takes a document at all: read as a host state, whose
// reader keeps any root and leaves every element it does not know out.
bool reads (const std::string& text)
{
    // A null result means refused. The length is passed explicitly, so rows built with
    // `std::string (ptr, n)` can carry zero bytes and UTF-16 text into the reader.
    return parseStateText (text.data(), text.size(), StateXml::Document::hostState) != nullptr;
}

// Builds `levels` empty elements, each inside the one before. For example, `nested (2)` is
// `"<e0><e1></e1></e0>"`. The tests use 4 as the deepest nesting that reads and 5 as the first
// that is refused.
std::string nested (int levels)
{
    std::string open, close;
    for (int i = 0; i < levels; ++i)
    {
        open += "<e" + std::to_string (i) + ">";
        // Prepending keeps the closing tags in reverse order of the opening ones, so the result is
        // well-formed for any count.
        close = "</e" + std::to_string (i) + ">" + close;
    }
    return open + close;
}

// Scans only the direct children for the first `PARAM` whose `id` matches exactly, as `ValueTree`
// type and string comparison are case-sensitive. `"<absent>"` can never be a parsed number, so a
// missing entry cannot be mistaken for a value.
juce::String paramValue (const juce::ValueTree& tree, const juce::String& id)
{
    for (const auto& child : tree)
        if (child.hasType ("PARAM") && child["id"].toString() == id)
            return child["value"].toString();
    return "<absent>";
}
} // namespace

// Covers comments, CDATA and processing instructions holding markup, byte-order marks, UTF-16
// input, every form of document-type or entity declaration, the four-level depth limit, root and
// closing-tag rules, attribute syntax, references and raw bytes. A decimal reference to a control
// character is the one reference outside XML's characters that reads.
TEST (StateXmlReading, ReadsWellFormedDocumentsOnly)
{
    // The root, `USER_CABS`, `CAB` and a self-closing `IR` make exactly four levels, so a
    // self-closing leaf counts as a level like any other element.
    const std::string fourLevels = "<tramloParams><USER_CABS><CAB slot=\"1\" selected=\"1\"><IR path=\"C:/a.wav\"/></CAB></USER_CABS></tramloParams>";
    struct Row { const char* what; std::string text; bool read; };
    const Row rows[] = {
        { "preset with declaration", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<tramloParams>\n  <PARAM id=\"push\" value=\"0\"/>\n</tramloParams>\n", true },
        { "comment holding markup", "<r><!-- <a> </b> <!DOCTYPE x> --></r>", true },
        { "CDATA holding markup", "<r><![CDATA[ <<<>>> </r> ]]></r>", true },
        { "processing instruction before the root", "<?pi <a> ?><r/>", true },
        { "quoted '>' in attributes", "<r a=\"x>y\" b='>z'/>", true },
        { "four levels with self-closing leaf", fourLevels, true },
        { "four open levels", nested (4), true },
        { "self-closing root", "<r/>", true },
        { "byte-order mark", "\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"UTF-8\"?><r/>", true },
        { "comment holding a processing instruction's opening", "<r><!-- <? --></r>", true },
        { "processing instruction inside an element", "<r><?pi?></r>", true },
        { "processing instruction followed by text", "<x><b><?a?>/></b></x>", true },
        { "processing instruction after the root", "<x/><?a?>", true },
        { "comments and white space after the root", "<x/>\r\n<!-- end -->\n", true },
        { "UTF-8 text", "<r a=\"K\xc3\xb6ln \xe2\x80\x94 \xf0\x9f\x8e\xb8\"/>", true },
        { "UTF-16 with its byte-order mark (what some editors write)", std::string ("\xff\xfe<\0r\0/\0>\0", 10), true },
        { "UTF-16 told by its first character", std::string ("<\0r\0/\0>\0", 8), true },
        { "encoding said otherwise: the bytes are UTF-8", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r a=\"\xc3\xb6\"/>", true },

        { "DOCTYPE", "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e \"x\">]><r>&e;</r>", false },
        { "DOCTYPE without a subset", "<!DOCTYPE r><r/>", false },
        { "DOCTYPE naming an external file", "<!DOCTYPE r SYSTEM \"file:///etc/passwd\"><r/>", false },
        { "ENTITY declaration alone", "<!ENTITY e SYSTEM \"file:///etc/passwd\"><r/>", false },
        { "other declaration", "<!foo><r/>", false },
        { "half a comment opening", "<!- x --><r/>", false },
        { "unterminated comment", "<r><!-- never closed </r>", false },
        { "unterminated CDATA", "<r><![CDATA[ never closed </r>", false },
        { "unterminated processing instruction", "<?xml version=\"1.0\"<r/>", false },
        { "'<' in attribute value outside quotes", "<r a=<b>/>", false },
        { "'<' in a quoted attribute value", "<r b='<z>'/>", false },
        { "processing instruction in a quoted value", "<x a=\"<?a?>\"/>", false },
        { "unterminated tag", "<r><a", false },
        { "unterminated quote", "<r a=\"x></r>", false },
        { "five open levels", nested (5), false },
        { "self-closing element at level five", "<a><b><c><d><e/></d></c></b></a>", false },
        { "stray closing tags", "<r></r></r><r>", false },
        { "two roots' worth of closing tags", "<r></r></r></r>", false },
        { "unclosed root", "<r><a></a>", false },
        { "a second root", "<r/><r/>", false },
        { "text after the root", "<r/>x", false },
        { "a closing tag with attributes", "<r><a></a x=\"1\"></r>", false },
        { "a repeated attribute", "<r a=\"1\" a=\"2\"/>", false },
        { "an attribute without a value", "<r j/>", false },
        { "an unquoted value", "<r j=1/>", false },
        { "a tag without a name", "< />", false },
        { "a bare ampersand", "<r>a & b</r>", false },
        { "an entity nothing defines", "<r>&e;</r>", false },
        { "a named reference in other letter case", "<r a=\"&AMP;\"/>", false },
        { "a reference without its semicolon", "<r a=\"&#49\"/>", false },
        { "an empty hexadecimal reference", "<r>&#x;</r>", false },
        { "a reference to character 0", "<r a=\"&#0;\"/>", false },
        { "a reference to a control character as earlier builds wrote it (read as a space)", "<r a=\"&#1;\"/>", true },
        { "a hexadecimal reference to a control character", "<r a=\"&#x1;\"/>", false },
        { "a reference to a control character with a leading zero", "<r a=\"&#01;\"/>", false },
        { "a reference to a surrogate", "<r a=\"&#55296;\"/>", false },
        { "a reference past the last character", "<r a=\"&#x110000;\"/>", false },
        { "a raw control character", "<r a=\"\x01\"/>", false },
        { "text before the declaration", "\n<?xml version=\"1.0\"?><r/>", false },
        { "a lead byte without its continuation", "<r a=\"\xf1\"/>", false },
        { "a stray continuation byte", "<r>\x80</r>", false },
        { "zero byte", std::string ("<r><?" "?>><PARAM/>\0</r>", 21), false },

        { "nothing", "", false },
    };

    // Each row's label is streamed so a failing row names itself.
    for (const auto& row : rows)
        EXPECT_EQ (reads (row.text), row.read) << row.what;

    // Only the given length is read: a good prefix of a bad buffer reads, a
    // cut-off document does not.
    const std::string tail = "<r/><!DOCTYPE r>";
    // Only the first 4 bytes (`"<r/>"`) are handed over, so the declaration after them is never
    // seen and the document reads.
    EXPECT_NE (parseStateText (tail.data(), 4, StateXml::Document::hostState), nullptr);
    // The full buffer includes the declaration after the root, which is refused wherever it
    // stands.
    EXPECT_EQ (parseStateText (tail.data(), tail.size(), StateXml::Document::hostState), nullptr);
    const std::string cut = "<r><!-- c --></r>";
    // Eight bytes stop inside the comment (`"<r><!-- "`), leaving it unterminated.
    EXPECT_EQ (parseStateText (cut.data(), 8, StateXml::Document::hostState), nullptr);
    // A null buffer with a length of 0 yields null rather than a document, for the preset kind as
    // well.
    EXPECT_EQ (parseStateText (nullptr, 0, StateXml::Document::preset), nullptr);
}

namespace
{
// Keeps every element with its text, but refuses an element named "no".
struct KeepAllRules final : XmlReader::DocumentRules
{
    // No per-document state, so nothing to reset.
    void startDocument() override {}
    // Every name gets kind 0 except `"no"`, which refuses the whole document and drives the
    // `brokenRule` row below.
    int elementKind (int, std::string_view name) override { return name == "no" ? XmlReader::refuse : 0; }
    // Keeps no attributes, so only elements and text survive a read.
    bool readsAttribute (int, std::string_view) const override { return false; }
    // Text is kept in every element kind.
    XmlReader::Text textIn (int) const override { return XmlReader::Text::read; }
};
} // namespace

TEST (StateXmlReading, SaysWhyADocumentIsRefused)
{
    using Reason = XmlReader::Refusal::Reason;
    struct Row { const char* what; std::string text; Reason reason; int line, column; const char* message; };
    const Row rows[] = {
        { "read", "<r><a>x</a></r>", Reason::none, 0, 0, "" },
        { "nothing", "", Reason::notWellFormed, 1, 0, "no element found" },
        { "mismatched closing tag", "<r>\n  <a></b></r>", Reason::notWellFormed, 2, 7, "mismatched tag" },
        { "bare ampersand", "<r>a & b</r>", Reason::notWellFormed, 1, 6, "not well-formed (invalid token)" },
        { "cut off", "<r><a", Reason::notWellFormed, 1, 3, "unclosed token" },
        { "document type", "<!DOCTYPE r><r/>", Reason::documentType, 0, 0, "" },
        { "document type defining an entity", "<!DOCTYPE r [<!ENTITY e \"x\">]><r>&e;</r>", Reason::documentType, 0, 0, "" },
        { "five levels", nested (5), Reason::tooDeep, 0, 0, "" },
        { "five levels, the deepest inside an element left out", "<r><a><b><c><d/></c></b></a></r>", Reason::tooDeep, 0, 0, "" },
        { "an element the rules refuse", "<r><no/></r>", Reason::brokenRule, 0, 0, "" },
    };

    for (const auto& row : rows)
    {
        KeepAllRules rules;
        XmlReader::Refusal refusal;
        // Filled with values no read would leave, so each row proves the read overwrites every
        // field, including resetting them to `none`, 0,0 and empty on success.
        refusal.reason = Reason::brokenRule;
        refusal.message = "from before";
        const auto read = XmlReader::read (row.text.data(), row.text.size(), rules, &refusal);
        EXPECT_EQ (read != nullptr, row.reason == Reason::none) << row.what;
        EXPECT_EQ (refusal.reason, row.reason) << row.what;
        EXPECT_EQ (refusal.line, row.line) << row.what;
        EXPECT_EQ (refusal.column, row.column) << row.what;
        EXPECT_EQ (refusal.message, juce::String (row.message)) << row.what;

        // Without a refusal to fill, the same answer.
        KeepAllRules again;
        // The refusal pointer is optional, and omitting it must not change whether the document
        // reads.
        EXPECT_EQ (XmlReader::read (row.text.data(), row.text.size(), again) != nullptr, read != nullptr) << row.what;
    }
}

// `parseStrictNumber` accepts an optional sign, digits with an optional point and an optional
// exponent, with white space around the number. It refuses hexadecimal, `inf`, `nan`, commas,
// trailing text and anything that overflows a double. Results too small to tell from zero read as
// zero, keeping their sign.
TEST (StateXmlNumber, AcceptsOnlyPlainFiniteDecimals)
{
    struct Row { const char* text; bool ok; double value; };
    const Row rows[] = {
        { "5", true, 5.0 }, { "-1.80", true, -1.8 }, { ".5", true, 0.5 }, { "5.", true, 5.0 },
        { "1e-3", true, 0.001 }, { "+2.5E+2", true, 250.0 }, { "  \t-0 \n", true, 0.0 },
        { "", false, 0 }, { "   ", false, 0 }, { "-", false, 0 }, { "+", false, 0 }, { ".", false, 0 },
        { "1e", false, 0 }, { "1e+", false, 0 }, { "e5", false, 0 }, { "1.2.3", false, 0 },
        { "0x10", false, 0 }, { "inf", false, 0 }, { "-inf", false, 0 }, { "nan", false, 0 },
        { "1,5", false, 0 }, { "12abc", false, 0 }, { "1 2", false, 0 }, { "--1", false, 0 },
        { "1e400", false, 0 }, { "-1e999", false, 0 },
        // Exponents beyond any integer type: too large is no finite value,
        // too small to tell from zero is zero.
        { "1e4294967297", false, 0 }, { "-5.755e030539984306971", false, 0 }, { "1e99999999999999999999", false, 0 },
        { "5e-4294967295", true, 0.0 }, { "1e-400", true, 0.0 }, { "-2e-99999999999999999999", true, 0.0 },
        { "4.9e-324", true, 4.9e-324 }, { "0.000000000000000000000000000000000000000000001e-300", true, 0.0 },
        { "1e0000000000000000000001", true, 10.0 }, { "-0", true, 0.0 }, { "-0.0e5", true, 0.0 },
        { "0.1000000000000000055511151231257827", true, 0.1 }, { "1.7976931348623157e308", true, 1.7976931348623157e308 },
        { "1.7976931348623159e308", false, 0 },
    };

    // Long digit runs: a mantissa too large for a double, one too small.
    double value = 12345.0;
    // 400 nines are about 1e400, beyond the largest double, so the text is refused even though it
    // has no exponent.
    EXPECT_FALSE (parseStrictNumber (juce::String::repeatedString ("9", 400), value));
    // 0.(400 zeros)1 is 1e-401, and e800 lifts it to 1e399. This shows the leading zeros and the
    // exponent are combined before the overflow test.
    EXPECT_FALSE (parseStrictNumber ("0." + juce::String::repeatedString ("0", 400) + "1e800", value));
    // Without an exponent, 1e-401 underflows to zero and is accepted.
    EXPECT_TRUE (parseStrictNumber ("0." + juce::String::repeatedString ("0", 400) + "1", value));
    EXPECT_EQ (value, 0.0);
    // 300 nines are just under 1e300, and e-290 brings that to 1e10, within the four-ulp tolerance
    // of `EXPECT_DOUBLE_EQ`.
    EXPECT_TRUE (parseStrictNumber (juce::String::repeatedString ("9", 300) + "e-290", value));
    EXPECT_DOUBLE_EQ (value, 1.0e10);

    // A zero keeps its sign (the framework's writer writes -0 as "-0.0").
    for (const auto& [text, negative] : { std::pair ("-0.0", true), std::pair ("0.0", false), std::pair ("-1e-400", true),
                                          std::pair ("5e-4294967295", false) })
    {
        // `-1e-400` underflows yet stays negative, and `5e-4294967295` underflows to positive
        // zero.
        ASSERT_TRUE (parseStrictNumber (text, value)) << text;
        EXPECT_EQ (std::signbit (value), negative) << text;
    }

    for (const auto& row : rows)
    {
        // A sentinel that no accepted row produces, so a refused parse that wrote anything is
        // caught.
        double value = 12345.0;
        EXPECT_EQ (parseStrictNumber (row.text, value), row.ok) << '"' << row.text << '"';
        if (row.ok)
        {
            // `EXPECT_DOUBLE_EQ` allows rounding in long inputs such as
            // `"0.1000000000000000055511151231257827"`, which must land on the double nearest 0.1.
            EXPECT_DOUBLE_EQ (value, row.value) << '"' << row.text << '"';
        }
        else
        {
            // The last row, `1.7976931348623159e308`, rounds past the largest double and is
            // refused like any other overflow.
            EXPECT_EQ (value, 12345.0) << "a refused text leaves the result alone: " << row.text;
        }
    }
}

// Each `TEST_F` below gets its own `StoreHost`, whose `apvts` is the parameter store the documents
// are checked against.
class StateXmlStoreTest : public ::testing::Test
{
protected:
    StoreHost host;
};

// Taken together, the rows show these rules for `validateStateXml`. The root must be the store's
// type in any letter case, or an extra root when extras are given. `PARAM` tags match in any case,
// but ids match exactly and must be store parameters or legacy ids. Values need only parse
// strictly; their range is not checked. A repeated id must carry a numerically equal value. There
// may be at most one `USER_CABS`, directly under the root. `STATE` is allowed only under an extra
// root, two levels at most. Ignored names are matched exactly and their contents go unchecked.
TEST_F (StateXmlStoreTest, ValidatesDocumentsAgainstTheParameterStore)
{
    const juce::StringArray noNames;
    const juce::StringArray extraRoots { "LegacyState" };
    const juce::StringArray ignored { "UI" };

    struct Row { const char* what; const char* xml; bool withExtras; bool valid; };
    const Row rows[] = {
        { "plain preset", "<tramloParams><PARAM id=\"cab1Vol\" value=\"0\"/><PARAM id=\"clipMode\" value=\"1\"/></tramloParams>", false, true },
        { "root in other letter case", "<TRAMLOPARAMS><PARAM id=\"push\" value=\"10\"/></TRAMLOPARAMS>", false, true },
        { "PARAM in other letter case", "<tramloParams><param id=\"push\" value=\"10\"/></tramloParams>", false, true },
        { "empty parameter list", "<tramloParams/>", false, true },
        { "legacy ids with any value", "<tramloParams><PARAM id=\"mix\" value=\"500\"/><PARAM id=\"inputGain\" value=\"-99\"/></tramloParams>", false, true },
        { "value outside its range", "<tramloParams><PARAM id=\"cab1Vol\" value=\"999\"/></tramloParams>", false, true },
        { "same id twice, same value", "<tramloParams><PARAM id=\"push\" value=\"1\"/><PARAM id=\"push\" value=\"1.0\"/></tramloParams>", false, true },
        { "unknown attributes", "<tramloParams cabUserBaseline=\"x\" isStateA=\"1\"><PARAM id=\"push\" value=\"1\" extra=\"y\"/></tramloParams>", false, true },
        { "one USER_CABS", "<tramloParams><USER_CABS/><PARAM id=\"push\" value=\"1\"/></tramloParams>", false, true },
        { "extra root with nested STATE", "<LegacyState><STATE><PARAM id=\"push\" value=\"1\"/><state><PARAM id=\"size\" value=\"2\"/></state></STATE></LegacyState>", true, true },
        { "ignored element", "<tramloParams><UI anything=\"1\"><deep/></UI><PARAM id=\"push\" value=\"1\"/></tramloParams>", true, true },

        { "foreign root", "<otherParams><PARAM id=\"push\" value=\"1\"/></otherParams>", false, false },
        { "extra root not given", "<LegacyState><STATE/></LegacyState>", false, false },
        { "unknown id", "<tramloParams><PARAM id=\"volume\" value=\"1\"/></tramloParams>", false, false },
        { "id in other letter case", "<tramloParams><PARAM id=\"PUSH\" value=\"1\"/></tramloParams>", false, false },
        { "empty id", "<tramloParams><PARAM id=\"\" value=\"1\"/></tramloParams>", false, false },
        { "missing id", "<tramloParams><PARAM value=\"1\"/></tramloParams>", false, false },
        { "missing value", "<tramloParams><PARAM id=\"push\"/></tramloParams>", false, false },
        { "value with a comma", "<tramloParams><PARAM id=\"push\" value=\"1,5\"/></tramloParams>", false, false },
        { "value nan", "<tramloParams><PARAM id=\"push\" value=\"nan\"/></tramloParams>", false, false },
        { "legacy id with bad number", "<tramloParams><PARAM id=\"mix\" value=\"abc\"/></tramloParams>", false, false },
        { "PARAM with a child", "<tramloParams><PARAM id=\"push\" value=\"1\"><x/></PARAM></tramloParams>", false, false },
        { "PARAM with text", "<tramloParams><PARAM id=\"push\" value=\"1\">7</PARAM></tramloParams>", false, false },
        { "PARAM with its id twice", "<tramloParams><PARAM id=\"push\" id=\"volume\" value=\"1\"/></tramloParams>", false, false },
        { "same id twice, other value", "<tramloParams><PARAM id=\"push\" value=\"1\"/><PARAM id=\"push\" value=\"2\"/></tramloParams>", false, false },
        { "other element under the root", "<tramloParams><PARAM id=\"push\" value=\"1\"/><FOO/></tramloParams>", false, false },
        { "text under the root", "<tramloParams>hello<PARAM id=\"push\" value=\"1\"/></tramloParams>", false, false },
        { "STATE under the store's root", "<tramloParams><STATE/></tramloParams>", true, false },
        { "STATE three levels deep", "<LegacyState><STATE><STATE><STATE/></STATE></STATE></LegacyState>", true, false },
        { "USER_CABS below the root", "<LegacyState><STATE><USER_CABS/></STATE></LegacyState>", true, false },
        { "two USER_CABS", "<tramloParams><USER_CABS/><USER_CABS/></tramloParams>", false, false },
        { "two USER_CABS in other letter case", "<tramloParams><USER_CABS/><user_cabs/></tramloParams>", false, false },
        { "ignored names are exact", "<tramloParams><ui/></tramloParams>", true, false },
    };

    for (const auto& row : rows)
    {
        // The framework's lenient parser builds these trees, so the rows test the validator alone
        // and not the strict reader.
        auto xml = juce::parseXML (juce::String (row.xml));
        ASSERT_NE (xml, nullptr) << row.what;
        // The extra root and ignored names are passed only for rows marked with extras. The "STATE
        // under the store's root" row shows that having them does not allow `STATE` outside an
        // extra root.
        const bool valid = validateStateXml (*xml, host.apvts, legacyIds(),
                                             row.withExtras ? extraRoots : noNames,
                                             row.withExtras ? ignored : noNames);
        EXPECT_EQ (valid, row.valid) << row.what;
    }
}

namespace
{
// Filled by the callback below with the child tags it was shown, so the test can see what the
// validator hands to the user-cab check.
juce::String userCabsTagSeen;
// The answer the callback gives. Tests set it before each call and restore `true` at the end.
bool userCabsAnswer = true;

// Records the root's child tags in order, each followed by `';'`, and returns whatever
// `userCabsAnswer` holds.
bool recordingUserCabsCheck (const juce::XmlElement& root)
{
    userCabsTagSeen = {};
    for (const auto* child : root.getChildIterator())
        userCabsTagSeen += child->getTagName() + ";";
    return userCabsAnswer;
}
} // namespace

// The check receives a root whose user-cab element carries the `USER_CABS` spelling, while the
// caller's document keeps `"user_cabs"`.
TEST_F (StateXmlStoreTest, UserCabsCheckSeesTheElementThatWillBeApplied)
{
    const juce::StringArray none;
    auto xml = juce::parseXML (juce::String ("<tramloParams><PARAM id=\"push\" value=\"1\"/><user_cabs/></tramloParams>"));
    ASSERT_NE (xml, nullptr);

    userCabsAnswer = true;
    EXPECT_TRUE (validateStateXml (*xml, host.apvts, legacyIds(), none, none, recordingUserCabsCheck));
    EXPECT_EQ (userCabsTagSeen, "PARAM;USER_CABS;");
    EXPECT_EQ (xml->getChildElement (1)->getTagName(), "user_cabs") << "the document itself is left alone";

    userCabsAnswer = false;
    // A false answer from the check makes the whole document invalid, even though its parameters
    // are valid.
    EXPECT_FALSE (validateStateXml (*xml, host.apvts, legacyIds(), none, none, recordingUserCabsCheck));

    // The check runs on documents without a user-cab state as well.
    auto bare = juce::parseXML (juce::String ("<tramloParams/>"));
    // The answer is still false here, so a false result shows the check ran on a root without
    // `USER_CABS`.
    EXPECT_FALSE (validateStateXml (*bare, host.apvts, legacyIds(), none, none, recordingUserCabsCheck));
    // Restores the default so the file-scope state does not depend on this test having run.
    userCabsAnswer = true;
}

// `completeParamList` gives the root the store's spelling and keeps root attributes and the
// user-cab element, renamed to `USER_CABS`. It drops excluded and unknown ids and keeps the first
// entry per id, reading lower-case `param` too. Values are clamped to their range and snapped to
// choices, integers or the parameter's step. Missing parameters are filled from the store's
// current values.
TEST_F (StateXmlStoreTest, CompletesClampsAndSnapsAParameterTree)
{
    // Live values are set before completing, so the missing `cab2Delay` is filled with 1.5 rather
    // than its default. `bypassOn` is excluded, so its live value must not appear.
    host.setPlain (ParamIds::cab2Delay, 1.5f);
    host.setPlain (ParamIds::bypassOn, 1.0f);

    auto xml = juce::parseXML (juce::String (
        "<TRAMLOPARAMS cabUserBaseline=\"b\">"
        "<param id=\"cab1Vol\" value=\"99\"/>"
        "<PARAM id=\"cab1Vol\" value=\"-5\"/>"
        "<PARAM id=\"mix\" value=\"50\"/>"
        "<PARAM id=\"bypassOn\" value=\"0\"/>"
        "<PARAM id=\"clipMode\" value=\"1.6\"/>"
        "<PARAM id=\"cab1Index\" value=\"7.4\"/>"
        "<PARAM id=\"cab2Vol\" value=\" 3.14159 \"/>"
        "<PARAM id=\"outputGain\" value=\"-1e9\"/>"
        "<user_cabs><CAB slot=\"1\" selected=\"0\"/><CAB slot=\"2\" selected=\"0\"/></user_cabs>"
        "</TRAMLOPARAMS>"));
    ASSERT_NE (xml, nullptr);
    auto tree = juce::ValueTree::fromXml (*xml);

    // `bypassOn` is excluded, so neither the file's entry nor the live value is written for it.
    ASSERT_TRUE (completeParamList (tree, host.apvts, { "bypassOn" }));

    EXPECT_TRUE (tree.hasType ("tramloParams"));
    EXPECT_EQ (tree["cabUserBaseline"].toString(), "b");
    // `ValueTree` names compare case-sensitively, so finding `USER_CABS` shows the `user_cabs`
    // element was renamed, with both `CAB` children kept.
    EXPECT_EQ (tree.getChildWithName ("USER_CABS").getNumChildren(), 2);

    struct Row { const char* id; double expected; };
    const Row rows[] = {
        { "cab1Vol", 10.0 },     // first entry wins, clamped to the top
        { "clipMode", 2.0 },     // snapped to a choice
        { "cab1Index", 7.0 },    // snapped to an integer
        { "cab2Vol", 3.1 },      // snapped to the 0.1 dB step
        { "outputGain", -24.0 }, // clamped to the bottom
        { "cab2Delay", 1.5 },    // missing: taken from the live value
        { "cab2Index", 10.0 },   // missing: the live default
    };
    for (const auto& row : rows)
        EXPECT_NEAR (paramValue (tree, row.id).getDoubleValue(), row.expected, 1.0e-5) << row.id;

    EXPECT_EQ (paramValue (tree, "bypassOn"), "<absent>");
    EXPECT_EQ (paramValue (tree, "mix"), "<absent>");

    // Every parameter but the excluded one appears exactly once, written as the
    // store spells it; the file's entries come first, the missing ones follow
    // in the parameters' order.
    juce::StringArray ids;
    for (const auto& child : tree)
        if (! child.hasType ("USER_CABS"))
        {
            // Every entry is rewritten as `PARAM`, including the one read from lower-case `param`.
            EXPECT_TRUE (child.hasType ("PARAM"));
            ids.add (child["id"].toString());
        }
    // The store's parameter count less the one excluded id. Duplicates and unknown ids such as
    // `mix` add nothing.
    EXPECT_EQ (ids.size(), ParamIds::numParameters - 1);
    // Cutting the joined list just after `",outputGain"` leaves the entries that came from the
    // file. The first `cab1Vol` stands in the position of its first occurrence.
    EXPECT_EQ (ids.joinIntoString (",").upToFirstOccurrenceOf (",outputGain", true, false),
               "cab1Vol,clipMode,cab1Index,cab2Vol,outputGain");
    EXPECT_EQ (ids[5], "monoStereoMode");

    // The store takes the completed tree whole.
    host.apvts.replaceState (tree);
    EXPECT_FLOAT_EQ (host.plain (ParamIds::cab1Vol), 10.0f);
    EXPECT_FLOAT_EQ (host.plain (ParamIds::clipMode), 2.0f);
    EXPECT_FLOAT_EQ (host.plain (ParamIds::cab2Delay), 1.5f);
}

// A tree is refused when its type is foreign, or when the first entry for a store parameter has a
// missing or unparsable value. A bad value is tolerated where the entry would be dropped anyway:
// excluded ids, unknown ids and repeats after the first.
TEST_F (StateXmlStoreTest, CompletingRefusesTreesItCannotTrust)
{
    struct Row { const char* what; const char* xml; bool completes; };
    const Row rows[] = {
        { "foreign type", "<otherParams><PARAM id=\"push\" value=\"1\"/></otherParams>", false },
        { "bad number for a parameter", "<tramloParams><PARAM id=\"push\" value=\"1\"/><PARAM id=\"size\" value=\"abc\"/></tramloParams>", false },
        { "missing value for a parameter", "<tramloParams><PARAM id=\"size\"/></tramloParams>", false },
        { "bad number for an excluded id", "<tramloParams><PARAM id=\"bypassOn\" value=\"abc\"/></tramloParams>", true },
        { "bad number for an unknown id", "<tramloParams><PARAM id=\"mix\" value=\"abc\"/></tramloParams>", true },
        { "bad number for a repeated id", "<tramloParams><PARAM id=\"push\" value=\"1\"/><PARAM id=\"push\" value=\"x\"/></tramloParams>", true },
    };

    for (const auto& row : rows)
    {
        auto tree = juce::ValueTree::fromXml (juce::String (row.xml));
        // A deep copy is needed because copying a `ValueTree` shares the same underlying data, so
        // a plain copy would always compare equal.
        const auto before = tree.createCopy();
        EXPECT_EQ (completeParamList (tree, host.apvts, { "bypassOn" }), row.completes) << row.what;
        if (! row.completes)
        {
            EXPECT_TRUE (tree.isEquivalentTo (before)) << row.what << ": a refused tree is left alone";
        }
    }

    // A default-constructed tree is invalid. Completing it fails, and it does not become a valid
    // tree.
    juce::ValueTree invalid;
    EXPECT_FALSE (completeParamList (invalid, host.apvts, {}));
    EXPECT_FALSE (invalid.isValid());
}

// `setParamValue` changes only the first entry with the id and leaves later repeats as they were.
// An id with no entry gets a new `PARAM` appended, holding exactly `id` then `value`, in that
// order.
TEST (StateXmlTree, SetsTheFirstMatchingEntryOrAppendsOne)
{
    auto tree = juce::ValueTree::fromXml (juce::String (
        "<tramloParams><PARAM id=\"size\" value=\"1\"/><PARAM id=\"push\" value=\"2\"/><PARAM id=\"push\" value=\"3\"/></tramloParams>"));

    setParamValue (tree, "push", 42.5);
    EXPECT_DOUBLE_EQ ((double) tree.getChild (1)["value"], 42.5);
    EXPECT_EQ (tree.getChild (2)["value"].toString(), "3");

    setParamValue (tree, "bypassOn", 1.0);
    ASSERT_EQ (tree.getNumChildren(), 4);
    const auto added = tree.getChild (3);
    EXPECT_TRUE (added.hasType ("PARAM"));
    ASSERT_EQ (added.getNumProperties(), 2);
    EXPECT_EQ (added.getPropertyName (0).toString(), "id");
    EXPECT_EQ (added.getPropertyName (1).toString(), "value");
    EXPECT_EQ (added["id"].toString(), "bypassOn");
    EXPECT_DOUBLE_EQ ((double) added["value"], 1.0);
}

// Collects `PARAM` elements in any letter case in document order, descending into `STATE` and any
// other child. The order is each element's own entries and nested groups as they appear, so the
// ids read a to e. `OTHER` contributes nothing.
TEST (StateXmlTree, CollectsParamElementsDepthFirst)
{
    auto tree = juce::ValueTree::fromXml (juce::String (
        "<LegacyState><PARAM id=\"a\" value=\"1\"/>"
        "<STATE><PARAM id=\"b\" value=\"1\"/><STATE><param id=\"c\" value=\"1\"/></STATE><PARAM id=\"d\" value=\"1\"/></STATE>"
        "<PARAM id=\"e\" value=\"1\"/><OTHER/></LegacyState>"));

    juce::Array<juce::ValueTree> found;
    collectParamElements (tree, found);
    juce::StringArray ids;
    for (const auto& p : found)
        ids.add (p["id"].toString());
    EXPECT_EQ (ids.joinIntoString (","), "a,b,c,d,e");

    juce::Array<juce::ValueTree> single;
    // Given a `PARAM` itself, the collector returns that element alone, so the start node is
    // tested, not only its children.
    collectParamElements (tree.getChild (0), single);
    ASSERT_EQ (single.size(), 1);
    EXPECT_EQ (single[0], tree.getChild (0));
}

// The wrapper is 8 bytes: a 4-byte magic value, then a 4-byte text length stored lowest byte
// first, as `withLength` writes it. The rows cover the size limit, the magic value, lengths that
// are zero, too long or huge, and texts the strict reader refuses.
TEST (StateXmlBlob, ChecksTheWrapperAndReadsTheText)
{
    const std::string good = "<tramloState isStateA=\"1\"><STATE_A>0.</STATE_A></tramloState>";
    const auto block = wrapXmlText (good);
    const auto size = block.getSize();

    // Takes the block by value, so the shared `block` stays intact for the other rows.
    auto withLength = [] (juce::MemoryBlock b, juce::uint32 length)
    {
        // The length field follows the 4 magic bytes and is written lowest byte first.
        auto* p = static_cast<juce::uint8*> (b.getData()) + 4;
        for (int i = 0; i < 4; ++i)
            p[i] = (juce::uint8) (length >> (8 * i));
        return b;
    };
    // Overwrites the first 4 bytes, where the magic value sits.
    auto withMagic = [] (juce::MemoryBlock b, const char* magic)
    {
        std::memcpy (b.getData(), magic, 4);
        return b;
    };

    // `size` is passed separately from the block, so the "header only" row can hand over just the
    // first 8 bytes of a full block.
    struct Row { const char* what; juce::MemoryBlock data; std::size_t size; std::size_t maximum; bool parses; };
    // Per the first three rows, `maximum` is inclusive: a blob of exactly `maximum` bytes is read,
    // and one byte less refuses it. A length of `size - 7` claims one byte more than the `size -
    // 8` bytes after the header.
    const std::vector<Row> rows = {
        { "wrapped state", block, size, StateXml::maxHostStateBytes, true },
        { "exactly at the limit", block, size, size, true },
        { "one byte over the limit", block, size, size - 1, false },
        { "header only", block, 8, StateXml::maxHostStateBytes, false },
        { "wrong magic", withMagic (block, "VC1!"), size, StateXml::maxHostStateBytes, false },
        { "zero length", withLength (block, 0), size, StateXml::maxHostStateBytes, false },
        { "length past the end", withLength (block, (juce::uint32) (size - 7)), size, StateXml::maxHostStateBytes, false },
        { "huge length", withLength (block, 0xFFFFFFFFu), size, StateXml::maxHostStateBytes, false },
        { "a document type declaration", wrapXmlText ("<!DOCTYPE r><r/>"), wrapXmlText ("<!DOCTYPE r><r/>").getSize(), StateXml::maxHostStateBytes, false },
        { "too deep", wrapXmlText (nested (5)), wrapXmlText (nested (5)).getSize(), StateXml::maxHostStateBytes, false },
        { "not well-formed", wrapXmlText ("<a b></a>"), wrapXmlText ("<a b></a>").getSize(), StateXml::maxHostStateBytes, false },
    };

    for (const auto& row : rows)
    {
        auto xml = isValidStateBlob (row.data.getData(), row.size, row.maximum, StateXml::Document::hostState);
        EXPECT_EQ (xml != nullptr, row.parses) << row.what;
        if (xml != nullptr)
        {
            // A blob that reads yields the wrapped document's root, not a wrapper element.
            EXPECT_EQ (xml->getTagName(), "tramloState") << row.what;
        }
    }

    // A null pointer with a nonzero size is refused.
    EXPECT_EQ (isValidStateBlob (nullptr, size, StateXml::maxHostStateBytes, StateXml::Document::hostState), nullptr);

    // The framework's own wrapper is accepted.
    juce::MemoryBlock framework;
    // `copyXmlToBinary` writes the framework's own header around the text. It is accepted under
    // the slot-snapshot kind and its limit.
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("tramloParams"), framework);
    EXPECT_NE (isValidStateBlob (framework.getData(), framework.getSize(), StateXml::maxSlotSnapshotBytes,
                                 StateXml::Document::slotSnapshot),
               nullptr);
}

// Snapshot text is the framework's base64 form, `count.characters`. The rows show surrounding
// white space is allowed. Refused are an empty or eight-byte block, a missing dot or count, a
// signed count, a count of nine digits, a non-numeric count, a count past the limit, the wrong
// number of characters, characters outside the alphabet, padding and blanks inside.
TEST (StateXmlSnapshotText, DecodesOnlyWellFormedSnapshotText)
{
    juce::MemoryBlock snapshot;
    juce::XmlElement root ("tramloParams");
    root.createNewChildElement ("PARAM")->setAttribute ("id", "push");
    juce::AudioProcessor::copyXmlToBinary (root, snapshot);
    const auto text = snapshot.toBase64Encoding();
    const auto count = juce::String ((int) snapshot.getSize());
    // `body` drops the count and the dot, so rows can pair it with a forged count.
    const auto body = text.fromFirstOccurrenceOf (".", false, false);

    struct Row { const char* what; juce::String text; bool ok; };
    const Row rows[] = {
        { "snapshot text", text, true },
        { "surrounded by white space", "\n  " + text + " \t", true },
        { "empty snapshot", "0.", false },
        { "eight bytes", juce::MemoryBlock ("12345678", 8).toBase64Encoding(), false },
        { "no dot", count + body, false },
        { "dot first", "." + body, false },
        { "signed count", "+" + text, false },
        { "count with nine digits", count.paddedLeft ('0', 9) + "." + body, false },
        { "count not a number", "1x." + body, false },
        { "count over the limit", "25165825." + body, false },
        { "one character short", text.dropLastCharacters (1), false },
        { "one character over", text + "A", false },
        { "character outside the alphabet", text.replaceSection (text.length() - 2, 1, "/"), false },
        { "padding", text.dropLastCharacters (1) + "=", false },
        { "blank inside", text.replaceSection (text.length() - 2, 1, " "), false },
    };

    for (const auto& row : rows)
    {
        // Prefilled so that any write made by a refused decode shows up.
        juce::MemoryBlock decoded ("keep", 4);
        EXPECT_EQ (isValidBase64Snapshot (row.text, decoded), row.ok) << row.what;
        if (row.ok)
        {
            EXPECT_EQ (decoded, snapshot) << row.what;
        }
        else
        {
            EXPECT_EQ (decoded, juce::MemoryBlock ("keep", 4)) << row.what << ": a refused text leaves the block alone";
        }
    }
}

// A block of exactly `maxSlotSnapshotBytes` bytes, with one nonzero byte so the comparison is not
// all zeros, passes the count limit and decodes whole.
TEST (StateXmlSnapshotText, AcceptsTheLargestSnapshot)
{
    juce::MemoryBlock largest (StateXml::maxSlotSnapshotBytes, true);
    static_cast<char*> (largest.getData())[12345] = 7;
    juce::MemoryBlock decoded;
    EXPECT_TRUE (isValidBase64Snapshot (largest.toBase64Encoding(), decoded));
    EXPECT_EQ (decoded, largest);
}

namespace
{
// The bytes of a block, compared without the framework's operator==, which
// hands the C library null pointers for two empty blocks.
std::string bytesOf (const juce::MemoryBlock& block)
{
    // An empty block maps to an empty string without touching its data pointer, so two empty
    // blocks compare equal.
    return block.isEmpty() ? std::string() : std::string (static_cast<const char*> (block.getData()), block.getSize());
}
} // namespace

// Compares `decodeBlockText` with the framework's own base64 writer and reader. The next test
// shows that the second limit bounds the byte count and the third bounds the count's digits.
TEST (StateXmlBlockText, DecodesWhatTheFrameworkWritesAsItsReaderDoes)
{
    // A fixed seed makes every run use the same bytes, so a failing size can be reproduced.
    std::mt19937 random (20240611);
    const BlockTextLimits any { 0, 1000, 4 };

    // Every block written by the framework reads back whole.
    for (int size = 0; size <= 200; ++size)
    {
        juce::MemoryBlock block ((std::size_t) size);
        for (int i = 0; i < size; ++i)
            static_cast<unsigned char*> (block.getData())[i] = (unsigned char) random();
        juce::MemoryBlock decoded;
        EXPECT_TRUE (decodeBlockText (block.toBase64Encoding().toStdString(), any, decoded)) << size;
        EXPECT_EQ (bytesOf (decoded), bytesOf (block)) << size;
    }

    // Any characters of the alphabet in the right number, the unused bits of
    // the last one set too, decode as the framework's reader decodes them.
    const std::string alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    for (int size = 0; size <= 64; ++size)
    {
        auto text = std::to_string (size) + ".";
        // `(size * 8 + 5) / 6` is the number of six-bit characters needed to hold `size` bytes.
        // For example, 1 byte needs (8 + 5) / 6 = 2 characters, 12 bits with 4 unused, and 3 bytes
        // need 29 / 6 = 4.
        for (int i = 0; i < (size * 8 + 5) / 6; ++i)
            text += alphabet[random() % alphabet.size()];
        juce::MemoryBlock expected, decoded;
        // The framework's decoder is the reference. The random last character may set unused bits,
        // and both readers must ignore them the same way.
        ASSERT_TRUE (expected.fromBase64Encoding (text));
        EXPECT_TRUE (decodeBlockText (text, any, decoded)) << text;
        EXPECT_EQ (bytesOf (decoded), bytesOf (expected)) << text;
    }
}

// With limits of 0, 100 and 4, the rows show that a count of up to 100 bytes, written in at most
// four digits (leading zeros included), is accepted. White space is allowed only around the text,
// and the character count must match the count exactly.
TEST (StateXmlBlockText, TakesTheCountWithinItsOwnLimits)
{
    juce::MemoryBlock hundred (100, true);
    // The last byte is nonzero, so a decode that drops or zeroes the end cannot match.
    static_cast<char*> (hundred.getData())[99] = 5;
    const auto text = hundred.toBase64Encoding().toStdString();
    // `body` keeps the dot, so a count can be prefixed directly.
    const auto body = text.substr (text.find ('.'));
    const BlockTextLimits limits { 0, 100, 4 };

    struct Row { const char* what; std::string text; bool ok; };
    // In "count over the limit", 101 bytes need ceil(808 / 6) = 135 characters. The 134 characters
    // for 100 bytes plus one more give exactly that, so only the count limit refuses the text. "A
    // byte outside ASCII" swaps two characters for two UTF-8 bytes, keeping the length.
    const Row rows[] = {
        { "the largest", text, true },
        { "empty", "0.", true },
        { "white space around it", "\t\v\f\r\n " + text + "\r\n", true },
        { "count with leading zeros up to the digit limit", "0100" + body, true },
        { "count with more digits than the limit", "00100" + body, false },
        { "count over the limit", "101" + body + "A", false },
        { "a character too many", text + "A", false },
        { "a character too few", text.substr (0, text.size() - 1), false },
        { "a character outside the alphabet", text.substr (0, text.size() - 1) + "=", false },
        { "a byte outside ASCII", text.substr (0, text.size() - 2) + "\xc3\xa9", false },
        { "white space inside", text.substr (0, 10) + " " + text.substr (11), false },
        { "no count", body, false },
        { "no dot", "0", false },
        { "nothing", "", false },
    };

    for (const auto& row : rows)
    {
        // Prefilled so a refused text that writes to the block is caught.
        juce::MemoryBlock decoded ("keep", 4);
        EXPECT_EQ (decodeBlockText (row.text, limits, decoded), row.ok) << row.what;
        if (! row.ok)
        {
            EXPECT_EQ (decoded, juce::MemoryBlock ("keep", 4)) << row.what << ": a refused text leaves the block alone";
        }
    }

    juce::MemoryBlock decoded;
    ASSERT_TRUE (decodeBlockText (text, limits, decoded));
    EXPECT_EQ (decoded, hundred);
}

namespace
{
// A tree as one line: tag{name=value;...}[children] and "text" for text.
std::string shapeOf (const juce::XmlElement& element)
{
    // A text node is shown as its text in quotes, so the shape tells text apart from elements.
    if (element.isTextElement())
        return "\"" + element.getText().toStdString() + "\"";
    std::string shape = element.getTagName().toStdString();
    if (element.getNumAttributes() > 0)
    {
        shape += "{";
        for (int i = 0; i < element.getNumAttributes(); ++i)
            shape += (i > 0 ? ";" : "") + element.getAttributeName (i).toStdString() + "=" + element.getAttributeValue (i).toStdString();
        shape += "}";
    }
    if (element.getFirstChildElement() != nullptr)
    {
        shape += "[";
        bool first = true;
        for (auto* child : element.getChildIterator())
            shape += (std::exchange (first, false) ? "" : ",") + shapeOf (*child);
        shape += "]";
    }
    return shape;
}

std::string shapeRead (const std::string& text, StateXml::Document document, const StateXml::ReadingChecks& checks = {})
{
    const auto xml = parseStateText (text.data(), text.size(), document, checks);
    // A null result becomes `"<refused>"`, so a refusal compares like any other shape.
    return xml == nullptr ? "<refused>" : shapeOf (*xml);
}
} // namespace

// For each document kind, checks which elements, attributes and text survive a read. Presets keep
// no root attribute, while snapshots keep `cabUserBaseline`. User-cab elements keep `slot`,
// `selected` and `path`. Host states keep `isStateA`, the first of each slot and of `UI` in any
// case, and slot text. Repeats of a `PARAM` with an equal value are dropped. The snapshot-to-store
// kind keeps every element but only the attributes that are read. The refused rows show that
// unread attributes must still be well-formed.
TEST (StateXmlReadParts, KeepsOnlyWhatEachDocumentIsReadFor)
{
    using StateXml::Document;
    struct Row { const char* what; Document document; const char* text; const char* shape; };
    const Row rows[] = {
        { "a preset root keeps no attribute", Document::preset,
          "<tramloParams a=\"1\" cabUserBaseline=\"x\"><PARAM id=\"push\" b='2' value=\"1\"/></tramloParams>",
          "tramloParams[PARAM{id=push;value=1}]" },
        { "a snapshot root keeps its user-cab baseline, references resolved", Document::slotSnapshot,
          "<tramloParams isStateA=\"1\" cabUserBaseline = '&lt;a b=&quot;c&quot;/&gt;&#13;&#x0A;&amp;&apos;&#233;&#x1F600;' z=\"\"/>",
          "tramloParams{cabUserBaseline=<a b=\"c\"/>\r\n&'\xc3\xa9\xf0\x9f\x98\x80}" },
        { "user-cab elements keep what the user-cab state reads", Document::preset,
          "<tramloParams><user_cabs n=\"1\"><CAB slot=\"1\" selected=\"1\" name=\"a\"><IR path=\"/a.wav\" gain=\"2\"/></CAB>"
          "<CAB selected=\"0\" slot=\"2\"/></user_cabs></tramloParams>",
          "tramloParams[user_cabs[CAB{slot=1;selected=1}[IR{path=/a.wav}],CAB{selected=0;slot=2}]]" },
        { "prolog, comments, processing instructions and white space are read past", Document::preset,
          "\xef\xbb\xbf<?xml version=\"1.0\"?>\n<!-- <a b> <? -->\n<tramloParams >\r\n  <PARAM id=\"push\" value=\"1\"\n/><?pi x?>\n"
          "  <!-- c --></tramloParams>\n<!-- after --><?after x?>\n",
          "tramloParams[PARAM{id=push;value=1}]" },
        { "a host state keeps its own attributes and its first slots and UI", Document::hostState,
          "<tramloState isStateA=\"0\" pluginVersion=\"1.0.0\" j=\"1\"><STATE_A k=\"1\">12.ab</STATE_A>"
          "<state_b>0.</state_b><STATE_A>9.x</STATE_A><UI presetA=\"P\" dirtyA=\"1\" q=\"2\"><X/></UI><UI presetA=\"Q\"/></tramloState>",
          "tramloState{isStateA=0}[STATE_A[\"12.ab\"],state_b[\"0.\"],UI{presetA=P;dirtyA=1}]" },
        { "the first UI in any letter case", Document::hostState,
          "<tramloState><Ui presetA=\"first\"/><UI presetA=\"second\"/><ui presetA=\"third\"/></tramloState>",
          "tramloState[Ui{presetA=first}]" },
        { "a slot's text: CDATA, references and text around elements never read", Document::hostState,
          "<tramloState><STATE_A>\r\n 1<![CDATA[2.]]>&#97;<b c=\"d\">x</b>b<!-- c --> </STATE_A></tramloState>",
          "tramloState[STATE_A[\"\n 12.ab \"]]" },
        { "a PARAM repeated with the same value is left out", Document::slotSnapshot,
          "<tramloParams><PARAM id=\"push\" value=\"7\"/><PARAM id=\"size\" value=\"1\"/><PARAM value=\"7.0\" id=\"push\"/>"
          "<PARAM id=\"push\" value=\"+7\"> <!-- c --> </PARAM></tramloParams>",
          "tramloParams[PARAM{id=push;value=7},PARAM{id=size;value=1}]" },
        { "elements a host state never reads go with what is inside them", Document::hostState,
          "<tramloState><J a=\"1\"><K><L>text</L></K><M/></J><ui presetA=\"x\"/><STATE_A>1.<b c=\"d\">x</b>y</STATE_A></tramloState>",
          "tramloState[ui{presetA=x},STATE_A[\"1.y\"]]" },
        { "a snapshot to store keeps every element, with what is read from it", Document::snapshotToStore,
          "<tramloParams isStateA=\"1\" cabUserBaseline=\"b\"><PARAM id=\"volume\" value=\"abc\" j=\"1\">t<X k=\"2\"/></PARAM>"
          "<FOO id=\"1\"/><USER_CABS><IR path=\"/a.wav\"/><CAB slot=\"1\"><IR path=\"/b.wav\"/></CAB></USER_CABS></tramloParams>",
          "tramloParams{cabUserBaseline=b}[PARAM{id=volume;value=abc}[X],FOO,USER_CABS[IR,CAB{slot=1}[IR{path=/b.wav}]]]" },
    };
    for (const auto& row : rows)
        EXPECT_EQ (shapeRead (row.text, row.document), row.shape) << row.what;

    struct Refused { const char* what; Document document; const char* text; };
    const Refused refused[] = {
        { "an element the checks refuse", Document::preset, "<tramloParams><PARAM id=\"push\" value=\"1\"/><FOO/></tramloParams>" },
        { "an element inside a PARAM", Document::slotSnapshot, "<tramloParams><PARAM id=\"push\" value=\"1\"><x/></PARAM></tramloParams>" },
        { "an element inside an IR", Document::preset, "<tramloParams><USER_CABS><CAB><IR><X/></IR></CAB></USER_CABS></tramloParams>" },
        { "IR directly under USER_CABS", Document::preset, "<tramloParams><USER_CABS><IR/></USER_CABS></tramloParams>" },
        { "text under the root", Document::preset, "<tramloParams>hello<PARAM id=\"push\" value=\"1\"/></tramloParams>" },
        { "a reference to text under the root", Document::preset, "<tramloParams>&#65;</tramloParams>" },
        { "CDATA under the root, even empty", Document::slotSnapshot, "<tramloParams><![CDATA[]]></tramloParams>" },
        { "text in a PARAM", Document::preset, "<tramloParams><PARAM id=\"push\" value=\"1\">7</PARAM></tramloParams>" },
        { "a PARAM without its value", Document::preset, "<tramloParams><PARAM id=\"push\"/></tramloParams>" },
        { "a PARAM without its id", Document::preset, "<tramloParams><PARAM value=\"1\"/></tramloParams>" },
        { "a value that is not a number", Document::preset, "<tramloParams><PARAM id=\"push\" value=\"1,5\"/></tramloParams>" },
        { "an id repeated with another value", Document::slotSnapshot,
          "<tramloParams><PARAM id=\"push\" value=\"1\"/><PARAM id=\"push\" value=\"2\"/></tramloParams>" },
        { "a repeat holding text", Document::preset,
          "<tramloParams><PARAM id=\"push\" value=\"1\"/><PARAM id=\"push\" value=\"1\">1</PARAM></tramloParams>" },
        { "a repeat holding CDATA", Document::preset,
          "<tramloParams><PARAM id=\"push\" value=\"1\"/><PARAM id=\"push\" value=\"1\"><![CDATA[ ]]></PARAM></tramloParams>" },
        { "a repeat holding an element", Document::preset,
          "<tramloParams><PARAM id=\"push\" value=\"1\"/><PARAM id=\"push\" value=\"1\"><PARAM/></PARAM></tramloParams>" },
        { "a PARAM with two ids", Document::preset, "<tramloParams><PARAM id=\"push\" id=\"size\" value=\"1\"/></tramloParams>" },
        { "a repeated root attribute", Document::slotSnapshot, "<tramloParams cabUserBaseline=\"1\" cabUserBaseline=\"2\"/>" },
        { "a repeated attribute on a CAB", Document::preset,
          "<tramloParams><USER_CABS><CAB slot=\"1\" slot=\"2\" selected=\"0\"/></USER_CABS></tramloParams>" },
        { "a repeated attribute on an IR", Document::snapshotToStore,
          "<tramloParams><USER_CABS><CAB><IR path=\"/a.wav\" path=\"/b.wav\"/></CAB></USER_CABS></tramloParams>" },
        { "a repeated attribute on a host state's root", Document::hostState, "<tramloState isStateA=\"1\" isStateA=\"0\"/>" },
        { "a repeated attribute nothing reads", Document::hostState, "<tramloState><J a=\"1\" a=\"1\"/></tramloState>" },
        { "a bare ampersand in a value nothing reads", Document::preset, "<tramloParams j=\"a & b\"/>" },
        { "an entity nothing defines in a value nothing reads", Document::preset, "<tramloParams j=\"&one;\"/>" },
    };
    for (const auto& row : refused)
        EXPECT_EQ (shapeRead (row.text, row.document), "<refused>") << row.what;

    // With the accepted ids given, any other id refuses the document at once.
    const StateXml::KnownParameterIds known ({ "push", "mix" });
    EXPECT_NE (shapeRead ("<tramloParams><PARAM id=\"push\" value=\"1\"/><PARAM id=\"mix\" value=\"5\"/></tramloParams>",
                          Document::slotSnapshot, { &known }),
               "<refused>");
    // `u1` is not among the known ids, so the document is refused although nothing else in it
    // breaks a rule.
    EXPECT_EQ (shapeRead ("<tramloParams><PARAM id=\"push\" value=\"1\"/><PARAM id=\"u1\" value=\"5\"/></tramloParams>",
                          Document::slotSnapshot, { &known }),
               "<refused>");
}

// Matches the strict reader's attribute values with `juce::parseXML` for named, decimal and
// hexadecimal references, characters outside the Basic Multilingual Plane and quotes.
TEST (StateXmlReadParts, ParsedValuesMatchTheFrameworksReading)
{
    // What the framework's parser makes of a well-formed value, and what the
    // documents read here make of it, for every kind of reference.
    const char* values[] = {
        "plain", "", "&amp;&quot;&apos;&lt;&gt;", "a&#13;&#10;b&#9;c", "&#x41;&#x42;&#x00e9;&#233;", "&#x10FFFF;&#128512;&#xFFFD;",
        "&lt;IR path=&quot;x&quot;/&gt;", "'single' and &quot;double&quot;", "&#x3C;&#60;>",
    };
    for (const char* value : values)
    {
        // A value holding `'"'` is enclosed in single quotes, so the text stays well-formed for
        // both parsers.
        const std::string text = std::string ("<tramloParams cabUserBaseline=") + (std::strchr (value, '"') != nullptr ? "'" : "\"")
                                 + value + (std::strchr (value, '"') != nullptr ? "'" : "\"") + "/>";
        const auto framework = juce::parseXML (juce::String::fromUTF8 (text.data(), (int) text.size()));
        const auto ours = parseStateText (text.data(), text.size(), StateXml::Document::slotSnapshot);
        ASSERT_NE (framework, nullptr) << value;
        ASSERT_NE (ours, nullptr) << value;
        EXPECT_EQ (ours->getStringAttribute ("cabUserBaseline"), framework->getStringAttribute ("cabUserBaseline")) << value;
    }

    // XML reads a line break or tab written as itself in a value as a space
    // (the framework's writer always writes them as references).
    const std::string literal = "<tramloParams cabUserBaseline=\"a\r\nb\tc\nd\"/>";
    const auto ours = parseStateText (literal.data(), literal.size(), StateXml::Document::slotSnapshot);
    ASSERT_NE (ours, nullptr);
    // XML normalises `"\r\n"` to one line feed before turning white space in a value into spaces.
    // That is why `"a\r\nb"` gives a single space, not two.
    EXPECT_EQ (ours->getStringAttribute ("cabUserBaseline"), "a b c d");
}

// Each of the three junk-bearing elements carries 3000 unread attributes, which must all be gone
// after reading as a preset and as a slot snapshot.
TEST (StateXmlReadParts, ParsedDocumentsCarryNoUnreadAttribute)
{
    // The same junk on every element of a preset, parsed the way a preset
    // file and a snapshot are: the attributes never read are gone, the
    // values are there.
    std::string junk;
    for (int i = 0; i < 3000; ++i)
        junk += " j" + std::to_string (i) + "=\"x\"";
    const auto text = "<tramloParams" + junk + " cabUserBaseline=\"b\"><PARAM id=\"push\" value=\"42\"" + junk
                      + "/><USER_CABS" + junk + "><CAB slot=\"1\" selected=\"0\"" + junk + "/><CAB slot=\"2\" selected=\"0\"/>"
                      + "</USER_CABS></tramloParams>";

    for (const auto document : { StateXml::Document::preset, StateXml::Document::slotSnapshot })
    {
        const auto xml = parseStateText (text.data(), text.size(), document);
        ASSERT_NE (xml, nullptr);
        // Only the snapshot keeps `cabUserBaseline` on the root. The preset root keeps none.
        EXPECT_EQ (xml->getNumAttributes(), document == StateXml::Document::slotSnapshot ? 1 : 0);
        const auto* param = xml->getChildByName ("PARAM");
        ASSERT_NE (param, nullptr);
        EXPECT_EQ (param->getNumAttributes(), 2);
        EXPECT_EQ (param->getStringAttribute ("value"), "42");
        const auto* userCabs = xml->getChildByName ("USER_CABS");
        ASSERT_NE (userCabs, nullptr);
        EXPECT_EQ (userCabs->getNumAttributes(), 0);
        // The first `CAB` keeps just `slot` and `selected`.
        EXPECT_EQ (userCabs->getChildElement (0)->getNumAttributes(), 2);
    }
}

namespace
{
// What a document's reading tells of where it stopped: refused by a rule (it
// stopped at the element that broke it) or not well-formed (it read on to
// the bad byte at the end), or read.
std::string stoppedBy (const std::string& text, StateXml::Document document, const StateXml::ReadingChecks& checks)
{
    // The refusal reason tells whether reading stopped at an element the checks refused (`"rule"`)
    // or ran on to the invalid byte (`"end"`).
    XmlReader::Refusal refusal;
    const auto xml = parseStateText (text.data(), text.size(), document, checks, &refusal);
    using Reason = XmlReader::Refusal::Reason;
    // `"other"` catches a reason that is neither, such as depth or a document type, so a wrong
    // reason fails the comparison instead of passing silently.
    return xml != nullptr ? "read" : refusal.reason == Reason::brokenRule ? "rule" : refusal.reason == Reason::notWellFormed ? "end" : "other";
}

std::string repeated (const std::string& element, int count)
{
    // Concatenates `count` copies. A count of 0 or less gives an empty string.
    std::string text;
    for (int i = 0; i < count; ++i)
        text += element;
    return text;
}
} // namespace

// `ReadingChecks` pairs the known ids with a flag for the user-cab checks. Per the rows, the flag
// alone stops a read at an `IR` past `maxIrsPerCab` or at a third `CAB`. The ids alone stop it at
// an unknown id or a differently cased one. A second `USER_CABS` in a preset stops the read even
// with only the ids given.
TEST_F (StateXmlStoreTest, CountsAndIdsPastWhatTheChecksAcceptStopTheReaderAtOnce)
{
    // Each document ends in a bare ampersand, which is not XML: a reader that
    // goes on to the end refuses it there ("end"); one that stops as a count
    // passes what the checks after reading accept, or at an id they do not
    // know, refuses it by rule before it gets there ("rule"), having kept no
    // more than they accept.
    using StateXml::Document;
    const auto known = StateXml::KnownParameterIds::of (host.apvts, legacyIds());
    // The names tell which checks each set carries: both, ids only, user cabs only, or neither.
    const StateXml::ReadingChecks roads { &known, true }, idsOnly { &known, false }, userCabsOnly { nullptr, true }, none {};
    const std::string bad = "&";
    // Each body is followed by the bare `'&'` inside the root, so a reader that does not stop
    // early refuses at the end.
    const auto tree = [&] (const std::string& body) { return "<tramloParams>" + body + bad + "</tramloParams>"; };
    const auto cab = [] (const std::string& irs) { return "<CAB slot=\"1\" selected=\"0\">" + irs + "</CAB>"; };
    // Builds one `CAB` holding `count` `IR`s, so `count` must be at least 1.
    const auto irs = [&] (int count) { return "<USER_CABS>" + cab (repeated ("<IR/>", count - 1) + "<IR/>") + "</USER_CABS>"; };
    // `cabs (0)` would give an empty `USER_CABS`. The rows use 2, the most accepted, and 3.
    const auto cabs = [&] (int count) { return "<USER_CABS>" + repeated (cab ({}), count) + "</USER_CABS>"; };

    struct Row { const char* what; Document document; StateXml::ReadingChecks checks; std::string text; const char* stops; };
    const Row rows[] = {
        { "a CAB's IRs up to the limit", Document::preset, roads, tree (irs (maxIrsPerCab)), "end" },
        { "one IR past the limit", Document::preset, roads, tree (irs (maxIrsPerCab + 1)), "rule" },
        { "one IR past the limit, in a snapshot", Document::slotSnapshot, roads, tree (irs (maxIrsPerCab + 1)), "rule" },
        { "one IR past the limit, in a snapshot to store", Document::snapshotToStore, userCabsOnly, tree (irs (maxIrsPerCab + 1)), "rule" },
        { "one IR past the limit, no user-cab check to follow", Document::preset, idsOnly, tree (irs (maxIrsPerCab + 1)), "end" },
        { "one IR past the limit, a snapshot to store kept whole", Document::snapshotToStore, none, tree (irs (maxIrsPerCab + 1)), "end" },
        { "two CABs", Document::preset, roads, tree (cabs (2)), "end" },
        { "a third CAB", Document::preset, roads, tree (cabs (3)), "rule" },
        { "a third CAB, in a snapshot to store", Document::snapshotToStore, userCabsOnly, tree (cabs (3)), "rule" },
        { "a second USER_CABS", Document::preset, idsOnly, tree ("<USER_CABS/><user_cabs/>"), "rule" },
        { "a second USER_CABS, in a snapshot to store", Document::snapshotToStore, userCabsOnly, tree ("<USER_CABS/><USER_CABS/>"), "rule" },
        { "known ids, each repeated", Document::preset, roads,
          tree (repeated ("<PARAM id=\"push\" value=\"1\"/><PARAM id=\"inputGain\" value=\"2\"/>", 100)), "end" },
        { "an id no parameter has", Document::preset, roads, tree ("<PARAM id=\"push\" value=\"1\"/><PARAM id=\"pushh\" value=\"1\"/>"), "rule" },
        { "an id in other letter case", Document::slotSnapshot, roads, tree ("<PARAM id=\"Push\" value=\"1\"/>"), "rule" },
        { "ids whose hashes are alike, none known", Document::preset, roads,
          tree ("<PARAM id=\"b\xc2\xa1\" value=\"1\"/><PARAM id=\"a\xc4\x86\" value=\"1\"/>"), "rule" },
    };
    for (const auto& row : rows)
        EXPECT_EQ (stoppedBy (row.text, row.document, row.checks), row.stops) << row.what;
}

// A decimal reference to a character XML cannot carry reads as a space. This applies to C0
// controls other than tab, line feed and carriage return, and to U+FFFE and U+FFFF. Hexadecimal,
// leading-zero, zero and surrogate references are still refused, as is the same reference in a
// UTF-16 document. Only references in values and text count, not those in comments, processing
// instructions or escaped text.
TEST (StateXmlReading, EarlierBuildsReferencesToCharactersXmlCannotCarryReadAsSpaces)
{
    // Earlier builds wrote such a character in a user-IR path or a preset id
    // as a decimal reference, the way the framework's writer writes it.
    const auto writtenByTheFramework = [] (const juce::String& value)
    {
        juce::XmlElement root ("tramloParams");
        root.setAttribute ("cabUserBaseline", value);
        return root.toString (juce::XmlElement::TextFormat().singleLine()).toStdString();
    };
    // The framework's writer writes `\x01` as `"&#1;"`, which is the form the reader must take.
    EXPECT_NE (writtenByTheFramework ("a\x01" "b").find ("a&#1;b"), std::string::npos);

    struct Row { const char* what; std::string text; const char* value; };
    const Row rows[] = {
        { "the framework's writing of a control character", writtenByTheFramework ("/irs/a\x01" "b.wav"), "/irs/a b.wav" },
        { "every control character it wrote", writtenByTheFramework ("\x01\x08\x0b\x0c\x0e\x1f" "x"), "      x" },
        { "U+FFFE and U+FFFF", writtenByTheFramework (juce::String::charToString (0xfffe) + juce::String::charToString (0xffff)), "  " },
        { "in a document holding the reference also as literal text",
          "<!-- &#1; --><tramloParams cabUserBaseline=\"&#2;x&amp;#3;\"><?pi &#4;?></tramloParams>", " x&#3;" },
        { "tab, line feed and carriage return stay as they are", "<tramloParams cabUserBaseline=\"&#9;&#1;&#10;&#13;\"/>", "\t \n\r" },
        { "a hexadecimal reference was never written", "<tramloParams cabUserBaseline=\"&#1;&#x1;\"/>", nullptr },
        { "nor one with a leading zero", "<tramloParams cabUserBaseline=\"&#1;&#02;\"/>", nullptr },
        { "nor one to character 0", "<tramloParams cabUserBaseline=\"&#1;&#0;\"/>", nullptr },
        { "nor one to a surrogate", "<tramloParams cabUserBaseline=\"&#1;&#56320;\"/>", nullptr },
        { "a reference in UTF-16", std::string ("<\0r\0 \0a\0=\0\"\0&\0#\0001\0;\0\"\0/\0>\0", 26), nullptr },
    };
    for (const auto& row : rows)
    {
        const auto xml = parseStateText (row.text.data(), row.text.size(), StateXml::Document::slotSnapshot);
        if (row.value == nullptr)
        {
            EXPECT_EQ (xml, nullptr) << row.what;
            continue;
        }
        ASSERT_NE (xml, nullptr) << row.what;
        EXPECT_EQ (xml->getStringAttribute ("cabUserBaseline"), juce::String::fromUTF8 (row.value)) << row.what;
    }

    // Text and attributes alike, and a refusal further on is told where it
    // is in the document as it was written.
    KeepAllRules rules;
    // Each refused text is paired with one where every reference is replaced by the same number of
    // `'x'` characters. Equal line, column and message show that positions count the text as
    // written, not as expanded.
    const std::pair<std::string, std::string> refused[] = {
        { "<r a=\"&#1;\">&#27;<b c=\"&#31;&#65535;\"/>x & y</r>", "<r a=\"xxxx\">xxxxx<b c=\"xxxxxxxxxxxxx\"/>x & y</r>" },
        // Only the references on the refused line before where it was refused
        // moved it.
        { "<r a=\"&#1;\">&#27;\n<b c=\"&#31;\"/>&#2;\r\nx &#3;&#4; & y &#5;</r>",
          "<r a=\"xxxx\">xxxxx\n<b c=\"xxxxx\"/>xxxx\r\nx xxxxxxxx & y xxxx</r>" },
    };
    for (const auto& [text, sameColumns] : refused)
    {
        SCOPED_TRACE (text);
        XmlReader::Refusal refusal;
        EXPECT_EQ (XmlReader::read (text.data(), text.size(), rules, &refusal), nullptr);
        XmlReader::Refusal plain;
        EXPECT_EQ (XmlReader::read (sameColumns.data(), sameColumns.size(), rules, &plain), nullptr);
        EXPECT_EQ (refusal.reason, XmlReader::Refusal::Reason::notWellFormed);
        EXPECT_EQ (refusal.line, plain.line);
        EXPECT_EQ (refusal.column, plain.column);
        EXPECT_EQ (refusal.message, plain.message);
    }

    // In element text, `"&#1;"` also reads as a space, and the empty element `c` adds no text.
    const std::string content = "<r>a&#1;b<c/></r>";
    const auto read = XmlReader::read (content.data(), content.size(), rules);
    ASSERT_NE (read, nullptr);
    EXPECT_EQ (read->getAllSubText(), "a b");
}

// Reading such a document again costs about what reading it once does: the
// most heap memory the reader holds at once for an attribute of 3 MB of
// "&#1;" (read twice) stays within twice what it holds for the same size of
// "&#32;" (read once).
TEST (StateXmlReading, EarlierBuildsReferencesAreReadAgainInLittleMoreMemory)
{
    // The counting needs the tests' own `malloc`, and without it there is nothing to measure.
    if (! testing_support::AllocationTrap::seesMalloc())
        GTEST_SKIP() << "the parser's memory is counted only where the tests own malloc";

    const auto document = [] (const std::string& reference) {
        std::string text = "<r a=\"";
        // Adds whole references while the closing `"\"/>"` still fits. The padding then brings the
        // text to exactly 3,000,000 bytes, so both documents are the same size.
        while (text.size() + reference.size() + 3 <= 3000000)
            text += reference;
        text.append (3000000 - 3 - text.size(), ' ');
        return text + "\"/>";
    };
    const auto peakOfRead = [] (const std::string& text) {
        KeepAllRules rules;
        // The trap counts heap use only while it lives, so the peak covers just this one read.
        testing_support::AllocationTrap trap;
        EXPECT_NE (XmlReader::read (text.data(), text.size(), rules), nullptr);
        return trap.peakBytes();
    };
    const auto plain = peakOfRead (document ("&#32;"));
    const auto again = peakOfRead (document ("&#1;"));
    // The peak includes the parser's copy of the 3,000,000-byte input, which shows the trap is
    // counting.
    EXPECT_GT (plain, 3000000u) << "the parser's own copy of the document is counted";
    // The limit of twice the plain peak allows a second pass over the control-character references
    // without letting it grow with the document.
    EXPECT_LE (again, 2 * plain);
}
