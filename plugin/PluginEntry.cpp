// The plug-in's entry point and its editor: the one place where the audio
// processor meets the editor, so neither library depends on the other.
#include "editor/TramloAudioProcessorEditor.h"
#include "engine/CounterWrap.h"
#include "engine/PluginProcessor.h"
#include "uikit/Rescale.h"
#include "uikit/ThemeFonts.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // When the module's last instance goes, the framework shuts down and stops
    // its timer thread with a time-out: not next to the counter's wrap.
    Kestrix::rt::TimerThreadStopGuard::ensure();
    return new TramloAudioProcessor();
}

juce::AudioProcessorEditor* TramloAudioProcessor::createEditor()
{
    // The host sees the scaling editor; the real editor keeps its design size inside it.
    return new kexRescale::Editor (*this, std::make_unique<TramloAudioProcessorEditor> (*this), "tramlo",
                                   ThemeFonts::medium (18.0f));
}
