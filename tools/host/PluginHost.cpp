/*
 * Loads a VST3 bundle through JUCE's plug-in format manager and drives the instance in a host's
 * order: pick a main bus layout, prepare, process in blocks, release, pumping the message loop
 * after preparing and after releasing. render builds an offline pass out of three processInBlocks
 * calls: a discarded pre-roll of silence rounded up to whole blocks, the source, then a tail of
 * silence whose length comes from the options or from the plug-in's report. The instance keeps its
 * state from one call to the next, so the tail continues from the source. Failures throw HostError
 * with a one-line message; measure and formatDb report peak and RMS levels.
 */
#include "PluginHost.h"

#include "engine/CounterWrap.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <limits>

namespace tramlo::host
{
namespace
{
// Uses std::filesystem with error codes rather than exceptions, so each failure becomes a
// HostError.
juce::String realBundlePath (const juce::String& bundlePath)
{
    if (bundlePath.trim().isEmpty())
        throw HostError ("no bundle given");

    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path given (bundlePath.toStdString());
    if (! fs::exists (given, error))
        throw HostError ("no such bundle: " + bundlePath);

    const auto real = fs::canonical (given, error);
    if (error)
        throw HostError ("cannot resolve the bundle path " + bundlePath + ": " + juce::String (error.message()));

    // Checked on the resolved path, so a link ending in .vst3 whose target folder lacks that
    // extension is refused.
    if (! fs::is_directory (real) || real.extension() != ".vst3")
        throw HostError ("not a VST3 bundle (a folder ending in .vst3): " + bundlePath);

    return juce::String (real.string());
}
} // namespace

LoadedPlugin loadVst3 (const juce::String& bundlePath, double sampleRate, int blockSize)
{
    const auto path = realBundlePath (bundlePath);

    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::VST3PluginFormat());
    // The only format added, so index 0 is the VST3 format.
    auto& vst3 = *formats.getFormat (0);

    juce::OwnedArray<juce::PluginDescription> found;
    vst3.findAllTypesForFile (found, path);
    if (found.isEmpty())
        throw HostError ("the bundle holds no loadable VST3 plug-in (missing or broken module?): " + path);

    LoadedPlugin loaded;
    // A bundle holding several plug-ins yields only its first description.
    loaded.description = *found.getFirst();

    juce::String error;
    loaded.instance = formats.createPluginInstance (loaded.description, sampleRate, blockSize, error);
    if (loaded.instance == nullptr)
        throw HostError ("cannot create the plug-in " + loaded.description.name + " from " + path
                         + (error.isNotEmpty() ? ": " + error : juce::String()));

    // The instance knows more than the scan (for one, its version).
    loaded.instance->fillInPluginDescription (loaded.description);
    return loaded;
}

void keepShutdownClearOfCounterWrap()
{
    Kestrix::rt::TimerThreadStopGuard::ensure();
}

void pumpMessages (int milliseconds)
{
    if (auto* messages = juce::MessageManager::getInstance())
        messages->runDispatchLoopUntil (milliseconds);
}

juce::AudioProcessor::BusesLayout mainBusLayout (const juce::AudioProcessor& processor, int inputs, int outputs)
{
    // Starts from the current layout so any other buses keep their sets; a processor without a
    // main input or output bus keeps that side empty.
    auto layout = processor.getBusesLayout();
    if (! layout.inputBuses.isEmpty())
        layout.inputBuses.getReference (0) = juce::AudioChannelSet::canonicalChannelSet (inputs);
    if (! layout.outputBuses.isEmpty())
        layout.outputBuses.getReference (0) = juce::AudioChannelSet::canonicalChannelSet (outputs);
    return layout;
}

bool supportsMainLayout (juce::AudioPluginInstance& instance, int inputs, int outputs)
{
    const auto layout = mainBusLayout (instance, inputs, outputs);
    // A plug-in lacking a main input or output bus is refused without being asked.
    if (layout.inputBuses.isEmpty() || layout.outputBuses.isEmpty())
        return false;
    return instance.checkBusesLayoutSupported (layout);
}

juce::String ChannelPlan::describe() const
{
    // 1 channel reads as mono, 2 as stereo, any other count as "N ch"; the plan {1, 2, 2} reads
    // "mono in -> stereo out (mono source duplicated)".
    auto name = [] (int channels) { return channels == 1 ? juce::String ("mono") : channels == 2 ? juce::String ("stereo") : juce::String (channels) + " ch"; };
    auto text = name (pluginInputs) + " in -> " + name (pluginOutputs) + " out";
    if (fileChannels == 1 && pluginInputs == 2)
        text << " (mono source duplicated)";
    return text;
}

