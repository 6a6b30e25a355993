#include "AudioFiles.h"

#include "PluginHost.h"
#include "engine/SampleRates.h"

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

// A file stream that remembers where the last read started: after the reader
// has parsed the header, reading one sample frame tells where the audio data
// begins, and so how much of it the file really holds. The WAV reader itself
// pads a short file with silence and reports success.
class PositionTrackingStream : public juce::InputStream
{
public:
    explicit PositionTrackingStream (std::unique_ptr<juce::FileInputStream> source) : file (std::move (source)) {}

    juce::int64 getTotalLength() override { return file->getTotalLength(); }
    bool isExhausted() override { return file->isExhausted(); }
    juce::int64 getPosition() override { return file->getPosition(); }
    bool setPosition (juce::int64 position) override { return file->setPosition (position); }

    int read (void* destination, int bytes) override
    {
        lastReadStart = file->getPosition();
        return file->read (destination, bytes);
    }

    juce::int64 lastReadStart = -1;

private:
    std::unique_ptr<juce::FileInputStream> file;
};

juce::String durationText (juce::int64 samples, double sampleRate)
{
    return juce::String ((double) samples / sampleRate, 3) + " s (" + juce::String (samples) + " samples)";
}
} // namespace

AudioFileData readWav (const juce::String& path)
{
    const auto file = fileFor (path);
    if (file.isDirectory())
        throw HostError (path + " is a folder, not a WAV file");
    if (! file.existsAsFile())
        throw HostError ("no such WAV file: " + path);
    if (file.getSize() == 0)
        throw HostError (path + " is empty (0 bytes)");

    auto opened = file.createInputStream();
    if (opened == nullptr || opened->failedToOpen())
        throw HostError ("cannot open " + path);
    auto* stream = new PositionTrackingStream (std::move (opened));

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream, true));
    if (reader == nullptr)
        throw HostError ("not a readable WAV file: " + path);

    const auto channels = (int) reader->numChannels;
    if (channels != 1 && channels != 2)
        throw HostError (path + " has " + juce::String (channels) + " channels; mono or stereo expected");
    if (reader->sampleRate <= 0.0)
        throw HostError (path + " has no valid sample rate");
    // Past the plug-in's highest rate it would only pass the audio through,
    // and the tail and pre-roll grow with the rate (gigabytes at 2^31 - 1 Hz).
    if (reader->sampleRate > SampleRates::highest)
        throw HostError (path + " has a sample rate of " + juce::String ((juce::int64) reader->sampleRate) + " Hz; tramlo-host renders at most "
                         + juce::String ((juce::int64) SampleRates::highest) + " Hz");
    // The reader decodes 8, 16, 24 and 32-bit integer samples and 32-bit float
    // ones; it takes other widths (a float of 16 bits is read as integers)
    // and leaves their samples unwritten.
    const auto bits = (int) reader->bitsPerSample;
    const bool decoded = reader->usesFloatingPointData ? bits == 32 : (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    if (! decoded)
        throw HostError (path + " holds " + juce::String (bits) + "-bit " + (reader->usesFloatingPointData ? "float" : "integer")
                         + " samples; 8, 16, 24 or 32-bit integer or 32-bit float samples expected");
    if (reader->lengthInSamples <= 0)
        throw HostError (path + " holds no audio (0 samples)");
    if (reader->lengthInSamples > std::numeric_limits<int>::max())
        throw HostError (path + " is too long");

    // Where the samples start, then how many whole frames follow in the file.
    juce::AudioBuffer<float> probe (channels, 1);
    reader->read (&probe, 0, 1, 0, true, channels > 1);
    const auto bytesPerFrame = (juce::int64) channels * (juce::int64) ((reader->bitsPerSample + 7) / 8);
    if (stream->lastReadStart >= 0 && bytesPerFrame > 0)
    {
        const auto held = juce::jmax ((juce::int64) 0, (file.getSize() - stream->lastReadStart) / bytesPerFrame);
        if (held < reader->lengthInSamples)
            throw HostError (path + " is truncated: its header announces " + durationText (reader->lengthInSamples, reader->sampleRate)
                             + " of audio but the file holds " + durationText (held, reader->sampleRate));
    }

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
