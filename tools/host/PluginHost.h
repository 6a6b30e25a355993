// Loading a VST3 bundle and running it the way a host does: create the
// instance, choose the bus layout, prepare, pump the message thread, process
// in blocks, release.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace tramlo::host
{
// Every failure of the host library: the text is one line, meant for a user.
class HostError : public std::runtime_error
{
public:
    explicit HostError (const juce::String& message) : std::runtime_error (message.toStdString()) {}
};

// A request the plug-in has no answer for: an unknown parameter or preset, or
// a value a parameter does not take. A command-line tool reports it as bad
// usage, not as a failure of the plug-in or of a file.
class UsageError : public HostError
{
public:
    using HostError::HostError;
};

struct LoadedPlugin
{
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};

// Loads the first plug-in in a .vst3 bundle, created for this rate and block
// size. Relative paths and symbolic links are resolved first (the VST3 loader
// wants the real path). Must run on the message thread.
LoadedPlugin loadVst3 (const juce::String& bundlePath, double sampleRate, int blockSize);

// Dispatches messages on this (the message) thread for about this long: the
// hosted plug-in's timers and asynchronous updates run here.
void pumpMessages (int milliseconds);

// When this program's framework shuts down next to the wrap of its 32-bit
// millisecond counter, the stop of its timer thread waits until the counter
// has wrapped (engine/CounterWrap.h). Call once the framework is initialised.
void keepShutdownClearOfCounterWrap();

// The host's layout with only the main buses changed to these channel counts.
juce::AudioProcessor::BusesLayout mainBusLayout (const juce::AudioProcessor& processor, int inputs, int outputs);

// Asks the plug-in whether it accepts the layout, as a host does before it
// commits (the instance must not be prepared).
bool supportsMainLayout (juce::AudioPluginInstance& instance, int inputs, int outputs);

// How a file's channels are fed to the plug-in and what comes out.
struct ChannelPlan
{
    int fileChannels = 0;
    int pluginInputs = 0;
    int pluginOutputs = 0;

    juce::String describe() const;
};

// Sets the layout for a mono or stereo source: stereo in/out for stereo;
// for mono, mono in -> stereo out when supported, else the mono channel is
// duplicated into stereo in/out, else mono in/out.
ChannelPlan applyLayoutFor (juce::AudioPluginInstance& instance, int fileChannels);

// prepareToPlay, then a short pump so the plug-in's message-thread work runs.
void prepare (juce::AudioPluginInstance& instance, double sampleRate, int blockSize);

// Processes the source in blocks of at most blockSize samples (the instance
// must be prepared for that size) and returns the plug-in's output, one
// channel per plug-in output. The source channels are mapped by the plan.
struct ProcessedAudio
{
    juce::AudioBuffer<float> audio;
    double processingSeconds = 0.0; // wall time inside processBlock only
};
ProcessedAudio processInBlocks (juce::AudioPluginInstance& instance, const juce::AudioBuffer<float>& source,
                                const ChannelPlan& plan, int blockSize);

// How an offline pass begins and ends.
struct RenderOptions
{
    // Silence processed before the source and dropped from the output, so the
    // plug-in's start-up (ramps and fades after prepare) is over when the
    // source begins. Rounded up to whole blocks.
    double prerollSeconds = 0.1;
    // Silence processed after the source, kept in the output: the plug-in's
    // ringing. Empty: the tail the plug-in reports once the source has been
    // processed (at most maxTailSeconds).
    std::optional<double> tailSeconds;
};

// The longest tail taken from the plug-in's report; an infinite or longer
// report is cut to this.
constexpr double maxTailSeconds = 30.0;

struct RenderedAudio : ProcessedAudio
{
    int prerollSamples = 0;   // processed before the source, not in audio
    int tailSamples = 0;      // at the end of audio, after the source
    double reportedTailSeconds = 0.0; // what the plug-in said (may be infinite)
};

// The whole host sequence for an offline pass: prepare, pump, the pre-roll,
// the source, the tail, release. The output is the source's length plus the
// tail, and its first sample is the plug-in's response to the source's first.
RenderedAudio render (juce::AudioPluginInstance& instance, const juce::AudioBuffer<float>& source,
                      const ChannelPlan& plan, double sampleRate, int blockSize, const RenderOptions& options = {});

struct Levels
{
    double peakDb = 0.0; // -infinity for silence
    double rmsDb = 0.0;  // over every channel and sample
    bool finite = true;  // no NaN or infinity anywhere
};
Levels measure (const juce::AudioBuffer<float>& audio);

// "-6.0 dBFS", or "-inf dBFS".
juce::String formatDb (double db);
} // namespace tramlo::host