ChannelPlan applyLayoutFor (juce::AudioPluginInstance& instance, int fileChannels)
{
    if (fileChannels != 1 && fileChannels != 2)
        throw HostError ("the source has " + juce::String (fileChannels) + " channels; mono or stereo expected");

    struct Candidate { int inputs, outputs; };
    const Candidate stereoChoices[] = { { 2, 2 } };
    // Tried in order and the first layout the plug-in both accepts and applies wins, so a mono
    // source prefers 1 in and 2 out, then 2 and 2 with the channel duplicated, then 1 and 1.
    const Candidate monoChoices[] = { { 1, 2 }, { 2, 2 }, { 1, 1 } };

    const auto* begin = fileChannels == 2 ? std::begin (stereoChoices) : std::begin (monoChoices);
    const auto* end = fileChannels == 2 ? std::end (stereoChoices) : std::end (monoChoices);

    for (auto* c = begin; c != end; ++c)
    {
        if (! supportsMainLayout (instance, c->inputs, c->outputs))
            continue;
        // A layout the check accepted can still be refused when set; the next candidate is tried
        // then.
        if (! instance.setBusesLayout (mainBusLayout (instance, c->inputs, c->outputs)))
            continue;
        // The channel counts are read back from the instance, so the plan records what was
        // actually set.
        return { fileChannels, instance.getMainBusNumInputChannels(), instance.getMainBusNumOutputChannels() };
    }

    throw HostError ("the plug-in accepts no bus layout for a " + juce::String (fileChannels == 1 ? "mono" : "stereo")
                     + " source");
}

void prepare (juce::AudioPluginInstance& instance, double sampleRate, int blockSize)
{
    instance.setRateAndBufferSizeDetails (sampleRate, blockSize);
    instance.prepareToPlay (sampleRate, blockSize);
    // Gives message-thread work started by preparing a chance to run before any audio is
    // processed.
    pumpMessages (100);
}

ProcessedAudio processInBlocks (juce::AudioPluginInstance& instance, const juce::AudioBuffer<float>& source,
                                const ChannelPlan& plan, int blockSize)
{
    if (blockSize < 1)
        throw HostError ("the block size must be at least 1");

    const int inputs = instance.getTotalNumInputChannels();
    const int outputs = instance.getTotalNumOutputChannels();
    const int total = source.getNumSamples();
    // processBlock uses one buffer for input and output, so the block is as wide as the larger
    // side, and at least one channel wide.
    const int width = juce::jmax (inputs, outputs, 1);

    ProcessedAudio result;
    result.audio.setSize (juce::jmax (outputs, 1), total);
    result.audio.clear();

    // Allocated once and reused; each block is a view of its first n samples, so a short last
    // block needs no new allocation.
    juce::AudioBuffer<float> block (width, blockSize);
    juce::MidiBuffer midi;
    std::chrono::steady_clock::duration busy {};

    for (int start = 0; start < total; start += blockSize)
    {
        const int n = juce::jmin (blockSize, total - start);
        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), width, n);
        // Clearing every channel each block keeps channels past the inputs from carrying the
        // previous block's output; the source channel index is clamped, so one source channel
        // feeds every input.
        view.clear();

        // The main input bus comes first in the host's channel order; a mono
        // source fills every input channel.
        for (int ch = 0; ch < juce::jmin (inputs, plan.pluginInputs); ++ch)
            view.copyFrom (ch, 0, source, juce::jmin (ch, source.getNumChannels() - 1), start, n);

        midi.clear();
        const auto before = std::chrono::steady_clock::now();
        instance.processBlock (view, midi);
        // Only time spent inside processBlock is summed, not the copying around it.
        busy += std::chrono::steady_clock::now() - before;

        for (int ch = 0; ch < outputs; ++ch)
            result.audio.copyFrom (ch, start, view, ch, 0, n);
    }

    result.processingSeconds = std::chrono::duration<double> (busy).count();
    return result;
}

