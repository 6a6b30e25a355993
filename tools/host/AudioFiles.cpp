#include "AudioFiles.h"

#include "PluginHost.h"
#include "engine/SampleRates.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <limits>
#include <optional>
#include <string>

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

juce::String channelsText (const juce::String& path, int channels)
{
    return path + " has " + juce::String (channels) + " channels; mono or stereo expected";
}

juce::String widthText (const juce::String& path, int bits, bool floatSamples)
{
    return path + " holds " + juce::String (bits) + "-bit " + (floatSamples ? "float" : "integer")
           + " samples; 8, 16, 24 or 32-bit integer or 32-bit float samples expected";
}

// Why the framework's WAV reader refused a file, in words, where a header
// field names it: no channels, a rate of 0 Hz, a sample width under 8 or
// over 32 bits, an extensible format of an unknown sub-format. Read only
// after the reader has refused the file, and only to word the message: it
// follows the reader's walk over the chunks (the one "fmt " it stopped at,
// or the last one) and names nothing where the reader stopped for another
// reason (an empty text then).
juce::String refusalReason (const juce::File& file, const juce::String& path)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return {};
    const auto fourCc = [] (const char* name) { return (int) juce::ByteOrder::littleEndianInt (name); };
    const auto total = in.getTotalLength();
    const auto form = in.readInt();
    if (form != fourCc ("RIFF") && form != fourCc ("RF64"))
        return {};
    auto end = (juce::int64) (juce::uint32) in.readInt() + 8;
    if (in.readInt() != fourCc ("WAVE"))
        return {};
    if (form == fourCc ("RF64"))
    {
        if (in.readInt() != fourCc ("ds64"))
            return {};
        const auto length = (juce::int64) (juce::uint32) in.readInt();
        const auto next = in.getPosition() + length + (length & 1);
        end = (juce::int64) juce::jmin ((juce::uint64) in.readInt64(), (juce::uint64) juce::jmax ((juce::int64) 0, total - 8)) + 8;
        if (length < 28 || in.readInt64() < 0)
            return {};
        in.setPosition (next);
    }

    struct Format
    {
        int tag = 0, bits = 0;
        bool floatSamples = false, knownSubFormat = true, complete = true;
    };
    std::optional<Format> format;
    while (in.getPosition() < end && ! in.isExhausted())
    {
        const auto type = in.readInt();
        const auto length = (juce::int64) (juce::uint32) in.readInt();
        const auto next = in.getPosition() + length + (length & 1);
        if (type != fourCc ("data") && length > total - in.getPosition())
            return {};
        if (type == fourCc ("fmt "))
        {
            Format f;
            f.tag = (juce::uint16) in.readShort();
            const int channels = (juce::uint16) in.readShort();
            const auto rate = (juce::uint32) in.readInt();
            in.skipNextBytes (6);
            f.bits = (juce::uint16) in.readShort();
            if (channels == 0)
                return channelsText (path, 0);
            if (rate == 0)
                return path + " has a sample rate of 0 Hz";
            // Nothing named where the reader stops here for a reason of its
            // own (a rate past an int, an Ogg Vorbis format) or takes the
            // width from the bytes per second instead (a bits field over 64).
            const bool vorbis = (f.tag >= 0x674f && f.tag <= 0x6751) || (f.tag >= 0x676f && f.tag <= 0x6771);
            if (rate > (juce::uint32) std::numeric_limits<int>::max() || f.bits > 64 || vorbis)
                return {};
            f.floatSamples = f.tag == 3;
            f.complete = f.tag != 0xfffe || length >= 40;
            if (f.tag == 0xfffe && f.complete)
            {
                // The sub-format's GUID: PCM, IEEE float or ambisonic PCM.
                in.skipNextBytes (8);
                char guid[16] = {};
                in.read (guid, sizeof guid);
                const std::string tail (guid + 4, 12);
                const auto data1 = juce::ByteOrder::littleEndianInt (guid);
                const std::string standard ("\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71", 12);
                const std::string ambisonic ("\x21\x07\xd3\x11\x86\x44\xc8\xc1\xca\x00\x00\x00", 12);
                f.floatSamples = data1 == 3 && tail == standard;
                f.knownSubFormat = data1 == 1 ? (tail == standard || tail == ambisonic) : f.floatSamples;
            }
            format = f;
        }
        in.setPosition (next);
    }
    if (! format.has_value() || ! format->complete)
        return {};
    if (! format->knownSubFormat)
        return path + " has an unknown WAVE_FORMAT_EXTENSIBLE sub-format; PCM or IEEE float expected";
    const bool knownTag = format->tag == 1 || format->tag == 3 || format->tag == 0xfffe;
    if (knownTag && ((format->bits > 0 && format->bits < 8) || format->bits > 32))
        return widthText (path, format->bits, format->floatSamples);
    return {};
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
    {
        const auto reason = refusalReason (file, path);
        throw HostError (reason.isNotEmpty() ? reason : "not a readable WAV file: " + path);
    }

    const auto channels = (int) reader->numChannels;
    if (channels != 1 && channels != 2)
        throw HostError (channelsText (path, channels));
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
        throw HostError (widthText (path, bits, reader->usesFloatingPointData));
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
