#include "AudioFiles.h"

#include "PluginHost.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <limits>

namespace tramlo::host
{
namespace
{
juce::File fileFor (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}
} // namespace

AudioFileData readWav (const juce::String& path)
{
    const auto file = fileFor (path);
    if (! file.existsAsFile())
        throw HostError ("no such WAV file: " + path);

    juce::WavAudioFormat wav;
    auto stream = file.createInputStream();
    if (stream == nullptr)
        throw HostError ("cannot open " + path);

    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.release(), true));
    if (reader == nullptr)
        throw HostError ("not a readable WAV file: " + path);

    const auto channels = (int) reader->numChannels;
    if (channels != 1 && channels != 2)
        throw HostError (path + " has " + juce::String (channels) + " channels; mono or stereo expected");
    if (reader->sampleRate <= 0.0)
        throw HostError (path + " has no valid sample rate");
    if (reader->lengthInSamples > std::numeric_limits<int>::max())
        throw HostError (path + " is too long");

    AudioFileData data;
    data.sampleRate = reader->sampleRate;
    data.bitsPerSample = (int) reader->bitsPerSample;
    data.audio.setSize (channels, (int) reader->lengthInSamples);
    if (! reader->read (&data.audio, 0, (int) reader->lengthInSamples, 0, true, channels > 1))
        throw HostError ("cannot read the samples of " + path);
    return data;
}

void writeWav (const juce::String& path, const juce::AudioBuffer<float>& audio, double sampleRate, int bitsPerSample)
{
    const auto file = fileFor (path);
    if (! file.getParentDirectory().createDirectory())
        throw HostError ("cannot create the folder for " + path);

    juce::TemporaryFile temporary (file);
    {
        juce::WavAudioFormat wav;
        auto stream = temporary.getFile().createOutputStream();
        if (stream == nullptr)
            throw HostError ("cannot write " + path);

        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), bitsPerSample, {}, 0));
        if (writer == nullptr)
            throw HostError ("cannot write a " + juce::String (bitsPerSample) + "-bit WAV with "
                             + juce::String (audio.getNumChannels()) + " channels at " + juce::String (sampleRate) + " Hz");
        stream.release(); // the writer owns it now

        if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
            throw HostError ("cannot write the samples of " + path);
    }

    if (! temporary.overwriteTargetFileWithTemporary())
        throw HostError ("cannot replace " + path);
}
} // namespace tramlo::host
