// A corpus of well-formed presets, slot snapshots and host states, made by a
// seeded generator the way people and programs write XML (both quote kinds,
// white space and CRLF between attributes and elements, every kind of
// reference, comments, CDATA, odd paths, names in other letter case, junk the
// plug-in never reads, and some documents the checks refuse), then the
// documents the plug-in writes from the states they leave, and the factory
// presets. Each is applied the way it reaches the plug-in, and what it
// leaves is digested: every parameter, the slots' bookkeeping, the user-cab
// state, and what the other slot holds once switched to.
//
// The digests in data/state-corpus.digests were recorded from the plug-in's
// reading before the XML reader was replaced; every document must leave the
// same state now. The one change since: the documents that name CAB or IR in
// other letter case (64 of them), refused while those two names alone were
// compared exactly, were recorded again when they came to be read in any
// case like every other name (with the exact comparison put back, every
// digest matches as before). TRAMLO_STATE_CORPUS_RECORD=<file> writes the digests of the
// build under test to that file instead of comparing.
#include "content/PresetManager.h"
#include "content/UserCabLibraries.h"
#include "engine/ParameterLayout.h"
#include "engine/PluginProcessor.h"

#include "ProcessorTestSupport.h"
#include "tests/common/WrappedXml.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace testing_support;

namespace
{
// Deterministic generator behind every random choice in the corpus. Its only state is the 64-bit
// counter seeded by the test, and each call to next, below, chance or pick advances it. Documents
// and slot choices all come from this one sequence, so adding, removing or reordering a single
// draw anywhere changes every later document and every later digest.
struct Random
{
    std::uint64_t state;

    std::uint64_t next()
    {
        // The stored state moves by a fixed step on each call. Only the returned copy is scrambled
        // by the xor-shift and multiply rounds, so the state itself stays a plain counter.
        auto z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // Reduces one 64-bit draw modulo n, giving 0 to n-1. n must be at least 1, since zero would
    // divide by zero.
    int below (int n) { return (int) (next() % (std::uint64_t) n); }
    // Uses one draw per call. below (100) yields 0 to 99, so chance (30) is true for the 30
    // outcomes 0 to 29, chance (0) is never true and chance (100) always is.
    bool chance (int percent) { return below (100) < percent; }
    template <typename T>
    const T& pick (const std::vector<T>& items) { return items[(size_t) below ((int) items.size())]; }
};

struct Attribute
{
    std::string name, value;
};

// The tree the Writer turns into XML. A node may hold both text and children; an element with
// neither is written in one of the empty forms.
struct Node
{
    std::string tag;
    std::vector<Attribute> attributes;
    std::vector<Node> children;
    std::string text;           // written before the children
    bool textAsCdata = false;   // part of it in a CDATA section
};

// Writes a value inside the given quote with a random choice of references.
std::string escaped (const std::string& value, char quote, Random& r, bool inText = false)
{
    std::string out;
    for (size_t i = 0; i < value.size(); ++i)
    {
        const auto c = (unsigned char) value[i];
        // Writes the code as a decimal, upper-case hex or lower-case hex character reference,
        // using one or two draws. For '<' (60) the forms are "&#60;", "&#x3C;" or "&#x3c;".
        const auto numeric = [&] (unsigned code) {
            char buffer[16];
            std::snprintf (buffer, sizeof buffer, r.chance (50) ? "&#%u;" : (r.chance (50) ? "&#x%X;" : "&#x%x;"), code);
            return std::string (buffer);
        };
        // A raw '&' or '<' would start markup, so both always become a reference. '>' may stay raw
        // half the time.
        if (c == '&')
            out += r.chance (70) ? "&amp;" : numeric (c);
        else if (c == '<')
            out += r.chance (70) ? "&lt;" : numeric (c);
        else if (c == '>')
            out += r.chance (50) ? ">" : (r.chance (50) ? "&gt;" : numeric (c));
        else if (c == '"' && (quote == '"' || r.chance (30)))
            out += r.chance (70) ? "&quot;" : numeric (c);
        else if (c == '\'' && (quote == '\'' || r.chance (30)))
            out += r.chance (70) ? "&apos;" : numeric (c);
        else if (c == '\t' || c == '\n' || c == '\r')
            out += inText && c != '\r' && r.chance (50) ? std::string (1, (char) c) : numeric (c);
        else if (c >= 0x80 && (c & 0xe0) == 0xc0 && i + 1 < value.size() && r.chance (30))
        {
            out += numeric (((c & 0x1fu) << 6) | ((unsigned char) value[i + 1] & 0x3fu));
            ++i;
        }
        else if (c < 0x80 && std::isalnum (c) && r.chance (3))
            out += numeric (c);
        else
            out += (char) c;
    }
    return out;
}

// Holds a reference to the shared generator, so what it writes depends on every earlier draw.
// document clears out and element appends to it; document returns a copy, and the next call
// overwrites out.
struct Writer
{
    Random& r;
    std::string out;

