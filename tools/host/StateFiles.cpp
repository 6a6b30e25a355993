#include "StateFiles.h"

#include "PluginHost.h"

#include "content/StateXml.h"
#include "content/XmlReader.h"
#include "engine/Vst3LayerState.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string_view>

namespace tramlo::host
{
namespace
{
// What the framework's hosting reads of its document: the first child of the
// root (whatever its name) named IComponent, letter case ignored as its
// look-up does, and the text in it. Everything else is left out.
class ComponentRules final : public XmlReader::DocumentRules
{
public:
    enum Kind
    {
        root,
        component
    };

    void startDocument() override { found = false; }

    int elementKind (int parentKind, std::string_view name) override
    {
        if (parentKind == XmlReader::noParent)
            return root;
        if (parentKind == root && ! found
            && XmlReader::nameIs (name, "IComponent"))
        {
            found = true;
            return component;
        }
        return XmlReader::leaveOut;
    }

    bool readsAttribute (int, std::string_view) const override { return false; }

    XmlReader::Text textIn (int kind) const override
    {
        return kind == component ? XmlReader::Text::read : XmlReader::Text::ignored;
    }

private:
    bool found = false;
};

juce::String describe (const XmlReader::Refusal& refusal)
{
    using Reason = XmlReader::Refusal::Reason;
    switch (refusal.reason)
    {
        case Reason::notWellFormed:
            return "its XML is not well-formed (line " + juce::String (refusal.line) + ", column "
                   + juce::String (refusal.column) + ": " + refusal.message + ")";
        case Reason::documentType:
            return "its XML declares a document type";
        case Reason::tooDeep:
            return "its XML nests elements deeper than " + juce::String (XmlReader::maxElementDepth)
                   + " levels (the framework's hosting writes 2)";
        case Reason::noMemory:
            return "no memory to read it";
        case Reason::none:
        case Reason::brokenRule:
        case Reason::tooLong:
            break;
    }
    return "its XML cannot be read";
}

// The text of the document's IComponent element; an empty reason when the
// document was read.
juce::String readComponentText (std::string_view document, juce::String& text)
{
    ComponentRules rules;
    XmlReader::Refusal refusal;
    const auto root = XmlReader::read (document.data(), document.size(), rules, &refusal);
    if (root == nullptr)
        return describe (refusal);

    // The root keeps nothing but the component element.
    const auto* component = root->getFirstChildElement();
    if (component == nullptr)
        return "it holds no IComponent element, so a host hands the plug-in nothing";

    text = component->getAllSubText();
    return {};
}

// What the plug-in's VST3 layer hands on of a component state: the bytes
// before its trailer, read by the layer's own trailer reader.
juce::String stripLayerData (const juce::MemoryBlock& component, juce::MemoryBlock& pluginState)
{
    const auto layer = Vst3LayerState::split (component.getData(), component.getSize());
    if (layer.trailer == Vst3LayerState::Trailer::damaged)
        return "the VST3 layer's data at the end of its component state is damaged";
    if (layer.pluginStateBytes == 0)
        return "it holds no plug-in state";
    pluginState.replaceAll (component.getData(), layer.pluginStateBytes);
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

    juce::String text;
    if (const auto reason = readComponentText (document, text); reason.isNotEmpty())
        refuse (file, reason);

    // The component state is larger than a slot's snapshot: any count up to
    // the largest file, zero bytes too (refused below as no plug-in state).
    HostedState state;
    if (! decodeBlockText ({ text.toRawUTF8(), text.getNumBytesAsUTF8() }, { 0, maxStateFileBytes, 9 }, state.component))
        refuse (file, "its IComponent text is not the framework's 6-bit text of a block, so a host drops it");
    if (const auto reason = stripLayerData (state.component, state.pluginState); reason.isNotEmpty())
        refuse (file, reason);
    return state;
}
} // namespace tramlo::host
