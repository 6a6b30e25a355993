#include "XmlReader.h"

#include <expat.h>

#include <climits>
#include <string>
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
};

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
                r.open.back().element->addChildElement (element.release());
            break;
    }
    r.open.push_back (std::move (frame));
}

void XMLCALL endElement (void* data, const XML_Char*)
{
    auto& r = readingOf (data);
    if (r.failed || r.open.empty())
        return;

    auto& frame = r.open.back();
    if (frame.element != nullptr && frame.textHasContent)
        frame.element->addTextElement (juce::String::fromUTF8 (frame.text.data(), (int) frame.text.size()));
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
} // namespace

bool nameIs (std::string_view name, const char* wanted)
{
    return juce::String::fromUTF8 (name.data(), (int) name.size()).equalsIgnoreCase (wanted);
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

    // The bytes are UTF-8 (or UTF-16 where their first bytes say so, which
    // Expat always follows), whatever the document declares.
    const std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserDeleter> parser (XML_ParserCreate ("UTF-8"));
    if (parser == nullptr)
    {
        why.reason = Refusal::Reason::noMemory;
        return {};
    }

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

    // One call with the whole document: every token is read once. No bytes
    // at all are not a document either ("no element found").
    if (XML_Parse (parser.get(), bytes, (int) length, XML_TRUE) == XML_STATUS_OK && ! reading.failed)
        return std::move (reading.root);

    if (reading.failed)
    {
        why.reason = reading.reason;
    }
    else
    {
        why.reason = Refusal::Reason::notWellFormed;
        why.line = (juce::int64) XML_GetCurrentLineNumber (parser.get());
        why.column = (juce::int64) XML_GetCurrentColumnNumber (parser.get());
        why.message = juce::String (XML_ErrorString (XML_GetErrorCode (parser.get())));
    }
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