    std::string lineEnd() { return r.chance (40) ? "\r\n" : "\n"; }

    std::string gap()
    {
        // The single space is listed three times, so it comes up 3 times in 7.
        static const std::vector<std::string> gaps { " ", " ", " ", "  ", "\t", "\r\n    ", "\n " };
        return r.pick (gaps);
    }

    std::string comment()
    {
        // No text contains a double hyphen, which an XML comment may not hold. Markup characters
        // and "]]>" may appear raw inside a comment. The empty text gives "<!---->".
        static const std::vector<std::string> texts { " c ", " <a> </b> & > ", "", " - ", " written by hand ", "]]>" };
        return "<!--" + r.pick (texts) + "-->";
    }

    // Writes one element recursively: attributes with a random quote kind and spacing around '=',
    // then either an empty form or the text followed by each child on its own indented line, then
    // the closing tag. indent is the element's own column; children go two spaces further in.
    void element (const Node& node, int indent)
    {
        out += "<" + node.tag;
        for (const auto& attribute : node.attributes)
        {
            const char quote = r.chance (70) ? '"' : '\'';
            out += gap() + attribute.name;
            // XML allows white space, including a tab and CRLF, on both sides of '='.
            out += r.chance (85) ? "=" : (r.chance (50) ? " = " : "\t=\r\n ");
            out += quote + escaped (attribute.value, quote, r) + quote;
        }
        if (r.chance (10))
            out += gap();

        // below (10) picks the form. Values 0 to 6 write "/>", 7 and 8 an explicit start and end
        // tag pair, and 9 a pair around a comment, which a reader must skip to see the element as
        // empty.
        if (node.children.empty() && node.text.empty())
        {
            const int form = r.below (10);
            out += form < 7 ? "/>" : form < 9 ? "></" + node.tag + ">" : ">" + comment() + "</" + node.tag + ">";
            return;
        }

        out += ">";
        if (! node.text.empty())
        {
            if (node.textAsCdata)
            {
                // The cut falls anywhere from 0 to the text's length. The part before it is
                // escaped and the rest goes raw into a CDATA section. For " " a cut of 0 gives
                // "<![CDATA[ ]]>", and a cut of 1 gives " <![CDATA[]]>".
                const auto cut = (size_t) r.below ((int) node.text.size() + 1);
                out += escaped (node.text.substr (0, cut), 0, r, true) + "<![CDATA[" + node.text.substr (cut) + "]]>";
            }
            else
            {
                out += escaped (node.text, 0, r, true);
            }
        }
        for (const auto& child : node.children)
        {
            // The line end and indentation between siblings are white space the reader must pass
            // over. Eight percent of children are also preceded by a comment line.
            out += lineEnd();
            out += std::string ((size_t) indent + 2, ' ');
            if (r.chance (8))
                out += comment(), out += lineEnd();
            element (child, indent + 2);
        }
        // The closing tag goes on a fresh line at the element's own indent only when it has
        // children; a text-only element closes on the same line.
        if (! node.children.empty())
            out += lineEnd(), out += std::string ((size_t) indent, ' ');
        out += "</" + node.tag + ">";
    }