RenderedAudio render (juce::AudioPluginInstance& instance, const juce::AudioBuffer<float>& source,
                      const ChannelPlan& plan, double sampleRate, int blockSize, const RenderOptions& options)
{
    if (blockSize < 1)
        throw HostError ("the block size must be at least 1");
    // Rounds seconds up to whole samples, with a small epsilon so a product only a hair above a
    // whole number is not rounded up a full sample.
    auto samplesFor = [sampleRate] (double seconds) { return (juce::int64) std::ceil (seconds * sampleRate - 1.0e-9); };
    auto silence = [&source] (juce::int64 samples)
    {
        // Refuses lengths that would not fit in an int next to the source; the silence has the
        // source's channel count, so the plan maps it the same way.
        if (samples > std::numeric_limits<int>::max() - source.getNumSamples())
            throw HostError ("the render would be too long");
        return juce::AudioBuffer<float> (source.getNumChannels(), (int) samples);
    };

    // A render is an offline render, as a DAW's export is: the plug-in is
    // told so before it is prepared, and with every call.
    RenderedAudio result;
    instance.setNonRealtime (true);
    prepare (instance, sampleRate, blockSize);

    // Rounded up to whole blocks: 0.1 s at 44100 Hz with 512-sample blocks is 4410 samples, so 9
    // blocks or 4608 samples.
    const auto prerollBlocks = (samplesFor (juce::jmax (0.0, options.prerollSeconds)) + blockSize - 1) / blockSize;
    auto preroll = silence (prerollBlocks * blockSize);
    // A new AudioBuffer holds uninitialised samples, so the silence must be cleared.
    preroll.clear();
    result.prerollSamples = preroll.getNumSamples();
    // Its output is discarded; only its processing time is added to the total.
    const auto before = processInBlocks (instance, preroll, plan, blockSize);

    auto main = processInBlocks (instance, source, plan, blockSize);

    // Asked when the source is through, as a host asks at the end of a render.
    result.reportedTailSeconds = instance.getTailLengthSeconds();
    // An explicit tail is used as given, only floored at zero; a reported tail is held to
    // 0..maxTailSeconds, and a report that is not finite becomes maxTailSeconds.
    const double tailSeconds = options.tailSeconds.has_value()
                                   ? juce::jmax (0.0, *options.tailSeconds)
                                   : (std::isfinite (result.reportedTailSeconds)
                                          ? juce::jlimit (0.0, maxTailSeconds, result.reportedTailSeconds)
                                          : maxTailSeconds);
    auto tail = silence (samplesFor (tailSeconds));
    tail.clear();
    const auto after = processInBlocks (instance, tail, plan, blockSize);
    result.tailSamples = tail.getNumSamples();

    instance.releaseResources();
    pumpMessages (20);

    // The output is the source pass followed by the tail pass, with the main pass's channel count.
    result.audio.setSize (main.audio.getNumChannels(), main.audio.getNumSamples() + after.audio.getNumSamples());
    for (int ch = 0; ch < result.audio.getNumChannels(); ++ch)
    {
        result.audio.copyFrom (ch, 0, main.audio, ch, 0, main.audio.getNumSamples());
        result.audio.copyFrom (ch, main.audio.getNumSamples(), after.audio, ch, 0, after.audio.getNumSamples());
    }
    result.processingSeconds = before.processingSeconds + main.processingSeconds + after.processingSeconds;
    return result;
}

Levels measure (const juce::AudioBuffer<float>& audio)
{
    Levels levels;
    double peak = 0.0, sumSquares = 0.0;
    // The RMS divisor counts every sample, non-finite ones included, although those add nothing to
    // the sum.
    const auto count = (double) audio.getNumChannels() * audio.getNumSamples();

    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
    {
        const float* data = audio.getReadPointer (ch);
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const double x = data[i];
            // A NaN or infinity marks the result and is skipped, so peak and RMS stay finite.
            if (! std::isfinite (x))
            {
                levels.finite = false;
                continue;
            }
            peak = juce::jmax (peak, std::abs (x));
            sumSquares += x * x;
        }
    }

    // Zero gain maps to negative infinity, which formatDb shows as "-inf dBFS"; an empty buffer
    // has a count of 0 and is measured as silence.
    auto toDb = [] (double gain) { return gain > 0.0 ? 20.0 * std::log10 (gain) : -std::numeric_limits<double>::infinity(); };
    levels.peakDb = toDb (peak);
    levels.rmsDb = toDb (count > 0 ? std::sqrt (sumSquares / count) : 0.0);
    return levels;
}

juce::String formatDb (double db)
{
    // One decimal place: -6.02 becomes "-6.0 dBFS".
    return std::isfinite (db) ? juce::String (db, 1) + " dBFS" : juce::String ("-inf dBFS");
}
} // namespace tramlo::host
