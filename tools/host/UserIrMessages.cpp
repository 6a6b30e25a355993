/*
 * Finds the hosted plug-in's VST3 component through the framework's extensions visitor and asks it
 * for the user-IR message interface. It then drains the queued text into a buffer that grows as
 * needed and splits that text into separate messages. The interface pointer that queryInterface
 * hands back is released once the text is taken; a plug-in without the component or the interface
 * yields an empty list.
 */
#include "UserIrMessages.h"

#include "engine/UserIrMessageChannel.h"

#include <pluginterfaces/vst/ivstcomponent.h>

#include <vector>

namespace tramlo::host
{
namespace
{
struct ComponentFinder final : juce::ExtensionsVisitor
{
    void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }

    Steinberg::Vst::IComponent* component = nullptr;
};

juce::String takeText (tramlo::IUserIrMessages& messages)
{
    // A zero or negative count gives empty text. A count at least the buffer's size means nothing
    // was taken, so the buffer grows to count + 1 and the call is made again.
    std::vector<Steinberg::char8> buffer (4096);
    for (;;)
    {
        const auto bytes = messages.takeUserIrMessages (buffer.data(), (Steinberg::int32) buffer.size());
        if (bytes <= 0)
            return {};
        if ((size_t) bytes < buffer.size())
            return juce::String::fromUTF8 (buffer.data(), bytes);
        // More than fits: nothing was taken; again with room for all of it.
        buffer.resize ((size_t) bytes + 1);
    }
}
} // namespace

juce::StringArray takeUserIrMessages (juce::AudioPluginInstance& instance)
{
    ComponentFinder finder;
    instance.getExtensions (finder);
    if (finder.component == nullptr)
        return {};

    void* found = nullptr;
    if (finder.component->queryInterface (tramlo::IUserIrMessages::iid, &found) != Steinberg::kResultOk || found == nullptr)
        return {};
    auto* messages = static_cast<tramlo::IUserIrMessages*> (found);
    const auto text = takeText (*messages);
    messages->release();

    // The plug-in joins its messages with a blank line.
    juce::StringArray list;
    // Each pass keeps the text before the first "\n\n" and moves past that separator. For example,
    // "a\n\n\n\nb" yields "a", "" and "b"; once no separator is left, the rest becomes empty and
    // the loop ends.
    for (auto rest = text; rest.isNotEmpty(); rest = rest.fromFirstOccurrenceOf ("\n\n", false, false))
        list.add (rest.upToFirstOccurrenceOf ("\n\n", false, false));
    list.removeEmptyStrings();
    return list;
}
} // namespace tramlo::host
