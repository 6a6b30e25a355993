#include "XmlReader.h"

#include <expat.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace XmlReader
{
namespace
{
bool isXmlSpace (char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

struct Frame
{
    juce::XmlElement* element = nullptr;  // null: left out
    int kind = leaveOut;                  // leaveOut: not read at all (nor anything inside it)
    std::string text;                     // what is read of its text
    bool textHasContent = false;          // a character other than white space, or a CDATA section
    // The kept children so far, in order: they join the element when it
    // ends, so that each is added in constant time (the framework's
    // addChildElement walks the whole list of children for every one).
    std::vector<std::unique_ptr<juce::XmlElement>> children;
};

// Hands a finished element its children, then its text, in order: each is
// put in front of the ones after it.
void attachChildren (Frame& frame)
{
    if (frame.element == nullptr)
        return;
    if (frame.textHasContent)
        frame.element->prependChildElement (
            juce::XmlElement::createTextElement (juce::String::fromUTF8 (frame.text.data(), (int) frame.text.size())));
    for (auto child = frame.children.rbegin(); child != frame.children.rend(); ++child)
        frame.element->prependChildElement (child->release());
    frame.children.clear();
}

// The state of one read, handed to Expat's callbacks.
struct Reading
{
    XML_Parser parser = nullptr;
    DocumentRules* rules = nullptr;
    std::unique_ptr<juce::XmlElement> root;
    std::vector<Frame> open;
    bool failed = false;
    Refusal::Reason reason = Refusal::Reason::none;

    void fail (Refusal::Reason why = Refusal::Reason::brokenRule)
    {
        if (! failed)
        {
            failed = true;
            reason = why;
            XML_StopParser (parser, XML_FALSE);
        }
    }

    // The text rule of the innermost open element, or none inside an
    // element that is not read.
    const Frame* textFrame() const { return open.empty() || open.back().kind == leaveOut ? nullptr : &open.back(); }
};

Reading& readingOf (void* data) { return *static_cast<Reading*> (data); }

void XMLCALL startElement (void* data, const XML_Char* name, const XML_Char** attributes)
{
    auto& r = readingOf (data);
    if (r.failed)
        return;

    if ((int) r.open.size() >= maxElementDepth)
        return r.fail (Refusal::Reason::tooDeep);

    if (! r.open.empty() && r.open.back().kind == leaveOut)
    {
        r.open.push_back ({});
        return;
    }
    if (! r.open.empty() && r.open.back().element == nullptr)
        return r.fail();  // inside an element that must stay empty

    const int parentKind = r.open.empty() ? noParent : r.open.back().kind;
    const int kind = r.rules->elementKind (parentKind, name);
    if (kind == refuse)
        return r.fail();
    if (kind == leaveOut)
    {
        r.open.push_back ({});
        return;
    }

    auto element = std::make_unique<juce::XmlElement> (juce::String::fromUTF8 (name));
    for (auto** attribute = attributes; attribute[0] != nullptr; attribute += 2)
        if (r.rules->readsAttribute (kind, attribute[0]))
            element->setAttribute (juce::Identifier (juce::String::fromUTF8 (attribute[0])), juce::String::fromUTF8 (attribute[1]));

    Frame frame;
    frame.kind = kind;
    switch (r.rules->check (kind, *element))
    {
        case Verdict::refuse:
            return r.fail();
        case Verdict::leaveOutEmpty:
            break;
        case Verdict::keep:
            frame.element = element.get();
            if (r.open.empty())
                r.root = std::move (element);
            else
                r.open.back().children.push_back (std::move (element));
            break;
    }
    r.open.push_back (std::move (frame));
}

void XMLCALL endElement (void* data, const XML_Char*)
{
    auto& r = readingOf (data);
    if (r.failed || r.open.empty())
        return;

    attachChildren (r.open.back());
    r.open.pop_back();
}

void XMLCALL characters (void* data, const XML_Char* text, int length)
{
    auto& r = readingOf (data);
    const auto* frame = r.failed ? nullptr : r.textFrame();
    if (frame == nullptr)
        return;

    auto& open = r.open.back();
    switch (r.rules->textIn (frame->kind))
    {
        case Text::ignored:
            return;
        case Text::refused:
            for (int i = 0; i < length; ++i)
                if (! isXmlSpace (text[i]))
                    return r.fail();
            return;
        case Text::read:
            if (open.element == nullptr)
                return r.fail();
            open.text.append (text, (std::size_t) length);
            for (int i = 0; i < length && ! open.textHasContent; ++i)
                open.textHasContent = ! isXmlSpace (text[i]);
            return;
    }
}

void XMLCALL startCdata (void* data)
{
    auto& r = readingOf (data);
    const auto* frame = r.failed ? nullptr : r.textFrame();
    if (frame == nullptr)
        return;

    // A CDATA section is text, white space or not.
    switch (r.rules->textIn (frame->kind))
    {
        case Text::ignored:
            return;
        case Text::refused:
            return r.fail();
        case Text::read:
            r.open.back().textHasContent = true;
            return;
    }
}

void XMLCALL endCdata (void*) {}

void XMLCALL startDocumentType (void* data, const XML_Char*, const XML_Char*, const XML_Char*, int)
{
    readingOf (data).fail (Refusal::Reason::documentType);
}

void XMLCALL entityDeclaration (void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                                const XML_Char*, const XML_Char*)
{
    readingOf (data).fail (Refusal::Reason::documentType);
}

struct ParserDeleter
{
    void operator() (XML_Parser parser) const { XML_ParserFree (parser); }
};

bool isCarriable (juce::juce_wchar c) noexcept
{
    return c == '\t' || c == '\n' || c == '\r' || (c >= 0x20 && c <= 0xd7ff) || (c >= 0xe000 && c <= 0xfffd)
           || (c >= 0x10000 && c <= 0x10ffff);
}

// What stopped a reading, when Expat did.
struct Stop
{
    XML_Error error = XML_ERROR_NONE;
    std::size_t byte = 0;  // where it stopped
};

// One reading of the whole document under the rules, from the start. feed
// hands the parser the whole document in one call and returns its status, or
// nothing when it found no memory for it.
template <typename Feed>
std::unique_ptr<juce::XmlElement> readOnce (Feed&& feed, DocumentRules& rules, Refusal& why, Stop& stop)
{
    why = {};
    stop = {};

    // The bytes are UTF-8 (or UTF-16 where their first bytes say so, which
    // Expat always follows), whatever the document declares.
    const std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserDeleter> parser (XML_ParserCreate ("UTF-8"));
    if (parser == nullptr)
    {
        why.reason = Refusal::Reason::noMemory;
        return {};
    }

    rules.startDocument();
    Reading reading;
    reading.parser = parser.get();
    reading.rules = &rules;
    XML_SetUserData (parser.get(), &reading);
    XML_SetElementHandler (parser.get(), startElement, endElement);
    XML_SetCharacterDataHandler (parser.get(), characters);
    XML_SetCdataSectionHandler (parser.get(), startCdata, endCdata);
    XML_SetStartDoctypeDeclHandler (parser.get(), startDocumentType);
    XML_SetEntityDeclHandler (parser.get(), entityDeclaration);
    XML_SetParamEntityParsing (parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);

    // One call with the whole document: every token is read once.
    const auto status = feed (parser.get());
    if (! status.has_value())
    {
        why.reason = Refusal::Reason::noMemory;
        return {};
    }
    if (*status == XML_STATUS_OK && ! reading.failed)
        return std::move (reading.root);

    if (reading.failed)
    {
        why.reason = reading.reason;
        return {};
    }
    why.reason = Refusal::Reason::notWellFormed;
    why.line = (juce::int64) XML_GetCurrentLineNumber (parser.get());
    why.column = (juce::int64) XML_GetCurrentColumnNumber (parser.get());
    stop.error = XML_GetErrorCode (parser.get());
    stop.byte = (std::size_t) std::max ((XML_Index) 0, XML_GetCurrentByteIndex (parser.get()));
    why.message = juce::String (XML_ErrorString (stop.error));
    return {};
}

std::unique_ptr<juce::XmlElement> readOnce (const char* bytes, std::size_t length, DocumentRules& rules, Refusal& why, Stop& stop)
{
    // No bytes at all are not a document either ("no element found").
    const auto feed = [&] (XML_Parser parser) -> std::optional<XML_Status> {
        return XML_Parse (parser, bytes, (int) length, XML_TRUE);
    };
    return readOnce (feed, rules, why, stop);
}

// The characters that earlier builds wrote in a user-IR path or a preset id
// as a reference, the way the framework's writer writes them ("&#1;"), and
// that XML 1.0 allows in no reference: the control characters U+0001 to
// U+0008, U+000B, U+000C and U+000E to U+001F, and U+FFFE and U+FFFF. (Tab,
// line feed and carriage return are allowed; U+0000 never reached the writer,
// and a lone surrogate no name of ours holds.)
bool earlierBuildsWroteAsReference (unsigned c) noexcept
{
    return (c >= 0x1 && c <= 0x8) || c == 0xb || c == 0xc || (c >= 0xe && c <= 0x1f) || c == 0xfffe || c == 0xffff;
}

// The length of such a reference at p, exactly as the writer wrote it
// (decimal digits without a leading zero), or 0.
std::size_t earlierBuildsReferenceAt (const char* p, const char* end) noexcept
{
    if (end - p < 4 || p[0] != '&' || p[1] != '#' || p[2] < '1' || p[2] > '9')
        return 0;
    unsigned value = 0;
    const char* digit = p + 2;
    for (; digit < end && digit - p < 7 && *digit >= '0' && *digit <= '9'; ++digit)
        value = value * 10 + (unsigned) (*digit - '0');
    if (digit == end || *digit != ';' || ! earlierBuildsWroteAsReference (value))
        return 0;
    return (std::size_t) (digit + 1 - p);
}

constexpr std::string_view spaceReference = "&#32;";

// A document with each earlier build's reference from a byte on written as a
// reference to a space. Before that byte Expat had found none; after it, a
// reference of this form stands for the same character wherever XML reads
// one, and in a comment, a processing instruction or a CDATA section
// (literal text there) it is no text any reader of the program takes: either
// nothing reads it, or what reads it refuses the '&' either way.
//
// Nothing is kept per reference: the text is walked again for what is needed
// (its size, its bytes, and, only when it is refused, where).
class MendedText
{
public:
    MendedText (const char* bytesToMend, std::size_t lengthToMend, std::size_t mendFrom) noexcept
        : bytes (bytesToMend), length (lengthToMend), from (mendFrom)
    {
    }

    std::size_t size() const noexcept
    {
        std::size_t total = from;
        walk ([&] (const char* begin, const char* end) { total += (std::size_t) (end - begin); return true; },
              [&] (std::size_t) { total += spaceReference.size(); return true; });
        return total;
    }

    // Writes the size() bytes of the text to destination.
    void copyTo (char* destination) const noexcept
    {
        std::memcpy (destination, bytes, from);
        destination += from;
        walk (
            [&] (const char* begin, const char* end) {
                std::memcpy (destination, begin, (std::size_t) (end - begin));
                destination += end - begin;
                return true;
            },
            [&] (std::size_t) {
                std::memcpy (destination, spaceReference.data(), spaceReference.size());
                destination += spaceReference.size();
                return true;
            });
    }

    // How much longer the line holding the byte at offset of the text is,
    // before it, than it was in the document: the references ending on that
    // line at or before offset, each by how much longer it became.
    long columnShiftBefore (std::size_t offset) const noexcept
    {
        long shift = 0;
        std::size_t at = from;  // where in the text the walk is
        walk (
            [&] (const char* begin, const char* end) {
                if (at >= offset)
                    return false;
                // A line ends at a line feed or a carriage return before offset.
                for (auto* p = begin + std::min ((std::size_t) (end - begin), offset - at); p > begin; --p)
                    if (p[-1] == '\n' || p[-1] == '\r')
                    {
                        shift = 0;
                        break;
                    }
                at += (std::size_t) (end - begin);
                return at < offset;
            },
            [&] (std::size_t reference) {
                if (at + spaceReference.size() > offset)
                    return false;
                at += spaceReference.size();
                shift += (long) spaceReference.size() - (long) reference;
                return true;
            });
        return shift;
    }

private:
    // Walks the document from `from` on: literal (begin, end) for each run of
    // bytes kept as they are, reference (its length) for each earlier build's
    // reference; either returns false to stop.
    template <typename Literal, typename Reference>
    void walk (Literal&& literal, Reference&& reference) const noexcept
    {
        const char* const end = bytes + length;
        for (const char* p = bytes + from; p < end;)
        {
            // References often follow one another: the next byte is looked
            // at before the rest is searched.
            const auto* ampersand = *p == '&' ? p : static_cast<const char*> (std::memchr (p, '&', (std::size_t) (end - p)));
            if (ampersand == nullptr)
            {
                literal (p, end);
                return;
            }
            const auto found = earlierBuildsReferenceAt (ampersand, end);
            if (found == 0)
            {
                if (! literal (p, ampersand + 1))
                    return;
                p = ampersand + 1;
                continue;
            }
            if ((ampersand > p && ! literal (p, ampersand)) || ! reference (found))
                return;
            p = ampersand + found;
        }
    }

    const char* const bytes;
    const std::size_t length, from;
};
} // namespace

bool nameIs (const juce::String& name, const char* wanted) { return name.equalsIgnoreCase (wanted); }

bool nameIs (std::string_view name, const char* wanted)
{
    return nameIs (juce::String::fromUTF8 (name.data(), (int) name.size()), wanted);
}

std::unique_ptr<juce::XmlElement> read (const char* bytes, std::size_t length, DocumentRules& rules, Refusal* refusal)
{
    Refusal ignored;
    auto& why = refusal != nullptr ? *refusal : ignored;
    why = {};

    if (length > (std::size_t) INT_MAX)
    {
        why.reason = Refusal::Reason::tooLong;
        return {};
    }
    if (bytes == nullptr)
    {
        bytes = "";
        length = 0;
    }

    Stop stop;
    if (auto root = readOnce (bytes, length, rules, why, stop))
        return root;

    // Earlier builds wrote some characters XML cannot carry as references
    // (earlierBuildsReferenceAt). Where Expat refused the document at such a
    // reference, it is read again with each of them from there on written as
    // a reference to a space, as the writer now writes those characters.
    if (stop.error != XML_ERROR_BAD_CHAR_REF || earlierBuildsReferenceAt (bytes + stop.byte, bytes + length) == 0)
        return {};

    // The mended text is written straight into the parser's own buffer, at
    // its exact size.
    const MendedText mended (bytes, length, stop.byte);
    const auto mendedSize = mended.size();
    if (mendedSize > (std::size_t) INT_MAX)
        return {};
    const auto feed = [&] (XML_Parser parser) -> std::optional<XML_Status> {
        auto* buffer = static_cast<char*> (XML_GetBuffer (parser, (int) mendedSize));
        if (buffer == nullptr)
            return std::nullopt;
        mended.copyTo (buffer);
        return XML_ParseBuffer (parser, (int) mendedSize, XML_TRUE);
        return XML_ParseBuffer (parser, (int) mendedSize, XML_TRUE);
    };
    if (auto root = readOnce (feed, rules, why, stop))
        return root;

    // Where the mended text was refused, in the document's own columns.
    if (why.reason == Refusal::Reason::notWellFormed)
        why.column -= mended.columnShiftBefore (stop.byte);
    return {};
}

bool canCarry (const juce::String& text)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        if (! isCarriable (p.getAndAdvance()))
            return false;
    return true;
}

juce::String withCarriableCharacters (const juce::String& text)
{
    if (canCarry (text))
        return text;

    juce::String result;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        result += isCarriable (c) ? c : (juce::juce_wchar) ' ';
    }
    return result;
}
} // namespace XmlReader
