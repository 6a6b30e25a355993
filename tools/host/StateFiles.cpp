#include "StateFiles.h"

#include "PluginHost.h"

#include <expat.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

namespace tramlo::host
{
namespace
{
// What the framework's hosting reads of its document: the first child of the
// root named IComponent (letter case ignored, as its look-up does) and all
// the text inside it.
struct ComponentText
{
    XML_Parser parser = nullptr;
    int depth = 0;
    bool found = false;
    bool inside = false;
    bool declaresType = false;
    std::string text;
};

void XMLCALL startElement (void* data, const XML_Char* name, const XML_Char**)
{
    auto& reader = *static_cast<ComponentText*> (data);
    if (++reader.depth == 2 && ! reader.found && juce::String::fromUTF8 (name).equalsIgnoreCase ("IComponent"))
        reader.found = reader.inside = true;
}

void XMLCALL endElement (void* data, const XML_Char*)
{
    auto& reader = *static_cast<ComponentText*> (data);
    if (reader.depth-- == 2)
        reader.inside = false;
}

void XMLCALL characters (void* data, const XML_Char* text, int length)
{
    auto& reader = *static_cast<ComponentText*> (data);
    if (reader.inside)
        reader.text.append (text, (std::size_t) length);
}

// A document type could declare entities; no state has one.
void XMLCALL startDocumentType (void* data, const XML_Char*, const XML_Char*, const XML_Char*, int)
{
    auto& reader = *static_cast<ComponentText*> (data);
    reader.declaresType = true;
    XML_StopParser (reader.parser, XML_FALSE);
}

struct ParserDeleter
{
    void operator() (XML_Parser parser) const { XML_ParserFree (parser); }
};

// The text of the document's IComponent element; an empty reason when the
// document was read.
juce::String readComponentText (std::string_view document, std::string& text)
{
    // The framework's hosting reads the document as UTF-8 whatever it declares.
    const std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserDeleter> parser (XML_ParserCreate ("UTF-8"));
    if (parser == nullptr)
        return "no memory to read it";

    ComponentText reader;
    reader.parser = parser.get();
    XML_SetUserData (parser.get(), &reader);
    XML_SetElementHandler (parser.get(), startElement, endElement);
    XML_SetCharacterDataHandler (parser.get(), characters);
    XML_SetStartDoctypeDeclHandler (parser.get(), startDocumentType);

    if (XML_Parse (parser.get(), document.data(), (int) document.size(), XML_TRUE) != XML_STATUS_OK)
    {
        if (reader.declaresType)
            return "its XML declares a document type";
        return "its XML is not well-formed (line " + juce::String ((juce::int64) XML_GetCurrentLineNumber (parser.get()))
               + ", column " + juce::String ((juce::int64) XML_GetCurrentColumnNumber (parser.get())) + ": "
               + juce::String (XML_ErrorString (XML_GetErrorCode (parser.get()))) + ")";
    }
    if (! reader.found)
        return "it holds no IComponent element, so a host hands the plug-in nothing";

    text = std::move (reader.text);
    return {};
}

// The framework's 6-bit text of a block ("<byte count>.<characters>"),
// exactly as its writer makes it, decoded.
bool decodeBlockText (const std::string& text, juce::MemoryBlock& block)
{
    static constexpr std::string_view alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    static const auto inAlphabet = []
    {
        std::array<bool, 256> table {};
        for (const char c : alphabet)
            table[(unsigned char) c] = true;
        return table;
    }();

    static constexpr std::string_view blanks = " \t\r\n";
    const auto first = text.find_first_not_of (blanks);
    if (first == std::string::npos)
        return false;
    const auto trimmed = text.substr (first, text.find_last_not_of (blanks) + 1 - first);

    const auto dot = trimmed.find ('.');
    if (dot == std::string::npos || dot == 0 || dot > 9
        || ! std::all_of (trimmed.begin(), trimmed.begin() + (std::ptrdiff_t) dot, [] (char c) { return c >= '0' && c <= '9'; }))
        return false;

    const auto count = std::stoull (trimmed.substr (0, dot));
    const std::string_view encoded (trimmed.data() + dot + 1, trimmed.size() - dot - 1);
    if (encoded.size() != (count * 8 + 5) / 6
        || ! std::all_of (encoded.begin(), encoded.end(), [] (char c) { return inAlphabet[(unsigned char) c]; }))
        return false;

    return block.fromBase64Encoding (trimmed.c_str()) && block.getSize() == count;
}

// What the plug-in's VST3 layer hands on of a component state: the bytes
// before its own data when that data's mark ends the state.
juce::String stripLayerData (const juce::MemoryBlock& component, juce::MemoryBlock& pluginState)
{
    static constexpr std::string_view mark = "JUCEPrivateData";
    const auto* bytes = static_cast<const char*> (component.getData());
    auto size = component.getSize();

    if (size >= mark.size() + 8 && std::memcmp (bytes + size - mark.size(), mark.data(), mark.size()) == 0)
    {
        // Eight zero bytes, the layer's data, its size, the mark.
        const auto dataSize = (juce::uint64) juce::ByteOrder::littleEndianInt64 (bytes + size - mark.size() - 8);
        const auto framing = (juce::uint64) mark.size() + 16;
        if (size < framing || dataSize > size - framing)
            return "the VST3 layer's data at the end of its component state is damaged";
        size -= (std::size_t) (dataSize + framing);
    }

    if (size == 0)
        return "it holds no plug-in state";
    pluginState.replaceAll (bytes, size);
    return {};
}

[[noreturn]] void refuse (const juce::File& file, const juce::String& reason)
{
    throw HostError ("the state file " + file.getFullPathName() + " was refused: " + reason);
}
} // namespace

HostedState readStateFile (const juce::File& file)
{
    std::error_code error;
    const std::filesystem::path path (file.getFullPathName().toStdString());
    if (! std::filesystem::is_regular_file (path, error))
        throw HostError ("cannot read the state file " + file.getFullPathName()
                         + (file.isDirectory() ? " (a folder)" : file.exists() ? " (not a regular file)" : " (no such file)"));
    const auto size = std::filesystem::file_size (path, error);
    if (error)
        throw HostError ("cannot read the state file " + file.getFullPathName());
    if (size == 0)
        throw HostError ("the state file " + file.getFullPathName() + " is empty");
    if (size > maxStateFileBytes)
        refuse (file, "it is larger than any state (" + juce::String ((juce::int64) size) + " bytes, at most "
                          + juce::String ((juce::int64) maxStateFileBytes) + ")");

    juce::MemoryBlock data;
    if (! file.loadFileAsData (data) || data.getSize() != size)
        throw HostError ("cannot read the state file " + file.getFullPathName());

    // The framework's hosting: "VC2!", a length, the document (up to that
    // length and the first zero byte).
    const auto* bytes = static_cast<const char*> (data.getData());
    if (data.getSize() < 4 || std::memcmp (bytes, "VC2!", 4) != 0)
        refuse (file, "it does not begin with the framework's \"VC2!\" mark, so a host drops it"
                      " (a preset file is no state; --preset loads presets)");
    const auto length = data.getSize() > 8 ? (juce::int32) juce::ByteOrder::littleEndianInt (bytes + 4) : 0;
    if (length <= 0)
        refuse (file, "its length after the \"VC2!\" mark is missing, 0 or out of range, so a host drops it");
    std::string_view document (bytes + 8, std::min (data.getSize() - 8, (std::size_t) length));
    document = document.substr (0, document.find ('\0'));

    std::string text;
    if (const auto reason = readComponentText (document, text); reason.isNotEmpty())
        refuse (file, reason);

    HostedState state;
    if (! decodeBlockText (text, state.component))
        refuse (file, "its IComponent text is not the framework's 6-bit text of a block, so a host drops it");
    if (const auto reason = stripLayerData (state.component, state.pluginState); reason.isNotEmpty())
        refuse (file, reason);
    return state;
}
} // namespace tramlo::host
