#include "UserIrFiles.h"

#include "XmlReader.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <memory>

std::atomic<void (*) (const juce::String&)> irFileOpenHook { nullptr };

namespace
{
constexpr double minIrSampleRate = 1000.0;
constexpr double maxIrSampleRate = 384000.0;
constexpr float silencePeak = 1.0e-9f;

int lastSeparatorIndex (const juce::String& path)
{
    return juce::jmax (path.lastIndexOfChar ('/'), path.lastIndexOfChar ('\\'));
}

// Closes a descriptor when it goes out of scope.
struct DescriptorCloser
{
    int descriptor = -1;
    ~DescriptorCloser()
    {
        if (descriptor >= 0)
            ::close (descriptor);
    }
};

// Reads what the descriptor holds, at most maxIrFileBytes + 1 bytes, into
// data; length is the size the file had when it was opened.
int readIrFileBytes (int descriptor, std::int64_t length, juce::MemoryBlock& data)
{
    // Room for the file as it was measured plus one byte; a file that grows
    // while it is read gets room up to one byte past the limit, so growing
    // beyond the limit is still seen.
    std::int64_t capacity = juce::jmin<std::int64_t> (maxIrFileBytes, juce::jmax<std::int64_t> (length, 0)) + 1;
    data.setSize ((size_t) capacity);
    std::int64_t got = 0;
    for (;;)
    {
        const auto n = ::read (descriptor, static_cast<char*> (data.getData()) + got, (size_t) (capacity - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return irUnreadable;
        if (n == 0)
            break;
        got += n;
        if (got == capacity)
        {
            if (capacity > maxIrFileBytes)
                break;
            capacity = maxIrFileBytes + 1;
            data.setSize ((size_t) capacity);
        }
    }

    if (got > maxIrFileBytes)
        return irLargerThanLimit;
    if (got < length || length < 0)
        return irUnreadable;

    data.setSize ((size_t) got);
    return irLoaded;
}

// Reads the path only when it names a regular file (after following links).
// What is not one (a FIFO, a device, a socket, a folder) is refused without
// being opened, since opening some devices does something. The path is then
// opened once, without waiting (a FIFO opened for reading would wait for a
// writer), and read only when what was opened is a regular file: a path
// swapped for something else after the first look is refused too.
int readIrFile (const juce::String& path, juce::MemoryBlock& data)
{
    struct stat named {};
    if (::stat (path.toRawUTF8(), &named) != 0 || ! S_ISREG (named.st_mode))
        return irUnreadable;

    if (auto* hook = irFileOpenHook.load())
        hook (path);

    DescriptorCloser file;
    do
        file.descriptor = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    while (file.descriptor < 0 && errno == EINTR);
    if (file.descriptor < 0)
        return irUnreadable;

    struct stat status {};
    if (::fstat (file.descriptor, &status) != 0 || ! S_ISREG (status.st_mode))
        return irUnreadable;

    const std::int64_t length = status.st_size;
    if (length > maxIrFileBytes)
        return irLargerThanLimit;
    return readIrFileBytes (file.descriptor, length, data);
}
} // namespace

void IrRejectionTally::clear()
{
    *this = {};
}

void IrRejectionTally::add (int reason, const juce::String& fileName)
{
    if (firstReason == 0)
        firstReason = reason;
    if (reason >= 1 && reason <= 6)
        ++counts[reason];
    if (names.size() < 5)
        names.add (fileName);
}

int IrRejectionTally::total() const noexcept
{
    int sum = 0;
    for (int code = 1; code <= 6; ++code)
        sum += counts[code];
    return sum;
}

juce::String fileNameOfPath (const juce::String& path)
{
    return path.substring (lastSeparatorIndex (path) + 1);
}

bool hasIrFileExtension (const juce::String& path)
{
    const auto name = fileNameOfPath (path);
    const int dot = name.lastIndexOfChar ('.');
    if (dot < 0)
        return false;
    const auto extension = name.substring (dot + 1);
    return extension.equalsIgnoreCase ("wav") || extension.equalsIgnoreCase ("aif") || extension.equalsIgnoreCase ("aiff");
}

bool isAbsoluteIrPath (const juce::String& path)
{
    if (path.startsWithChar ('~'))
        return false;
    return path.startsWithChar ('/') || path.startsWithChar ('\\') || (path.length() >= 2 && path[1] == ':');
}

bool isLocalAbsolutePath (const juce::String& path)
{
    return path.startsWithChar ('/');
}

bool localFileExists (const juce::String& path)
{
    return isLocalAbsolutePath (path) && juce::File (path).existsAsFile();
}

int loadUserIrFile (const juce::String& path, CabCore::UserIRBank::IR& ir, std::int64_t& memoryTotal)
{
    if (! hasIrFileExtension (path))
        return irNotWavOrAiff;

    // A path that a state could not carry (a control character, say) is
    // refused like one too long to store, so no state names what its reader
    // refuses.
    if (path.length() > maxIrPathLength || ! XmlReader::canCarry (path) || ! isLocalAbsolutePath (path)
)
        return irUnreadable;

    juce::MemoryBlock data;
    if (const int code = readIrFile (path, data); code != irLoaded)
        return code;

    juce::AudioFormatManager formats;
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::AiffAudioFormat(), false);

    std::unique_ptr<juce::AudioFormatReader> reader (
        formats.createReaderFor (std::make_unique<juce::MemoryInputStream> (data, false)));
    if (reader == nullptr)
        return irUnreadable;

    // The framework's readers decode 8, 16, 24 and 32-bit integer samples
    // and 32-bit float ones only. A header claiming fewer than 8 bits would
    // crash them (they divide by the frame size); any other width would leave
    // the samples undecoded, and a float of another width they read as
    // integers.
    const int bits = (int) reader->bitsPerSample;
    if (reader->usesFloatingPointData ? bits != 32 : (bits != 8 && bits != 16 && bits != 24 && bits != 32))
        return irUnreadable;

    const double rate = reader->sampleRate;
    const int channels = (int) reader->numChannels;
    const std::int64_t length = reader->lengthInSamples;
    if (! std::isfinite (rate) || rate < minIrSampleRate || rate > maxIrSampleRate
        || (channels != 1 && channels != 2) || length < 1)
        return irUnreadable;

    if (length > (std::int64_t) std::floor (maxIrSeconds * rate))
        return irLongerThanLimit;

    if (length * 4 > irMemoryBudgetPerCab - memoryTotal)
        return irNoMemoryLeft;

    const int count = (int) length;
    juce::AudioBuffer<float> decoded (channels, count);
    if (! reader->read (decoded.getArrayOfWritePointers(), channels, 0, count))
        return irUnreadable;

    ir.samples.setSize (1, count);
    const float* left = decoded.getReadPointer (0);
    const float* right = decoded.getReadPointer (channels > 1 ? 1 : 0);
    float* mono = ir.samples.getWritePointer (0);
    float peak = 0.0f;

    for (int i = 0; i < count; ++i)
    {
        if (! std::isfinite (left[i]) || ! std::isfinite (right[i]))
            return irUnreadable;
        const float m = 0.5f * right[i] + 0.5f * left[i];
        if (! std::isfinite (m))
            return irUnreadable;
        mono[i] = m;
        peak = juce::jmax (peak, std::abs (m));
    }

    if (peak < silencePeak)
        return irSilent;

    ir.sampleRate = rate;
    ir.name = juce::File (path).getFileNameWithoutExtension();
    ir.path = path;
    memoryTotal += length * 4;
    return irLoaded;
}

juce::String describeIrRejection (int reason, const juce::String& cabText)
{
    switch (reason)
    {
        case irNotWavOrAiff: return "not a WAV or AIFF file";
        case irLargerThanLimit: return "larger than 4 MB";
        case irLongerThanLimit: return "longer than 3 seconds";
        case irUnreadable: return "not a readable mono or stereo WAV/AIFF";
        case irSilent: return "silent";
        case irNoMemoryLeft: return "no room left in " + cabText + "'s 128 MB of IR memory";
        default: return "unknown problem";
    }
}

juce::String summariseIrRejections (const IrRejectionTally& tally, const juce::String& cabText)
{
    juce::StringArray parts;
    for (const int code : { irLongerThanLimit, irLargerThanLimit, irUnreadable, irNotWavOrAiff, irSilent, irNoMemoryLeft })
        if (tally.counts[code] > 0)
            parts.add (formatWithThousandsSeparators (tally.counts[code]) + " " + describeIrRejection (code, cabText));

    const int total = tally.total();
    return formatWithThousandsSeparators (total) + (total == 1 ? " file was" : " files were") + " skipped: "
         + parts.joinIntoString (", ") + "."
         + " (" + tally.names.joinIntoString (", ") + (total > tally.names.size() ? ", ..." : "") + ")";
}

juce::String formatWithThousandsSeparators (int value)
{
    const auto digits = juce::String (value);
    juce::String result;
    for (int i = 0; i < digits.length(); ++i)
    {
        if (i > 0 && (digits.length() - i) % 3 == 0)
            result << ',';
        result << digits[i];
    }
    return result;
}

juce::String cabTextForSlot (int slot)
{
    return "CAB " + juce::String (slot + 1);
}