    // Draws are always made in this order, but how many a document uses depends on the branches
    // taken. The declaration appears in 60 percent of documents, and 80 percent of those use the
    // double-quoted form with an encoding.
    std::string document (const Node& root)
    {
        out.clear();
        if (r.chance (60))
            out += r.chance (80) ? "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" : "<?xml version='1.0'?>", out += lineEnd();
        if (r.chance (15))
            out += lineEnd();
        if (r.chance (10))
            out += "<?editor name=\"x\"?>", out += lineEnd();
        if (r.chance (10))
            out += comment(), out += lineEnd();
        element (root, 0);
        if (r.chance (70))
            out += lineEnd();
        if (r.chance (10))
            out += comment(), out += lineEnd();
        return out;
    }
};

std::string number (Random& r)
{
    // Every draw in its own statement: the order in which a call's arguments
    // are worked out differs between compilers.
    char buffer[64];
    const bool negative = r.chance (30);
    const int form = r.below (8);
    const int a = r.below (100), b = r.below (9999), c = r.below (5);
    const bool lowerExponent = r.chance (50);
    // Eight spellings. 0: an even integer from 0 to 198. 1: a fraction padded to 1 + c digits, so
    // a = 3, c = 2, b = 4 gives "3.005". 2: a leading dot, ".1" to ".1000". 3: a trailing dot,
    // "1." to "30.". 4: an "e" or "E+" exponent, so a = 3, b = 17, c = 2 gives "4.17E+2". 5: a
    // negative exponent such as "7e-3". 6: a long fraction of 100. Default: an integer from 1000
    // to 30994.
    switch (form)
    {
        case 0: std::snprintf (buffer, sizeof buffer, "%d", 2 * a); break;
        case 1: std::snprintf (buffer, sizeof buffer, "%d.%0*d", a, 1 + c, b + 1); break;
        case 2: std::snprintf (buffer, sizeof buffer, ".%d", 1 + b / 10); break;
        case 3: std::snprintf (buffer, sizeof buffer, "%d.", 1 + a % 30); break;
        case 4: std::snprintf (buffer, sizeof buffer, "%d.%d%s%d", 1 + a % 9, b % 99, lowerExponent ? "e" : "E+", c % 3); break;
        case 5: std::snprintf (buffer, sizeof buffer, "%de-%d", 1 + a % 99, 1 + c); break;
        // Only this form draws once more, which shifts every later draw by one.
        case 6: std::snprintf (buffer, sizeof buffer, "%.17g", (double) r.next() / 1.8446744073709552e19 * 100.0); break;
        default: std::snprintf (buffer, sizeof buffer, "%d", 1000 + b * 3); break;
    }
    std::string text = buffer;
    // A minus goes only on text with a nonzero digit, so no "-0" is written. The chance of a '+'
    // is drawn only when no minus was added.
    if (negative && text.find_first_of ("123456789") != std::string::npos)
        text = "-" + text;
    else if (r.chance (5))
        text = "+" + text;
    // Five percent get a leading space and a trailing tab, which the reader has to trim.
    if (r.chance (5))
        text = " " + text + "\t";
    return text;
}

// Concatenates pieces that a writer must escape or a reader must carry through unchanged: quotes,
// markup characters, tab, newline, CRLF, "]]>", "--", non-ASCII bytes, a backslash and an already
// escaped "&amp;".
std::string oddText (Random& r, int pieces)
{
    static const std::vector<std::string> parts {
        "a b", "K\xc3\xb6ln", "\xf0\x9f\x8e\xb8", "q\"uote", "ap'os", "amp&", "lt<", "gt>", "tab\t", "nl\n", "cr\r\n", "semi;",
        "hash#", "]]>", "--", "50%", "back\\slash", "&amp;", "\xe2\x80\x94", "x", "IR", "\xc3\xa9t\xc3\xa9",
    };
    std::string text;
    for (int i = 0; i < pieces; ++i)
        text += r.pick (parts);
    return text;
}

std::string irPath (Random& r)
{
    static const std::vector<std::string> roots { "/home/u/IRs/", "C:\\IRs\\", "\\\\server\\share\\", "D:/cabs/", "/" };
    static const std::vector<std::string> extensions { ".wav", ".WAV", ".aif", ".aiff", ".AiFf", ".wav", ".flac" };
    // The long path is "/" plus 2043 to 2045 letters plus ".wav", so it is 2048, 2049 or 2050
    // characters in all.
    if (r.chance (2))
        return "/" + std::string (2043 + (size_t) r.below (3), 'p') + ".wav";  // around the 2048-character limit
    if (r.chance (2))
        return "relative/x.wav";
    auto path = r.pick (roots);
    path += oddText (r, 1 + r.below (3));
    // ".wav" appears twice in the list, so it is chosen 2 times in 7.
    return path + r.pick (extensions);
}

// Builds the id list once, in the order of ParamIds::all. Callers that shuffle it take a copy, so
// the cached order never changes.
const std::vector<std::string>& parameterIds()
{
    static const std::vector<std::string> ids = []
    {
        std::vector<std::string> all;
        for (const char* id : ParamIds::all)
            all.push_back (id);
        return all;
    }();
    return ids;
}

// Leaves 92 percent of tags as given. Otherwise every character is drawn upper or lower case
// independently, so "USER_CABS" may become "uSer_CabS", and the underscore uses a draw too.
std::string tagVariant (Random& r, const std::string& tag)
{
    if (! r.chance (8))
        return tag;
    std::string variant = tag;
    for (auto& c : variant)
        c = (char) (r.chance (50) ? std::tolower ((unsigned char) c) : std::toupper ((unsigned char) c));
    return variant;
}

Node userCabs (Random& r)
{
    Node node { tagVariant (r, "USER_CABS"), {}, {}, {}, false };
    // Ninety percent of elements get exactly two cabs; the rest get zero to three.
    const int cabs = r.chance (90) ? 2 : r.below (4);
    const bool swap = r.chance (30);
    for (int i = 0; i < cabs; ++i)
    {
        Node cab { r.chance (97) ? "CAB" : "cab", {}, {}, {}, false };
        const int irs = r.below (4);
        // selected counts from 1. It is 0 with no IRs, otherwise 1 to irs, and 3 percent of the
        // time irs + 1: with 2 IRs that reads 3.
        int selected = irs == 0 ? 0 : 1 + r.below (irs);
        if (r.chance (3))
            selected = irs + 1;
        // Without swap, cabs 0, 1 and 2 get slots 1, 2 and 1. With swap they get 2, 1 and 0, since
        // C++ keeps the sign of a negative remainder: (1 - 2) % 2 is -1.
        cab.attributes.push_back ({ "slot", std::to_string ((swap ? 1 - i : i) % 2 + 1) });
        cab.attributes.push_back ({ "selected", std::to_string (selected) });
        if (r.chance (10))
            std::swap (cab.attributes[0], cab.attributes[1]);
        if (r.chance (10))
            cab.attributes.push_back ({ "name", oddText (r, 1) });
        for (int j = 0; j < irs; ++j)
        {
            Node ir { r.chance (97) ? "IR" : "ir", { { "path", irPath (r) } }, {}, {}, false };
            if (r.chance (10))
                ir.attributes.push_back ({ "gain", number (r) });
            cab.children.push_back (ir);
        }
        if (r.chance (5))
            cab.text = r.chance (50) ? " \r\n " : "x";
        node.children.push_back (cab);
    }
    if (r.chance (5))
        node.text = "\n";
    return node;
}

// A parameter tree: a preset (snapshot = false) or a slot snapshot.
Node parameterTree (Random& r, bool snapshot)
{
    Node root { tagVariant (r, "tramloParams"), {}, {}, {}, false };
    // Snapshots carry cabUserBaseline 70 percent of the time, presets 10 percent. The value is
    // either odd text or a whole XML document, which escaped turns partly into references.
    if (r.chance (snapshot ? 70 : 10))
        root.attributes.push_back ({ "cabUserBaseline", r.chance (50) ? oddText (r, 3) : "<?xml version=\"1.0\"?>\r\n<USER_CABS/>\r\n" });
    if (r.chance (15))
        root.attributes.push_back ({ "isStateA", r.chance (50) ? "1" : "0" });
    // The junk attribute goes first, so a reader cannot rely on the first attribute being one it
    // knows.
    if (r.chance (15))
        root.attributes.insert (root.attributes.begin(), { "junk", oddText (r, 2) });

    // Fisher-Yates shuffle of the copy: each position from the last down to the second swaps with
    // one drawn at or before it. The first count ids then form a random subset in random order.
    auto ids = parameterIds();
    for (size_t i = ids.size(); i > 1; --i)
        std::swap (ids[i - 1], ids[(size_t) r.below ((int) i)]);
    // Twenty percent of trees name every parameter; the rest name 0 to all of them, so empty trees
    // occur.
    const int count = r.chance (20) ? (int) ids.size() : r.below ((int) ids.size() + 1);
    std::vector<std::pair<std::string, std::string>> params;
    for (int i = 0; i < count; ++i)
        params.push_back ({ ids[(size_t) i], number (r) });
    // An extra PARAM under one of two fixed ids, appended whether or not that id was already
    // drawn.
    if (r.chance (10))
        params.push_back ({ r.chance (50) ? "mix" : "inputGain", number (r) });
    if (! params.empty() && r.chance (10))
        params.push_back (params[(size_t) r.below ((int) params.size())]);  // the same id and value again

    for (const auto& [id, value] : params)
    {
        Node param { r.chance (95) ? "PARAM" : "param", {}, {}, {}, false };
        param.attributes.push_back ({ "id", id });
        param.attributes.push_back ({ "value", value });
        // id and value swap places 20 percent of the time, so a reader must find attributes by
        // name.
        if (r.chance (20))
            std::swap (param.attributes[0], param.attributes[1]);
        if (r.chance (8))
            param.attributes.push_back ({ "unit", oddText (r, 1) });
        root.children.push_back (param);
    }
    // The USER_CABS element can land anywhere, from before the first PARAM to after the last.
    if (r.chance (40))
    {
        const auto place = r.below ((int) root.children.size() + 1);
        root.children.insert (root.children.begin() + place, userCabs (r));
    }
    if (r.chance (3))
        root.children.push_back (userCabs (r));

    // What the checks refuse, now and then.
    switch (r.below (40))
    {
        case 0: root.text = "text"; break;
        case 1: root.text = " "; root.textAsCdata = true; break;
        case 2: root.children.push_back ({ "STATE", {}, {}, {}, false }); break;
        case 3: root.children.push_back ({ "PARAM", { { "id", "push" } }, {}, {}, false }); break;
        case 4: root.children.push_back ({ "PARAM", { { "id", "volume" }, { "value", "1" } }, {}, {}, false }); break;
        case 5: root.children.push_back ({ "PARAM", { { "id", "push" }, { "value", "1,5" } }, {}, {}, false }); break;
        case 6: root.children.push_back ({ "PARAM", { { "id", "size" }, { "value", "1" } }, {}, "7", false }); break;
        default: break;
    }
    return root;
}

std::string baselineText (Random& r)
{
    // Eighty percent of lists have 30 entries; the rest have 31 or 29. Each entry is a multiple of
    // 0.000001 from 0 to 1 with nine decimals, such as "0.250000000". One percent of entries are
    // the letter x instead.
    const int count = r.chance (80) ? 30 : (r.chance (50) ? 31 : 29);
    std::string text;
    for (int i = 0; i < count; ++i)
    {
        char buffer[32];
        std::snprintf (buffer, sizeof buffer, "%.9f", (double) r.below (1000001) / 1000000.0);
        text += (i > 0 ? "," : "") + std::string (r.chance (1) ? "x" : buffer);
    }
    return text;
}

std::string hostState (Random& r, Writer& writer)
{
    Node root { r.chance (92) ? "tramloState" : "TRAMLOSTATE", {}, {}, {}, false };
    // The six flag values mix digits, words, a leading space and an empty string.
    const auto flag = [&r] { static const std::vector<std::string> f { "1", "0", "true", "no", " yes", "" }; return r.pick (f); };
    if (r.chance (90))
        root.attributes.push_back ({ "isStateA", flag() });
    if (r.chance (80))
        root.attributes.push_back ({ "uiShortcutsEnabled", r.chance (70) ? flag() : "7x" });
    if (r.chance (80))
        root.attributes.push_back ({ "globalBypassOn", flag() });
    if (r.chance (70))
        root.attributes.push_back ({ "pluginVersion", "1.0.0" });

    for (const char* slot : { "STATE_A", "STATE_B" })
    {
        if (r.chance (5))
            continue;
        Node state { r.chance (90) ? slot : (std::string (slot) == "STATE_A" ? "state_a" : "State_B"), {}, {}, {}, false };
        if (r.chance (10))
            state.text = "0.";
        else
        {
            // The snapshot comes from the same writer and generator, so its draws sit between the
            // host state's own. It is wrapped by wrapXmlText and then base64 encoded.
            const auto snapshotText = writer.document (parameterTree (r, true));
            state.text = wrapXmlText (snapshotText).toBase64Encoding().toStdString();
            if (r.chance (3))
                state.text.pop_back();
        }
        state.textAsCdata = r.chance (15);
        if (r.chance (15))
            state.text = (r.chance (50) ? "\r\n  " : " ") + state.text + "\n";
        root.children.push_back (state);
    }
    if (r.chance (85))
    {
        Node ui { "UI", {}, {}, {}, false };
        for (const char* letter : { "A", "B" })
        {
            // One id serves both the presetXPath and presetX attributes of a letter, so they agree
            // when both are present. Thirty percent name the factory default.
            const auto id = r.chance (30) ? std::string ("Factory/Default") : "User/" + oddText (r, 2);
            if (r.chance (80))
                ui.attributes.push_back ({ std::string ("preset") + letter + "Path", id });
            if (r.chance (60))
                ui.attributes.push_back ({ std::string ("preset") + letter, id });
            if (r.chance (80))
                ui.attributes.push_back ({ std::string ("dirty") + letter, flag() });
            if (r.chance (80))
                ui.attributes.push_back ({ std::string ("hasBaseline") + letter, flag() });
            if (r.chance (80))
                ui.attributes.push_back ({ std::string ("baseline") + letter + "01", baselineText (r) });
        }
        if (r.chance (10))
            ui.children.push_back ({ "X", { { "y", "1" } }, {}, {}, false });
        // UI can land before, between or after the slot elements. JUNK below is placed the same
        // way.
        root.children.insert (root.children.begin() + r.below ((int) root.children.size() + 1), ui);
    }
    if (r.chance (10))
    {
        const auto place = r.below ((int) root.children.size() + 1);
        root.children.insert (root.children.begin() + place,
                              Node { "JUNK", { { "a", oddText (r, 2) } }, { Node { "X", {}, {}, "t", false } }, {}, false });
    }
    return writer.document (root);
}

// Everything a document can leave behind in the plug-in.
std::string fingerprint (TramloAudioProcessor& p)
{
    std::string text;
    char buffer[64];
    for (auto* parameter : p.getParameters())
    {
        const float value = parameter->getValue();
        std::uint32_t bits;
        // Copies the float's four bytes into an integer to print its exact bit pattern; 0.5f
        // prints as 3f000000.
        std::memcpy (&bits, &value, 4);
        std::snprintf (buffer, sizeof buffer, "%08" PRIx32 ",", bits);
        text += buffer;
    }
    text += p.isStateAActive() ? "|A|" : "|B|";
    for (int slot = 0; slot < 2; ++slot)
    {
        text += p.getSlotPresetId (slot).toStdString() + (p.isSlotDirty (slot) ? "|dirty|" : "|clean|")
                + (p.slotHasBaselineSet (slot) ? "base|" : "none|");
        std::vector<float> baseline;
        p.getSlotBaseline (slot, baseline);
        for (const auto value : baseline)
        {
            // %a prints exact hexadecimal floating point, with no decimal rounding.
            std::snprintf (buffer, sizeof buffer, "%a,", (double) value);
            text += buffer;
        }
    }
    text += "|" + std::to_string (p.getUiShortcutState()) + "|" + p.getUserCabLibraries().getStateXml().toStdString();
    return text;
}

// The state now, then the other slot's once switched to, then back.
std::string digestOf (TramloAudioProcessor& p, const std::string& outcome)
{
    // The outcome comes first, so "stored", "refused", "loaded" or an empty string tells apart
    // documents that leave equal states.
    auto text = outcome + "#" + fingerprint (p);
    const bool wasA = p.isStateAActive();
    // Switching shows what the other slot holds. Switching back leaves p on the slot the document
    // made active, ready for the written-state steps.
    if (wasA)
        p.switchToSlotB();
    else
        p.switchToSlotA();
    text += "#" + fingerprint (p);
    if (wasA)
        p.switchToSlotA();
    else
        p.switchToSlotB();

    // A 64-bit byte-wise hash, xor then multiply for each character, printed as 16 lower-case hex
    // digits.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const auto c : text)
        hash = (hash ^ (unsigned char) c) * 0x100000001b3ull;
    char digest[32];
    std::snprintf (digest, sizeof digest, "%016" PRIx64, hash);
    return digest;
}

// lines and documents stay index-aligned, so entry i's document is printed when line i differs.
// Documents are cut to their first 600 characters because they appear only in failure messages.
struct Corpus
{
    std::vector<std::string> lines;  // "label digest"
    std::vector<std::string> documents;

