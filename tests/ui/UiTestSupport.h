// Small pieces shared by the UI kit's tests: processors built as a given
// plug-in format would build them, and a processor with a handful of
// parameters for the tests that need no signal path.
#pragma once

#include "engine/ParameterStoreHost.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <utility>

namespace uitest
{
// Builds a processor as the wrapper of this type would; the next processor
// built afterwards is unaffected.
template <typename Processor, typename... Args>
std::unique_ptr<Processor> makeUnderWrapper (juce::AudioProcessor::WrapperType type, Args&&... args)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (type);
    struct Reset
    {
        ~Reset() { juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined); }
    } reset;
    return std::make_unique<Processor> (std::forward<Args> (args)...);
}

// A processor with three parameters: "gain" and "pan" are automatable,
// "hidden" is not.
inline juce::AudioProcessorValueTreeState::ParameterLayout smallLayout()
{
    return { std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "gain", 1 }, "Gain", 0.0f, 1.0f, 0.5f),
             std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "hidden", 1 }, "Hidden", juce::NormalisableRange<float> (0.0f, 1.0f),
                                                          0.5f, juce::AudioParameterFloatAttributes().withAutomatable (false)),
             std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "pan", 1 }, "Pan", 0.0f, 1.0f, 0.5f) };
}

class SmallProcessor : public ParameterStoreHost
{
public:
    SmallProcessor() : ParameterStoreHost (smallLayout()) {}
};

// The framework's desktop windows need the window manager's atoms; on a bare
// X server they fail with BadAtom and take the whole program with them.
bool desktopWindowsWork();

// Whether the X server shows this window (mapped, with every ancestor
// mapped). Asked on a connection of its own, so the framework's connection
// reads no events ahead.
bool isViewable (juce::ComponentPeer& peer);

// Dispatches until the component's window is on the screen and every event
// its showing brought (expose, focus) has been dispatched: after a round trip
// to the server none waits in the framework's queue or on its connection.
bool settledOnScreen (juce::Component& component);
} // namespace uitest
