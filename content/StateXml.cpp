#include "StateXml.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace
{
const juce::Identifier paramType { "PARAM" };
const juce::Identifier userCabsType { "USER_CABS" };
const juce::Identifier idProperty { "id" };
const juce::Identifier valueProperty { "value" };

constexpr const char* base64Alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

bool isParamTag (const juce::String& tag) { return tag.equalsIgnoreCase ("PARAM"); }
bool isUserCabsTag (const juce::String& tag) { return tag.equalsIgnoreCase ("USER_CABS"); }

bool startsWithAt (std::string_view text, std::size_t pos, std::string_view prefix) noexcept
{
    return text.size() - pos >= prefix.size() && text.compare (pos, prefix.size(), prefix) == 0;
}

// A comment, CDATA section or processing instruction opening at pos: its
// terminator and the length of its opening (both empty for anything else).
struct SpecialSection
{
    std::string_view terminator;
    std::size_t opening = 0;
};

SpecialSection specialSectionAt (std::string_view text, std::size_t pos) noexcept
{
    if (startsWithAt (text, pos, "<!--"))
        return { "-->", 4 };
    if (startsWithAt (text, pos, "<![CDATA["))
        return { "]]>", 9 };
    if (startsWithAt (text, pos, "<?"))
        return { "?>", 2 };
    return {};
}

bool isDigit (juce::juce_wchar c) noexcept { return c >= '0' && c <= '9'; }

// True when some attribute name appears twice: the parser keeps both, and the
// first would be checked while the last would be applied.
bool hasRepeatedAttribute (const juce::XmlElement& element)
{
    const int count = element.getNumAttributes();
    for (int i = 0; i < count; ++i)
        for (int j = i + 1; j < count; ++j)
            if (element.getAttributeName (i) == element.getAttributeName (j))
                return true;
    return false;
}

juce::ValueTree copyWithType (const juce::ValueTree& source, const juce::Identifier& type)
{
    juce::ValueTree copy (type);
    copy.copyPropertiesFrom (source, nullptr);
    for (const auto& child : source)
        copy.appendChild (child.createCopy(), nullptr);
    return copy;
}

void collectInto (const juce::ValueTree& tree, juce::Array<juce::ValueTree>& result)
{
    if (isParamTag (tree.getType().toString()))
        result.add (tree);

    for (const auto& child : tree)
        collectInto (child, result);
}
} // namespace

bool isSafeXmlText (const char* bytes, std::size_t length) noexcept
{
    if (bytes == nullptr)
        return length == 0;

    const std::string_view text (bytes, length);
    // The framework's text ends at a zero byte: what follows it would never
    // be scanned the way it is parsed.
    if (text.find ('\0') != std::string_view::npos)
        return false;

    // Broken UTF-8 sends the framework's parser past the end of its text.
    if (length > (std::size_t) std::numeric_limits<int>::max()
        || ! juce::CharPointer_UTF8::isValidString (bytes, (int) length))
        return false;

    int depth = 0;
    bool elementSeen = false;
    std::size_t p = 0;

    for (;;)
    {
        const auto lt = text.find ('<', p);
        if (lt == std::string_view::npos)
            break;

        if (const auto section = specialSectionAt (text, lt); section.opening != 0)
        {
            const auto end = text.find (section.terminator, lt + section.opening);
            if (end == std::string_view::npos)
                return false;
            p = end + section.terminator.size();
            continue;
        }

        if (startsWithAt (text, lt, "<!"))
            return false; // DOCTYPE, ENTITY or another declaration

        // The framework's parser can loop for ever on a processing
        // instruction anywhere inside the root (it reads tags and quotes
        // differently from this scan), so only the prolog may hold one.
        if (! elementSeen)
        {
            elementSeen = true;
            if (text.find ("<?", lt) != std::string_view::npos)
                return false;
        }

        const bool closing = startsWithAt (text, lt, "</");
        std::size_t gt = std::string_view::npos;
        char quote = 0;

        for (std::size_t i = lt + 1; i < text.size(); ++i)
        {
            const char c = text[i];
            if (quote != 0)
            {
                if (c == quote)
                    quote = 0;
            }
            else if (c == '"' || c == '\'')
                quote = c;
            else if (c == '<')
                return false;
            else if (c == '>')
            {
                gt = i;
                break;
            }
        }

        if (gt == std::string_view::npos)
            return false;

        if (closing)
            --depth;
        else if (text[gt - 1] != '/')
            ++depth;
        else if (depth >= StateXml::maxElementDepth)
            return false;

        if (depth < 0 || depth > StateXml::maxElementDepth)
            return false;

        p = gt + 1;
    }

    return depth == 0;
}