    void add (const std::string& label, const std::string& document, const std::string& digest)
    {
        lines.push_back (label + " " + digest);
        documents.push_back (document.substr (0, 600));
    }
};
} // namespace

TEST (StateCorpus, EveryDocumentLeavesTheStateItLeftBefore)
{
    // The fixed seed fixes the whole corpus. p and q persist across iterations, so each document
    // lands on whatever earlier ones left, and each digest depends on all of them.
    Random r { 0x7a3d5eedull };
    Writer writer { r, {} };
    TramloAudioProcessor p; // takes the generated documents
    TramloAudioProcessor q; // takes what the plug-in writes
    Corpus corpus;
    // 1200 iterations give 400 each of presets, snapshots and host states, 2400 written host
    // states and snapshots, and 120 written presets. With 31 factory presets that makes 3751
    // lines, which the digests file must match.
    constexpr int generated = 1200;

    for (int i = 0; i < generated; ++i)
    {
        const auto label = std::to_string (i);
        switch (i % 3)
        {
            case 0:
            {
                // A preset's bytes, as a host or the tool hands them over.
                const auto text = writer.document (parameterTree (r, false));
                // Preset text goes in as raw bytes, while a host state below is first wrapped by
                // wrapXmlText.
                p.setStateInformation (text.data(), (int) text.size());
                corpus.add (label + ":preset", text, digestOf (p, {}));
                break;
            }
            case 1:
            {
                // A slot snapshot: applied when its slot is active, stored
                // otherwise (the digest then switches to it).
                const auto text = writer.document (parameterTree (r, true));
                const bool stored = p.setSlotSnapshot (r.below (2), wrapXmlText (text));
                corpus.add (label + ":snapshot", text, digestOf (p, stored ? "stored" : "refused"));
                break;
            }
            default:
            {
                const auto text = hostState (r, writer);
                const auto block = wrapXmlText (text);
                p.setStateInformation (block.getData(), (int) block.getSize());
                corpus.add (label + ":host-state", text, digestOf (p, {}));
                break;
            }
        }

        // What the plug-in writes from the state the document left.
        juce::MemoryBlock saved;
        // p writes its full state and q reads it, checking that the written form carries the same
        // state into a second processor.
        p.getStateInformation (saved);
        q.setStateInformation (saved.getData(), (int) saved.getSize());
        corpus.add (label + ":written-host-state", saved.toString().toStdString(), digestOf (q, {}));

        juce::MemoryBlock snapshot;
        // Declarators initialise in order, so from is drawn before to. The two match about half
        // the time.
        const int from = r.below (2), to = r.below (2);
        const bool valid = p.getSlotSnapshot (from, snapshot);
        // Because of &&, setSlotSnapshot runs only if p produced a snapshot; otherwise the entry
        // counts as refused.
        const bool stored = valid && q.setSlotSnapshot (to, snapshot);
        corpus.add (label + ":written-snapshot", snapshot.toString().toStdString(), digestOf (q, stored ? "stored" : "refused"));

        // Every tenth iteration (0, 10, ... 1190) saves p's state as a user preset and loads that
        // file into q.
        if (i % 10 == 0)
        {
            juce::String id;
            juce::File file;
            p.getPresetManager()->saveUserPreset ("Corpus " + juce::String (i), id, file);
            const bool loaded = q.getPresetManager()->loadPresetFile (file);
            corpus.add (label + ":written-preset", file.loadFileAsString().toStdString(), digestOf (q, loaded ? "loaded" : "refused"));
        }
    }

    const auto factory = q.getPresetManager()->getFactoryFolder();
    auto presets = factory.findChildFiles (juce::File::findFiles, false, "*.kex");
    // Sorting keeps the factory entries in the same order whatever order the file system lists
    // them.
    presets.sort();
    ASSERT_EQ (presets.size(), 31);
    for (const auto& preset : presets)
    {
        const bool loaded = q.getPresetManager()->loadPresetFile (preset);
        // Spaces become underscores so each label stays one word before the digest.
        corpus.add ("factory:" + preset.getFileNameWithoutExtension().replaceCharacter (' ', '_').toStdString(),
                    preset.loadFileAsString().toStdString(), digestOf (q, loaded ? "loaded" : "refused"));
    }

    // When the variable is set, the digests are written one per line with a final newline, and the
    // comparison is skipped.
    if (const char* record = std::getenv ("TRAMLO_STATE_CORPUS_RECORD"))
    {
        juce::StringArray lines;
        for (const auto& line : corpus.lines)
            lines.add (line);
        ASSERT_TRUE (juce::File (record).replaceWithText (lines.joinIntoString ("\n") + "\n"));
        GTEST_SKIP() << "recorded " << lines.size() << " digests in " << record;
    }

    juce::StringArray expected;
    expected.addLines (juce::File (TRAMLO_UNIT_DATA_DIR "/state-corpus.digests").loadFileAsString());
    expected.removeEmptyStrings();
    // A different count stops the test before any line comparison, since the entries would not
    // line up.
    ASSERT_EQ ((size_t) expected.size(), corpus.lines.size());
    int differing = 0;
    // Only the first ten differing lines are reported with their documents, but ++differing runs
    // for every difference, so the final count is complete.
    for (size_t i = 0; i < corpus.lines.size(); ++i)
        if (corpus.lines[i] != expected[(int) i].toStdString() && ++differing <= 10)
            ADD_FAILURE() << "leaves another state: " << corpus.lines[i] << " (was " << expected[(int) i] << ")\n"
                          << corpus.documents[i];
    EXPECT_EQ (differing, 0) << "of " << corpus.lines.size() << " documents";
}