namespace
{
// What an element of a state document is to its reader.
enum class Element
{
    root,
    param,
    userCabs,
    cab,
    ir,
    hostSlot,
    hostUi
};

bool isXmlSpace (char c) noexcept { return c == ' ' || (c >= 9 && c <= 13); }

// The framework's identifier characters; any byte of a multi-byte character
// counts too (such a name is never one that is read).
bool isNameByte (char c) noexcept
{
    const auto u = (unsigned char) c;
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '-'
           || u == ':' || u == '.' || u >= 0x80;
}

bool tagIs (std::string_view name, const char* wanted)
{
    return juce::String::fromUTF8 (name.data(), (int) name.size()).equalsIgnoreCase (wanted);
}

// The attribute names read from each kind of element.
const std::vector<std::string_view>& readAttributes (Element element, StateXml::Document document)
{
    static const std::vector<std::string_view> none;
    static const std::vector<std::string_view> hostRoot { "isStateA", "uiShortcutsEnabled", "globalBypassOn" };
    static const std::vector<std::string_view> snapshotRoot { "cabUserBaseline" };
    static const std::vector<std::string_view> param { "id", "value" };
    static const std::vector<std::string_view> cab { "slot", "selected" };
    static const std::vector<std::string_view> ir { "path" };
    static const std::vector<std::string_view> hostUi { "presetAPath", "presetBPath", "presetA", "presetB", "dirtyA",
                                                        "dirtyB", "hasBaselineA", "hasBaselineB", "baselineA01", "baselineB01" };
    switch (element)
    {
        case Element::root:
            if (document == StateXml::Document::hostState)
                return hostRoot;
            return document == StateXml::Document::slotSnapshot ? snapshotRoot : none;
        case Element::param: return param;
        case Element::cab: return cab;
        case Element::ir: return ir;
        case Element::hostUi: return hostUi;
        case Element::userCabs:
        case Element::hostSlot:
            break;
    }
    return none;
}

struct Attribute
{
    std::string_view name;
    std::string_view value;  // between the quotes, as written
};

// Splits a start tag (the text from '<' to its '>') the way the framework's
// parser reads it: a name, then attributes of the form name = "value" or
// name = 'value', then '>' or "/>". False for anything else (the parser would
// refuse the document).
bool splitStartTag (std::string_view tag, std::string_view& name, std::vector<Attribute>& attributes, bool& selfClosing)
{
    attributes.clear();
    const auto end = tag.size() - 1;  // the '>'
    std::size_t i = 1;
    while (i < end && isXmlSpace (tag[i]))
        ++i;
    const auto nameStart = i;
    while (i < end && isNameByte (tag[i]))
        ++i;
    if (i == nameStart)
        return false;
    name = tag.substr (nameStart, i - nameStart);

    for (;;)
    {
        while (i < end && isXmlSpace (tag[i]))
            ++i;
        if (i == end)
        {
            selfClosing = false;
            return true;
        }
        if (tag[i] == '/' && i + 1 == end)
        {
            selfClosing = true;
            return true;
        }
        if (! isNameByte (tag[i]))
            return false;

        const auto attributeStart = i;
        while (i < end && isNameByte (tag[i]))
            ++i;
        const auto attributeName = tag.substr (attributeStart, i - attributeStart);
        while (i < end && isXmlSpace (tag[i]))
            ++i;
        if (i == end || tag[i] != '=')
            return false;
        ++i;
        while (i < end && isXmlSpace (tag[i]))
            ++i;
        if (i == end || (tag[i] != '"' && tag[i] != '\''))
            return false;
        const auto closingQuote = tag.find (tag[i], i + 1);
        if (closingQuote == std::string_view::npos || closingQuote >= end)
            return false;
        attributes.push_back ({ attributeName, tag.substr (i + 1, closingQuote - i - 1) });
        i = closingQuote + 1;
    }
}

void appendUtf8 (std::string& out, std::uint32_t c)
{
    const auto byte = [&out] (std::uint32_t b) { out.push_back ((char) (juce::uint8) b); };
    if (c < 0x80)
    {
        byte (c);
    }
    else if (c < 0x800)
    {
        byte (0xc0 | (c >> 6));
        byte (0x80 | (c & 0x3f));
    }
    else if (c < 0x10000)
    {
        byte (0xe0 | (c >> 12));
        byte (0x80 | ((c >> 6) & 0x3f));
        byte (0x80 | (c & 0x3f));
    }
    else
    {
        byte (0xf0 | (c >> 18));
        byte (0x80 | ((c >> 12) & 0x3f));
        byte (0x80 | ((c >> 6) & 0x3f));
        byte (0x80 | (c & 0x3f));
    }
}

bool startsWithIgnoringCase (std::string_view text, std::size_t pos, std::string_view prefix) noexcept
{
    if (text.size() - pos < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
    {
        const char c = text[pos + i];
        if ((c >= 'A' && c <= 'Z' ? (char) (c - 'A' + 'a') : c) != prefix[i])
            return false;
    }
    return true;
}

// An attribute value as the framework's parser reads it: the text between the
// quotes with its references resolved. Only the five named references (any
// letter case, as the parser reads them) and numeric character references of
// a character are taken; anything else the parser would guess at, so false.
// The parser itself re-copies the value for every reference it meets, which
// costs the square of the value's length; this costs its length.
bool decodeAttributeValue (std::string_view raw, std::string& out)
{
    out.clear();
    out.reserve (raw.size());
    for (std::size_t i = 0; i < raw.size();)
    {
        const auto amp = raw.find ('&', i);
        out.append (raw.substr (i, amp == std::string_view::npos ? std::string_view::npos : amp - i));
        if (amp == std::string_view::npos)
            break;

        static constexpr std::pair<std::string_view, char> named[] = {
            { "amp;", '&' }, { "quot;", '"' }, { "apos;", '\'' }, { "lt;", '<' }, { "gt;", '>' }
        };
        bool done = false;
        for (const auto& [name, c] : named)
        {
            if (startsWithIgnoringCase (raw, amp + 1, name))
            {
                out.push_back (c);
                i = amp + 1 + name.size();
                done = true;
                break;
            }
        }
        if (done)
            continue;

        // &#digits; or &#xhex;
        if (amp + 2 >= raw.size() || raw[amp + 1] != '#')
            return false;
        const bool hex = raw[amp + 2] == 'x' || raw[amp + 2] == 'X';
        std::size_t j = amp + (hex ? 3 : 2);
        std::uint64_t code = 0;
        int digits = 0;
        for (; j < raw.size() && raw[j] != ';'; ++j, ++digits)
        {
            const char c = raw[j];
            int value = -1;
            if (c >= '0' && c <= '9')
                value = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                value = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                value = c - 'A' + 10;
            if (value < 0 || digits >= (hex ? 8 : 12))
                return false;
            code = code * (hex ? 16u : 10u) + (std::uint64_t) value;
        }
        if (j == raw.size() || digits == 0 || code == 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
        appendUtf8 (out, (std::uint32_t) code);
        i = j + 1;
    }
    return true;
}
} // namespace

bool keepReadStateText (std::string_view text, StateXml::Document document, KeptStateText& kept,
                        const ParameterIdCheck& knownParameterId)
{
    auto& result = kept.text;
    result.clear();
    result.reserve (std::min (text.size(), (std::size_t) 1 << 20));
    kept.attributes.clear();
    kept.elements = 0;

    const bool hostState = document == StateXml::Document::hostState;
    std::vector<Element> open;             // the elements open around the position
    std::size_t droppedDepth = 0;          // open elements inside a dropped one (0: none)
    bool slotASeen = false, slotBSeen = false, uiSeen = false;
    std::vector<Attribute> attributes;
    std::vector<KeptStateText::Attribute> pending;
    std::unordered_map<std::string, double> paramValues;  // the first value of each PARAM id
    bool droppedParam = false;                             // the element left out is a repeated PARAM
    std::size_t p = 0;

    for (;;)
    {
        const auto lt = text.find ('<', p);
        const auto between = text.substr (p, lt == std::string_view::npos ? std::string_view::npos : lt - p);
        if (droppedDepth == 0)
            result.append (between);
        else if (droppedParam && ! std::all_of (between.begin(), between.end(), isXmlSpace))
            return false;
        if (lt == std::string_view::npos)
            return true;

        const auto section = specialSectionAt (text, lt);
        std::size_t gt = std::string_view::npos;
        if (section.opening != 0)
        {
            const auto end = text.find (section.terminator, lt + section.opening);
            if (end == std::string_view::npos)
                return false;
            gt = end + section.terminator.size() - 1;
        }
        else
        {
            char quote = 0;
            for (std::size_t i = lt + 1; i < text.size(); ++i)
            {
                const char c = text[i];
                if (quote != 0)
                    quote = c == quote ? 0 : quote;
                else if (c == '"' || c == '\'')
                    quote = c;
                else if (c == '>')
                {
                    gt = i;
                    break;
                }
            }
            if (gt == std::string_view::npos)
                return false;
        }

        const auto tag = text.substr (lt, gt + 1 - lt);
        p = gt + 1;

        if (section.opening != 0)
        {
            if (droppedDepth == 0)
                result.append (tag);
            else if (droppedParam && section.terminator == "]]>")
                return false;  // CDATA is text
            continue;
        }

        if (startsWithAt (tag, 0, "</"))
        {
            if (droppedDepth > 0)
            {
                --droppedDepth;
                droppedParam = droppedParam && droppedDepth > 0;
                continue;
            }
            if (open.empty())
                return false;
            open.pop_back();
            result.append (tag);
            if (open.empty())
                return true;  // the root is closed: the parser reads no further
            continue;
        }

        std::string_view name;
        bool selfClosing = false;
        if (! splitStartTag (tag, name, attributes, selfClosing))
            return false;

        if (droppedDepth > 0)
        {
            if (droppedParam)
                return false;
            droppedDepth += selfClosing ? 0 : 1;
            continue;
        }

        // Which element this is, from its parent and its name.
        std::optional<Element> element;
        if (open.empty())
            element = Element::root;
        else if (hostState)
        {
            if (open.back() == Element::root)
            {
                if (! slotASeen && tagIs (name, "STATE_A"))
                    element = Element::hostSlot, slotASeen = true;
                else if (! slotBSeen && tagIs (name, "STATE_B"))
                    element = Element::hostSlot, slotBSeen = true;
                else if (! uiSeen && name == "UI")
                    element = Element::hostUi, uiSeen = true;
            }
        }
        else
        {
            switch (open.back())
            {
                case Element::root:
                    if (tagIs (name, "PARAM"))
                        element = Element::param;
                    else if (tagIs (name, "USER_CABS"))
                        element = Element::userCabs;
                    break;
                case Element::userCabs:
                    if (tagIs (name, "CAB"))
                        element = Element::cab;
                    break;
                case Element::cab:
                    if (tagIs (name, "IR"))
                        element = Element::ir;
                    break;
                default:
                    break;
            }
            if (! element)
                return false;  // the checks refuse every other element
        }

        if (! element)
        {
            // Never read: left out with everything inside it.
            droppedDepth = selfClosing ? 0 : 1;
            continue;
        }

        // The attributes read from this element, values resolved.
        pending.clear();
        for (const auto& attribute : attributes)
        {
            bool read = false;
            for (const auto& readName : readAttributes (*element, document))
                read = read || attribute.name == readName;
            if (! read)
                continue;

            bool repeated = false;
            for (const auto& earlier : pending)
                repeated = repeated || earlier.name == attribute.name;
            if (repeated)
            {
                // A PARAM is checked by its first id and value: a second one
                // makes it ambiguous, as the checks say.
                if (*element == Element::param)
                    return false;
                continue;
            }

            pending.push_back ({ kept.elements, attribute.name, {} });
            if (! decodeAttributeValue (attribute.value, pending.back().value))
                return false;
        }

        if (*element == Element::param)
        {
            // The checks refuse a PARAM without id or value, a value that is
            // not a number, and an id repeated with another value; a repeat
            // with the same value is removed when the tree is completed. So a
            // repeat is left out here (its content must be empty, as the
            // checks want it), and the document's size never turns into that
            // many elements.
            const KeptStateText::Attribute* id = nullptr;
            const KeptStateText::Attribute* value = nullptr;
            for (const auto& attribute : pending)
                (attribute.name == "id" ? id : value) = &attribute;
            double number = 0.0;
            if (id == nullptr || value == nullptr
                || ! parseStrictNumber (juce::String::fromUTF8 (value->value.data(), (int) value->value.size()), number))
                return false;
            if (const auto earlier = paramValues.find (id->value); earlier != paramValues.end())
            {
                if (earlier->second != number)
                    return false;
                droppedDepth = selfClosing ? 0 : 1;
                droppedParam = ! selfClosing;
                continue;
            }
            if (knownParameterId != nullptr
                && ! knownParameterId (juce::String::fromUTF8 (id->value.data(), (int) id->value.size())))
                return false;
            paramValues.emplace (id->value, number);
        }

        result.push_back ('<');
        result.append (name);
        for (auto& attribute : pending)
        {
            // The value is set after parsing (parseStateText): the parser
            // only sees an empty one.
            result.push_back (' ');
            result.append (attribute.name);
            result.append ("=\"\"");
            kept.attributes.push_back (std::move (attribute));
        }
        result.append (selfClosing ? "/>" : ">");
        ++kept.elements;

        if (selfClosing)
        {
            if (open.empty())
                return true;
        }
        else
        {
            open.push_back (*element);
        }
    }
}

namespace
{
// Gives the elements, counted in document order, the attribute values that
// keepReadStateText resolved; false when the parsed document does not match.
bool setKeptAttributes (juce::XmlElement& element, const KeptStateText& kept, std::size_t& index, std::size_t& next)
{
    for (; next < kept.attributes.size() && kept.attributes[next].element == index; ++next)
    {
        const auto& attribute = kept.attributes[next];
        const auto name = juce::String::fromUTF8 (attribute.name.data(), (int) attribute.name.size());
        if (! element.hasAttribute (name))
            return false;
        element.setAttribute (name, juce::String::fromUTF8 (attribute.value.data(), (int) attribute.value.size()));
    }
    ++index;

    for (auto* child : element.getChildIterator())
        if (! child->isTextElement() && ! setKeptAttributes (*child, kept, index, next))
            return false;
    return true;
}
} // namespace

std::unique_ptr<juce::XmlElement> parseStateText (const char* bytes, std::size_t length, StateXml::Document document,
                                                  const ParameterIdCheck& knownParameterId)
{
    if (bytes == nullptr || length == 0 || ! isSafeXmlText (bytes, length))
        return {};

    KeptStateText kept;
    if (! keepReadStateText (std::string_view (bytes, length), document, kept, knownParameterId))
        return {};

    auto xml = juce::parseXML (juce::String::fromUTF8 (kept.text.data(), (int) kept.text.size()));
    std::size_t index = 0, next = 0;
    if (xml == nullptr || ! setKeptAttributes (*xml, kept, index, next) || index != kept.elements
        || next != kept.attributes.size())
        return {};
    return xml;
}

bool parseStrictNumber (const juce::String& text, double& result)
{
    const auto trimmed = text.trim();
    auto s = trimmed.getCharPointer();

    if (*s == '+' || *s == '-')
        ++s;

    int mantissaDigits = 0;
    while (isDigit (*s))
        ++s, ++mantissaDigits;

    if (*s == '.')
    {
        ++s;
        while (isDigit (*s))
            ++s, ++mantissaDigits;
    }

    if (mantissaDigits == 0)
        return false;

    if (*s == 'e' || *s == 'E')
    {
        ++s;
        if (*s == '+' || *s == '-')
            ++s;

        int exponentDigits = 0;
        while (isDigit (*s))
            ++s, ++exponentDigits;

        if (exponentDigits == 0)
            return false;
    }

    if (! s.isEmpty())
        return false;

    const double value = trimmed.getDoubleValue();
    if (! std::isfinite (value))
        return false;

    result = value;
    return true;
}

bool validateStateXml (const juce::XmlElement& xml,
                       juce::AudioProcessorValueTreeState& store,
                       const juce::StringArray& extraIds,
                       const juce::StringArray& extraRoots,
                       const juce::StringArray& ignoredNames,
                       UserCabsXmlCheck userCabsCheck)
{
    // The user-cab state is applied whatever the letter case of its tag, so it
    // is counted and checked the same way.
    const juce::XmlElement* userCabs = nullptr;
    for (const auto* child : xml.getChildIterator())
    {
        if (isUserCabsTag (child->getTagName()))
        {
            if (userCabs != nullptr)
                return false;
            userCabs = child;
        }
    }

    if (userCabsCheck != nullptr)
    {
        if (userCabs == nullptr || userCabs->getTagName() == userCabsType.toString())
        {
            if (! userCabsCheck (xml))
                return false;
        }
        else
        {
            juce::XmlElement renamed (xml);
            for (auto* child : renamed.getChildIterator())
                if (isUserCabsTag (child->getTagName()))
                    child->setTagName (userCabsType);

            if (! userCabsCheck (renamed))
                return false;
        }
    }

    const auto tag = xml.getTagName();
    const bool rootIsStateType = tag.equalsIgnoreCase (store.state.getType().toString());
    const bool rootIsExtra = ! rootIsStateType && extraRoots.contains (tag);

    if (! rootIsStateType && ! rootIsExtra)
        return false;

    StateValidationContext context;
    context.ignoredNames = &ignoredNames;
    context.rootIsExtra = rootIsExtra;
    context.store = &store;
    context.extraIds = &extraIds;
    return validateStateElements (context, xml, 0);
}

bool validateStateElements (StateValidationContext& context, const juce::XmlElement& element, int depth)
{
    for (const auto* child : element.getChildIterator())
    {
        const auto tag = child->getTagName();

        if ((depth == 0 && isUserCabsTag (tag)) || context.ignoredNames->contains (tag))
            continue;

        if (isParamTag (tag))
        {
            if (child->getNumChildElements() > 0 || hasRepeatedAttribute (*child))
                return false;

            if (! child->hasAttribute ("id") || ! child->hasAttribute ("value"))
                return false;

            const auto id = child->getStringAttribute ("id");
            if (id.isEmpty() || (context.store->getParameter (id) == nullptr && ! context.extraIds->contains (id)))
                return false;

            double value = 0.0;
            if (! parseStrictNumber (child->getStringAttribute ("value"), value))
                return false;

            bool seenBefore = false;
            for (const auto& entry : context.seen)
            {
                if (entry.first == id)
                {
                    if (entry.second != value)
                        return false;
                    seenBefore = true;
                    break;
                }
            }

            if (! seenBefore)
                context.seen.add ({ id, value });
            continue;
        }

        if (context.rootIsExtra && depth <= 1 && tag.equalsIgnoreCase ("STATE"))
        {
            if (! validateStateElements (context, *child, depth + 1))
                return false;
            continue;
        }

        return false;
    }

    return true;
}

bool completeParamList (juce::ValueTree& tree,
                        juce::AudioProcessorValueTreeState& store,
                        const juce::StringArray& excludedIds)
{
    const auto stateType = store.state.getType();
    if (! tree.isValid() || ! tree.getType().toString().equalsIgnoreCase (stateType.toString()))
        return false;

    // The store recognises its state type and PARAM only when spelt exactly,
    // so the copy is written that way.
    juce::ValueTree copy (stateType);
    copy.copyPropertiesFrom (tree, nullptr);
    juce::StringArray kept;

    for (const auto& child : tree)
    {
        const auto type = child.getType().toString();

        if (! isParamTag (type))
        {
            copy.appendChild (isUserCabsTag (type) ? copyWithType (child, userCabsType) : child.createCopy(), nullptr);
            continue;
        }

        const auto id = child[idProperty].toString();
        auto* parameter = store.getParameter (id);
        if (parameter == nullptr || excludedIds.contains (id) || kept.contains (id))
            continue;

        double value = 0.0;
        if (! parseStrictNumber (child[valueProperty].toString(), value))
            return false;

        const auto& range = parameter->getNormalisableRange();
        value = juce::jlimit ((double) range.start, (double) range.end, value);
        value = (double) range.snapToLegalValue ((float) value);

        auto param = copyWithType (child, paramType);
        param.setProperty (valueProperty, value, nullptr);
        copy.appendChild (param, nullptr);
        kept.add (id);
    }

    for (auto* base : store.processor.getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (base);
        if (parameter == nullptr)
            continue;

        const auto id = parameter->getParameterID();
        if (excludedIds.contains (id) || kept.contains (id))
            continue;

        const auto& range = parameter->getNormalisableRange();
        const auto normalised = juce::jlimit (0.0f, 1.0f, parameter->getValue());
        setParamValue (copy, id, (double) range.snapToLegalValue (range.convertFrom0to1 (normalised)));
        kept.add (id);
    }

    tree = copy;
    return true;
}

void setParamValue (juce::ValueTree& tree, const juce::String& id, double value)
{
    for (auto child : tree)
    {
        if (isParamTag (child.getType().toString()) && child[idProperty].toString() == id)
        {
            child.setProperty (valueProperty, value, nullptr);
            return;
        }
    }

    juce::ValueTree param (paramType);
    param.setProperty (idProperty, id, nullptr);
    param.setProperty (valueProperty, value, nullptr);
    tree.appendChild (param, nullptr);
}

void collectParamElements (const juce::ValueTree& tree, juce::Array<juce::ValueTree>& result)
{
    if (tree.isValid())
        collectInto (tree, result);
}

std::unique_ptr<juce::XmlElement> isValidStateBlob (const void* data, std::size_t size, std::size_t maximumBytes,
                                                    StateXml::Document document, const ParameterIdCheck& knownParameterId)
{
    if (data == nullptr || size <= 8 || size > maximumBytes || size > (std::size_t) INT_MAX)
        return {};

    const auto* bytes = static_cast<const char*> (data);
    if (std::memcmp (bytes, "VC2!", 4) != 0)
        return {};

    const auto length = (std::size_t) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (length == 0 || length > size - 8)
        return {};

    return parseStateText (bytes + 8, length, document, knownParameterId);
}

bool isValidBase64Snapshot (const juce::String& text, juce::MemoryBlock& destination)
{
    const auto trimmed = text.trim();
    const int dot = trimmed.indexOfChar ('.');
    if (dot < 1 || dot > 8)
        return false;

    const auto countText = trimmed.substring (0, dot);
    if (! countText.containsOnly ("0123456789"))
        return false;

    const auto count = countText.getLargeIntValue();
    if (count < 9 || count > (juce::int64) StateXml::maxSlotSnapshotBytes)
        return false;

    // The alphabet is checked byte by byte through a table: a search of the
    // alphabet for each of up to 33 million characters costs seconds.
    static const auto inAlphabet = []
    {
        std::array<bool, 256> table {};
        for (const char* c = base64Alphabet; *c != 0; ++c)
            table[(unsigned char) *c] = true;
        return table;
    }();
    const auto encoded = trimmed.substring (dot + 1);
    const auto* bytes = encoded.toRawUTF8();
    const auto size = encoded.getNumBytesAsUTF8();
    if ((juce::int64) size != (count * 8 + 5) / 6
        || ! std::all_of (bytes, bytes + size, [] (char c) { return inAlphabet[(unsigned char) c]; }))
        return false;

    juce::MemoryBlock decoded;
    if (! decoded.fromBase64Encoding (trimmed))
        return false;

    destination.swapWith (decoded);
    return true;
}
