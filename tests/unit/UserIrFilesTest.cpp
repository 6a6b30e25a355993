/*
 * Tests loadUserIrFile, which reads a WAV or AIFF path into a CabCore::UserIRBank::IR holding one
 * channel of samples, a rate, the path and a name. It returns irLoaded or a refusal code, and on
 * success adds 4 bytes per loaded sample to a running total checked against irMemoryBudgetPerCab.
 * The helpers write files byte by byte, with chunk headers that lie, rare sample formats, FIFOs
 * and long paths, so each case reaches one rule. Later tests show that metadata chunks and sample
 * layouts leave the samples unchanged and that a category chunk costs no extra allocations. Others
 * cover the downmix, the refusal texts and the path helpers.
 */
#include "content/UserIrFiles.h"

#include "AllocationTrap.h"
#include "IrFileWriter.h"
#include "tests/common/AiffForm.h"
#include "tests/common/RiffWave.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace
{
using namespace testing_support;

// A 16-bit stereo WAV at 384 kHz of exactly 4 MiB (2.73 s, under the 3 s limit).
juce::File wavOfExactlyMaxBytes (const juce::File& file)
{
    // A first file of 1000 frames gives the header size, which is its size less 4 bytes per 16-bit
    // stereo frame. The frame count is then set to fill the rest of maxIrFileBytes exactly, and
    // the EXPECT checks that this rest divides into whole frames.
    IrFileSettings spec;
    spec.channels = 2;
    spec.sampleRate = 384000.0;
    spec.samples = 1000;
    writeIr (file, spec);
    const auto header = file.getSize() - 4 * spec.samples;
    EXPECT_EQ ((maxIrFileBytes - header) % 4, 0);
    spec.samples = (int) ((maxIrFileBytes - header) / 4);
    writeIr (file, spec);
    EXPECT_EQ (file.getSize(), maxIrFileBytes);
    return file;
}

juce::File fifo (const juce::File& file)
{
    // A named pipe blocks a reader on open until a writer appears. The case expects irUnreadable,
    // so the loader must turn it away without that wait.
    EXPECT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0);
    return file;
}

// A valid IR whose full path is longer than the longest path a state may name.
juce::File irBehindOverLongPath (const juce::File& folder)
{
    auto dir = folder;
    // Adds 200-character directory levels until the path passes maxIrPathLength; how many levels
    // that takes depends on how long the test folder's path is.
    while (dir.getFullPathName().length() <= maxIrPathLength)
        dir = dir.getChildFile (juce::String::repeatedString ("d", 200));
    EXPECT_TRUE (dir.createDirectory().wasOk());
    return writeIr (dir.getChildFile ("deep.wav"));
}

// A 16-bit mono 48 kHz WAV of 20 samples whose data chunk claims dataLength
// bytes (40 are there), followed by a "smpl" chunk that claims smplLength
// bytes (36 are there).
juce::File craftedWav (const juce::File& file, juce::uint32 smplLength, juce::uint32 dataLength = 40)
{
    // The "fmt " content is 16 bytes: tag 1, one channel, 48000 Hz, 96000 bytes a second, 2-byte
    // frames, 16 bits. JUCE's writeInt and writeShort are little-endian, as RIFF wants.
    juce::MemoryOutputStream body;
    body.write ("WAVE", 4);
    body.write ("fmt ", 4);
    body.writeInt (16);
    body.writeShort (1);
    body.writeShort (1);
    body.writeInt (48000);
    body.writeInt (96000);
    body.writeShort (2);
    body.writeShort (16);
    body.write ("data", 4);
    body.writeInt ((int) dataLength);
    // Twenty samples from 1000 down to 240 make 40 bytes, so a dataLength other than 40 claims
    // more than the file holds.
    for (int i = 0; i < 20; ++i)
        body.writeShort ((short) (1000 - 40 * i));
    body.write ("smpl", 4);
    body.writeInt ((int) smplLength);
    body.writeRepeatedByte (0, 36);

    juce::MemoryOutputStream riff;
    riff.write ("RIFF", 4);
    // The RIFF size is the body's real size, so only the inner chunk lengths lie.
    riff.writeInt ((int) body.getDataSize());
    riff << body.getMemoryBlock();
    EXPECT_TRUE (file.replaceWithData (riff.getData(), riff.getDataSize()));
    return file;
}

// A 16-bit mono 48 kHz WAV of 20 samples followed by one more chunk.
juce::File wavWithChunk (const juce::File& file, const char* type, const std::string& content)
{
    std::vector<short> samples;
    for (int i = 0; i < 20; ++i)
        samples.push_back ((short) (1000 - 40 * i));
    const auto bytes = riffwave::file ({ { "fmt ", riffwave::pcm16Format (1, 48000) },
                                         { "data", riffwave::pcm16Samples (samples) },
                                         { type, content } });
    EXPECT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
    return file;
}

// XML text nested `depth` elements deep.
std::string nestedXml (int depth)
{
    // Each level adds "<a>" and "</a>", 7 bytes in all, so 500,000 levels make 3.5 MB of text.
    std::string text;
    text.reserve ((std::size_t) depth * 7);
    for (int i = 0; i < depth; ++i)
        text += "<a>";
    for (int i = 0; i < depth; ++i)
        text += "</a>";
    return text;
}

// totalBefore is the memory already counted when the load starts, which is how the budget cases
// start near the limit; mostFrames of -1 skips the sample-count check.
struct ReaderCase
{
    const char* what;
    std::function<juce::String (const juce::File& folder)> make;  // returns the path to read
    int expected;
    std::int64_t totalBefore = 0;
    int mostFrames = -1;  // a loaded IR's most samples, when limited
};
} // namespace

namespace
{
// An AIFF whose COMM chunk claims one channel of 16 frames of 0-bit samples.
juce::File zeroBitAiff (const juce::File& file)
{
    // The file is exactly the bytes of this fixed Base64 text.
    juce::MemoryOutputStream bytes;
    juce::Base64::convertFromBase64 (bytes, "Rk9STQAAAK5BSUZGQ09NTQAAABIAAQAAABAAAEAOu4AAAAAAAAAnU05EAAA=");
    file.replaceWithData (bytes.getData(), bytes.getDataSize());
    return file;
}

// A well-formed 16-bit AIFF whose COMM chunk then claims another sample width.
juce::File aiffClaimingBits (const juce::File& file, int bits)
{
    // The file begins with 12 bytes of FORM header. The EXPECT checks that COMM is the first
    // chunk, so its content starts at 20: channels at 20–21, frames at 22–25 and the sample width,
    // big-endian, at 26–27.
    IrFileSettings s;
    s.format = IrFormat::aiff;
    writeIr (file, s);
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    auto* bytes = static_cast<char*> (data.getData());
    EXPECT_EQ (juce::String (bytes + 12, 4), "COMM");
    bytes[26] = (char) ((bits >> 8) & 0xff);  // COMM: channels (2 bytes), frames (4), then the width
    bytes[27] = (char) (bits & 0xff);
    file.replaceWithData (data.getData(), data.getSize());
    return file;
}

// A well-formed 16-bit AIFF whose sample data chunk, the last, claims
// extraBytes more than the file holds (a recording that was never finished).
juce::File aiffWithOpenSamples (const juce::File& file, juce::uint32 extraBytes)
{
    // The offsets assume the default file ends with 16 two-byte samples. The SSND id then sits 48
    // bytes from the end: 8 bytes of chunk header, then an 8-byte offset and block size, then the
    // 32 bytes of samples. Its length field follows 4 bytes later.
    IrFileSettings s;
    s.format = IrFormat::aiff;
    writeIr (file, s);
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    auto* bytes = static_cast<juce::uint8*> (data.getData());
    const auto size = (juce::int64) data.getSize();
    EXPECT_EQ (juce::String ((const char*) bytes + size - 16 * 2 - 16, 4), "SSND");  // header, offset, block size, samples
    // Reads the big-endian length, adds extraBytes and writes it back most significant byte first;
    // the file's size stays the same.
    const auto claimed = juce::ByteOrder::bigEndianInt (bytes + size - 16 * 2 - 12) + extraBytes;
    for (int i = 0; i < 4; ++i)
        bytes[size - 16 * 2 - 12 + i] = (juce::uint8) (claimed >> (24 - 8 * i));
    file.replaceWithData (data.getData(), data.getSize());
    return file;
}

// A well-formed 16-bit AIFF with one more chunk after its samples; the
// chunk's header claims its content's length unless claimedLength is given.
juce::File aiffWithChunk (const juce::File& file, const char* type, std::initializer_list<int> content,
                          juce::int64 claimedLength = -1)
{
    // Appends the chunk to an already valid AIFF, then fixes the FORM length.
    IrFileSettings s;
    s.format = IrFormat::aiff;
    writeIr (file, s);
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    juce::MemoryOutputStream out;
    out << data;
    out.write (type, 4);
    out.writeIntBigEndian ((int) (juce::uint32) (claimedLength >= 0 ? claimedLength : (juce::int64) content.size()));
    for (const int byte : content)
        out.writeByte ((char) byte);
    // IFF chunks start on even offsets, so odd content gets a zero pad byte that the length field
    // does not count.
    if (content.size() % 2 != 0)
        out.writeByte (0);
    auto whole = out.getMemoryBlock();
    auto* bytes = static_cast<juce::uint8*> (whole.getData());
    // The FORM length counts everything after its own 8-byte id and length; with 5 content bytes
    // the file grows by 8 + 5 + 1 and so does this value.
    const auto formLength = (juce::uint32) whole.getSize() - 8;
    for (int i = 0; i < 4; ++i)
        bytes[4 + i] = (juce::uint8) (formLength >> (24 - 8 * i));
    file.replaceWithData (whole.getData(), whole.getSize());
    return file;
}

// 480 samples of a decaying click, as 16-bit AIFF samples.
std::vector<short> click480()
{
    std::vector<short> samples;
    for (int i = 0; i < 480; ++i)
        samples.push_back ((short) ((i % 2 == 0 ? 20000.0 : -9000.0) * std::pow (0.99, i)));
    return samples;
}

// Static locals build each string once, so the returned references stay valid across calls and
// tests.
const std::string& mono48kComm() { static const auto text = aiffform::comm16 (1, 480, 48000); return text; }
const std::string& clickSamples() { static const auto text = aiffform::ssnd16 (click480()); return text; }

juce::File writeText (const juce::File& file, const std::string& bytes)
{
    EXPECT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
    return file;
}

// A 16-bit 48 kHz WAV in the extensible format (for any channel count and
// speaker mask) holding `frames` frames of a click.
juce::File extensibleWav (const juce::File& file, int channels, juce::uint32 mask, int frames = 20)
{
    std::vector<short> samples;
    for (int i = 0; i < frames * channels; ++i)
        samples.push_back ((short) (i < channels ? 20000 : 100));
    return writeText (file, riffwave::file ({ { "fmt ", riffwave::extensiblePcm16Format (channels, 48000, mask) },
                                              { "data", riffwave::pcm16Samples (samples) } }));
}

// A "fmt " of WAVE_FORMAT_EXTENSIBLE for PCM or float samples.
std::string extensibleFormat (int channels, int bits, bool floatSamples)
{
    // The frame is channels × bits / 8 bytes, for example 6 for 24-bit stereo.
    const auto frame = (std::uint32_t) (channels * bits / 8);
    const std::string guidTail ("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71", 14);
    // After the basic fields come an extension size of 22, the valid bits, a speaker mask of 3 for
    // two channels and 4 otherwise, then the sample type (3 for float, 1 for PCM) followed by the
    // fixed tail bytes.
    return riffwave::formatFields (0xfffe, (std::uint32_t) channels, 48000, 48000 * frame, frame, (std::uint32_t) bits)
           + riffwave::littleEndian (22, 2) + riffwave::littleEndian ((std::uint32_t) bits, 2)
           + riffwave::littleEndian (channels == 2 ? 3u : 4u, 4) + riffwave::littleEndian (floatSamples ? 3u : 1u, 2) + guidTail;
}

// 48 samples of a decaying click as IEEE floats of 16 bits, in a WAV of that
// format (plain or extensible), a width the framework does not decode as
// float: it would read each as the upper half of a 32-bit float, a click of
// other values but finite and far from silent, and the file would load.
juce::File halfFloatWav (const juce::File& file, bool extensible)
{
    std::string samples;
    for (int i = 0; i < 48; ++i)
    {
        // Values fall from 0.8 to about 0.0057 over 48 samples, all in the normal half-float range
        // that the exponent rebias below assumes.
        const float value = (i % 2 == 0 ? 0.8f : -0.4f) * std::pow (0.9f, (float) i);
        std::uint32_t bits;
        std::memcpy (&bits, &value, sizeof bits);
        // Moves the float's exponent from bias 127 to bias 15: 0.8f has the stored exponent 126,
        // which becomes 14.
        const auto exponent = (std::uint32_t) ((int) ((bits >> 23) & 0xff) - 127 + 15); // a normal half: 2^-14 to 2^15
        // Keeps the sign bit and the top 10 mantissa bits, dropping the rest, so each sample is a
        // 2-byte half.
        samples += riffwave::littleEndian (((bits >> 16) & 0x8000) | (exponent << 10) | ((bits >> 13) & 0x3ff), 2);
    }
    // The plain form is tag 3 (float) with one channel, 16 bits and 2-byte frames.
    const auto format = extensible ? extensibleFormat (1, 16, true) : riffwave::formatFields (3, 1, 48000, 96000, 2, 16);
    return writeText (file, riffwave::file ({ { "fmt ", format }, { "data", samples } }));
}

// A 244-byte WAV: a "fmt " of the given format tag, channels and bits, a rate
// of 0xFFFFFFFF and 0x80000000 bytes per second, then 200 bytes of samples. A
// bits field over 64 makes the framework take the frame from bytes per second
// over the rate, INT_MIN / -1 as these fields are read.
juce::File wavOfImpossibleRate (const juce::File& file, std::uint32_t formatTag, std::uint32_t channels, std::uint32_t bits)
{
    // The frame field is 0, so only the bits field and the rate fields describe the frame.
    return writeText (file, riffwave::file ({ { "fmt ", riffwave::formatFields (formatTag, channels, 0xFFFFFFFFu, 0x80000000u, 0, bits) },
                                              { "data", std::string (200, '\x40') } }));
}

// A 16-bit mono 48 kHz RF64 of a 20-sample click whose ds64 chunk gives the
// sample data dataSize bytes.
juce::File rf64Wav (const juce::File& file, std::uint64_t dataSize)
{
    std::vector<short> samples;
    for (int i = 0; i < 20; ++i)
        samples.push_back ((short) (1000 - 40 * i));
    // dataSize goes into the ds64 chunk, so it can differ from the 40 bytes actually written.
    return writeText (file, riffwave::rf64File ({ { "fmt ", riffwave::pcm16Format (1, 48000) }, { "data", riffwave::pcm16Samples (samples) } },
                                                dataSize));
}

// Eight float samples of 0.5 read as mono, then a second "fmt " that makes
// the frame 8 bytes (float stereo): the data holds 4 frames of it.
juce::File wavWithFormatAfterItsData (const juce::File& file)
{
    std::string samples;
    // Eight 4-byte floats make 32 bytes: 8 frames under the first format and 4 under the second.
    for (int i = 0; i < 8; ++i)
        samples += riffwave::littleEndian (0x3f000000u, 4);
    return writeText (file, riffwave::file ({ { "fmt ", riffwave::formatFields (3, 1, 48000, 192000, 4, 32) },
                                              { "data", samples },
                                              { "fmt ", riffwave::formatFields (3, 2, 48000, 384000, 8, 32) } }));
}

// The click's samples first, then a COMM chunk cut to its first `size` bytes,
// which ends the file.
juce::File aiffEndingInShortComm (const juce::File& file, std::size_t size)
{
    // A COMM's content is 18 bytes (channels, frames, width, then the 10-byte rate), so 10 bytes
    // stop inside the rate and 8 stop before it.
    return writeText (file, aiffform::file ({ { "SSND", clickSamples() }, { "COMM", mono48kComm().substr (0, size) } }));
}

// The click's samples with their first sample at `offset` (the SSND offset
// field) instead of at 0.
juce::File aiffWithSampleOffset (const juce::File& file, std::int32_t offset)
{
    auto ssnd = clickSamples();
    // The first 4 bytes of the SSND content are its offset field; -8 goes in as its 32-bit two's
    // complement pattern.
    ssnd.replace (0, 4, aiffform::bigEndian ((std::uint32_t) offset, 4));
    return writeText (file, aiffform::file ({ { "COMM", mono48kComm() }, { "SSND", ssnd } }));
}
} // namespace

TEST (UserIrFileReader, GivesTheReasonCodeOfEveryRefusal)
{
    const auto folder = makeTestFolder ("reader");
    const auto path = [] (const juce::File& f) { return f.getFullPathName(); };
    // The budget cases below count 4 × 8000 bytes for this IR, so it loads as 8000 samples.
    const auto oneSecondAt8k = irOfSeconds (1.0);

    const ReaderCase cases[] = {
        { "16-bit mono WAV", [&] (auto& d) { return path (writeIr (d.getChildFile ("a.wav"))); }, irLoaded },
        { "AIFF with .aif", [&] (auto& d) { IrFileSettings s; s.format = IrFormat::aiff; return path (writeIr (d.getChildFile ("a.aif"), s)); }, irLoaded },
        { "AIFF named .WAV (format from the data)", [&] (auto& d) { IrFileSettings s; s.format = IrFormat::aiff; return path (writeIr (d.getChildFile ("b.WAV"), s)); }, irLoaded },
        { "flac extension", [&] (auto& d) { return path (writeIr (d.getChildFile ("a.flac"))); }, irNotWavOrAiff },
        { "no extension", [&] (auto& d) { return path (writeIr (d.getChildFile ("wav"))); }, irNotWavOrAiff },
        { "exactly 4 MiB", [&] (auto& d) { return path (wavOfExactlyMaxBytes (d.getChildFile ("max.wav"))); }, irLoaded },
        { "4 MiB and one byte", [&] (auto& d) {
              // One byte appended makes the file maxIrFileBytes + 1, the smallest size refused.
              auto f = wavOfExactlyMaxBytes (d.getChildFile ("over.wav"));
              EXPECT_TRUE (f.appendData ("x", 1));
              return path (f); }, irLargerThanLimit },
        { "exactly floor(3 x rate) samples", [&] (auto& d) { return path (writeIr (d.getChildFile ("3s.wav"), irOfSeconds (3.0))); }, irLoaded },
        { "one sample more", [&] (auto& d) { auto s = irOfSeconds (3.0); ++s.samples; return path (writeIr (d.getChildFile ("3s1.wav"), s)); }, irLongerThanLimit },
        { "rate below 1 kHz", [&] (auto& d) { IrFileSettings s; s.sampleRate = 999.0; return path (writeIr (d.getChildFile ("slow.wav"), s)); }, irUnreadable },
        { "rate above 384 kHz", [&] (auto& d) { IrFileSettings s; s.sampleRate = 384001.0; return path (writeIr (d.getChildFile ("fast.wav"), s)); }, irUnreadable },
        { "three channels", [&] (auto& d) { IrFileSettings s; s.channels = 3; return path (writeIr (d.getChildFile ("three.wav"), s)); }, irUnreadable },
        { "NaN sample", [&] (auto& d) {
              // A 32-bit float file is used because integer samples cannot hold NaN; the loader
              // must find the NaN at sample 3.
              IrFileSettings s; s.bits = 32; s.value = [] (int, int i) { return i == 3 ? std::numeric_limits<float>::quiet_NaN() : 0.5f; };
              return path (writeIr (d.getChildFile ("nan.wav"), s)); }, irUnreadable },
        { "infinite sample in the right channel", [&] (auto& d) {
              // A non-finite value in only the right channel is refused too, so the check covers
              // every channel.
              IrFileSettings s; s.bits = 32; s.channels = 2; s.value = [] (int ch, int i) { return ch == 1 && i == 5 ? std::numeric_limits<float>::infinity() : 0.5f; };
              return path (writeIr (d.getChildFile ("inf.wav"), s)); }, irUnreadable },
        { "text named .wav", [&] (auto& d) { return path (writeBytes (d.getChildFile ("text.wav"), "not audio")); }, irUnreadable },
        { "WAV with a metadata chunk", [&] (auto& d) { return path (craftedWav (d.getChildFile ("smpl.wav"), 36)); }, irLoaded },
        { "metadata chunk claiming 4 GB", [&] (auto& d) { return path (craftedWav (d.getChildFile ("huge.wav"), 0xFFFFFFF0u)); }, irUnreadable },
        { "metadata chunk running past the end", [&] (auto& d) { return path (craftedWav (d.getChildFile ("past.wav"), 120)); }, irUnreadable },
        { "data chunk claiming more than is there", [&] (auto& d) { return path (craftedWav (d.getChildFile ("open.wav"), 36, 4000)); }, irLoaded },
        // Metadata the program never reads, however it is shaped.
        { "iXML chunk nested 500,000 deep", [&] (auto& d) { return path (wavWithChunk (d.getChildFile ("ixml.wav"), "iXML", nestedXml (500000))); }, irLoaded },
        { "axml chunk nested 500,000 deep", [&] (auto& d) { return path (wavWithChunk (d.getChildFile ("axml.wav"), "axml", nestedXml (500000))); }, irLoaded },
        { "empty file", [&] (auto& d) { return path (writeBytes (d.getChildFile ("empty.wav"), {})); }, irUnreadable },
        { "AIFF claiming 0-bit samples", [&] (auto& d) { return path (zeroBitAiff (d.getChildFile ("zero.aiff"))); }, irUnreadable },
        { "AIFF claiming 40-bit samples", [&] (auto& d) { return path (aiffClaimingBits (d.getChildFile ("wide.aiff"), 40)); }, irUnreadable },
        { "AIFF sample data claiming more than is there", [&] (auto& d) {
              // An AIFF whose sample length claims 4000 extra bytes loads from what is there, like
              // the WAV case above.
              return path (aiffWithOpenSamples (d.getChildFile ("open.aiff"), 4000)); }, irLoaded },
        { "AIFF instrument chunk claiming 4 GB", [&] (auto& d) {
              // A chunk the loader does not use is still refused when its length runs far past the
              // file.
              return path (aiffWithChunk (d.getChildFile ("inst.aiff"), "INST", { 60, 0, 0, 127, 0, 127 }, 0xFFFFFFF0)); }, irUnreadable },
        // AIFF metadata the program never reads, however it is shaped.
        { "AIFF category chunk ending one byte into a tag", [&] (auto& d) {
              // Five bytes of cate content end one byte into a tag, with a pad byte after; the
              // file still loads.
              return path (aiffWithChunk (d.getChildFile ("cate.aiff"), "cate", { 0, 0, 0, 0, 'R' })); }, irLoaded },
        // Comments: a count, then time stamp, marker id, text length and text each.
        { "AIFF with a comment", [&] (auto& d) {
              // One comment: count 1, a zero time stamp, marker id 0, a text length of 2, then
              // "hi".
              return path (aiffWithChunk (d.getChildFile ("comt.aiff"), "COMT", { 0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 'h', 'i' })); }, irLoaded },
        { "AIFF counting 65,535 comments in two bytes", [&] (auto& d) {
              // A count of 65,535 with no entries after it still loads, so the count is never used
              // to read entries.
              return path (aiffWithChunk (d.getChildFile ("comts.aiff"), "COMT", { 0xff, 0xff })); }, irLoaded },
        { "AIFF comment text running past its chunk", [&] (auto& d) {
              // The length says 9 but only "hi" follows, running past the chunk.
              return path (aiffWithChunk (d.getChildFile ("comtlong.aiff"), "COMT", { 0, 1, 0, 0, 0, 0, 0, 0, 0, 9, 'h', 'i' })); }, irLoaded },
        // Markers: a count, then id, position and a Pascal string each.
        { "AIFF with a marker", [&] (auto& d) {
              // One marker: id 1 at position 4 with the one-letter Pascal name "m", which fills an
              // even 2 bytes and so needs no pad.
              return path (aiffWithChunk (d.getChildFile ("mark.aiff"), "MARK", { 0, 1, 0, 1, 0, 0, 0, 4, 1, 'm' })); }, irLoaded },
        { "AIFF counting 65,535 markers in two bytes", [&] (auto& d) {
              return path (aiffWithChunk (d.getChildFile ("marks.aiff"), "MARK", { 0xff, 0xff })); }, irLoaded },
        // An AIFF is read only with both its format (COMM) and its samples
        // (SSND) inside the FORM.
        { "AIFC (version, COMM naming no compression, samples)", [&] (auto& d) {
              // An AIFC built with an FVER chunk first and a COMM that names its compression.
              return path (writeText (d.getChildFile ("a.aifc.aif"), aiffform::file ({ { "FVER", aiffform::bigEndian (0xA2805140, 4) },
                                                                                      { "COMM", aiffform::comm16 (1, 480, 48000, true) },
                                                                                      { "SSND", clickSamples() } }, "AIFC"))); },
          irLoaded },
        { "AIFF of COMM and no samples (38 bytes)", [&] (auto& d) {
              // 12 bytes of FORM header, an 8-byte chunk header and the 18-byte COMM content make
              // 38 bytes.
              return path (writeText (d.getChildFile ("nossnd.aiff"), aiffform::file ({ { "COMM", mono48kComm() } }))); }, irUnreadable },
        { "AIFF of an annotation, COMM and no samples", [&] (auto& d) {
              return path (writeText (d.getChildFile ("anno.aiff"), aiffform::file ({ { "ANNO", "made here" }, { "COMM", mono48kComm() } }))); },
          irUnreadable },
        { "AIFF of samples and no COMM", [&] (auto& d) {
              return path (writeText (d.getChildFile ("nocomm.aiff"), aiffform::file ({ { "SSND", clickSamples() } }))); }, irUnreadable },
        { "AIFF whose FORM ends after COMM, before its samples", [&] (auto& d) {
              // The FORM length covers only "AIFF" and the COMM chunk, so the SSND that follows
              // lies outside the FORM.
              return path (writeText (d.getChildFile ("shortform.aiff"),
                                      aiffform::file ({ { "COMM", mono48kComm() }, { "SSND", clickSamples() } }, "AIFF", 4 + 8 + 18))); },
          irUnreadable },
        { "AIFF whose FORM ends after its samples, before COMM", [&] (auto& d) {
              // Here the FORM covers the SSND but not the COMM after it.
              return path (writeText (d.getChildFile ("shortform2.aiff"),
                                      aiffform::file ({ { "SSND", clickSamples() }, { "COMM", mono48kComm() } }, "AIFF",
                                                      4 + 8 + (juce::int64) clickSamples().size()))); },
          irUnreadable },
        // Extensible WAVs whose speaker mask sets every bit, of 2 channels and of
        // more channels than the framework has channel types for.
        { "extensible stereo WAV, every speaker bit set", [&] (auto& d) {
              // With two channels, an all-ones mask is still read.
              return path (extensibleWav (d.getChildFile ("ext2.wav"), 2, 0xFFFFFFFFu)); }, irLoaded },
        { "extensible WAV of 303 channels, every speaker bit set", [&] (auto& d) {
              // 303 channels are refused before any downmix.
              return path (extensibleWav (d.getChildFile ("ext303.wav"), 303, 0xFFFFFFFFu)); }, irUnreadable },
        // Header fields no real file carries, refused before the framework
        // computes with them.
        { "rate 0xFFFFFFFF, 0x80000000 bytes a second, 100-bit PCM (244 bytes)", [&] (auto& d) {
              // Tag 1 is PCM, and the bits field of 100 is over 64.
              return path (wavOfImpossibleRate (d.getChildFile ("rate.wav"), 1, 1, 100)); }, irUnreadable },
        { "the same as float", [&] (auto& d) { return path (wavOfImpossibleRate (d.getChildFile ("ratef.wav"), 3, 1, 100)); }, irUnreadable },
        { "the same in 2 channels of 65,535 bits", [&] (auto& d) {
              // Two channels of 65,535 bits, with the same rate fields, are refused as well.
              return path (wavOfImpossibleRate (d.getChildFile ("rate2.wav"), 1, 2, 65535)); }, irUnreadable },
        { "16-bit float WAV", [&] (auto& d) { return path (halfFloatWav (d.getChildFile ("half.wav"), false)); }, irUnreadable },
        { "16-bit float extensible WAV", [&] (auto& d) { return path (halfFloatWav (d.getChildFile ("halfext.wav"), true)); }, irUnreadable },
        { "RF64", [&] (auto& d) { return path (rf64Wav (d.getChildFile ("rf64.wav"), 40)); }, irLoaded },
        // RF64 sample data may claim more than is there, as RIFF sample data
        // may: it is read as far as it goes. One claiming 2^63 - 1 bytes is
        // far longer than 3 s, and its end is found without overflowing.
        { "RF64 whose sample data claims 400 bytes, 40 there", [&] (auto& d) {
              // The RF64 data loads as far as the file goes, as RIFF data does.
              return path (rf64Wav (d.getChildFile ("rf64cut.wav"), 400)); }, irLoaded },
        { "RF64 whose sample data claims 2^63 - 1 bytes", [&] (auto& d) {
              // The end is found without overflow, and what is there is refused as too long rather
              // than unreadable.
              return path (rf64Wav (d.getChildFile ("rf64max.wav"), 0x7FFFFFFFFFFFFFFFull)); }, irLongerThanLimit },
        { "WAV whose second format makes its data 4 frames", [&] (auto& d) {
              // The file loads and gives at most 4 samples, so the second format governs no more
              // than the 32 bytes hold.
              return path (wavWithFormatAfterItsData (d.getChildFile ("refmt.wav"))); }, irLoaded, 0, 4 },
        { "AIFF of samples, then a 10-byte COMM ending the file", [&] (auto& d) {
              // Samples come before a COMM cut short at the end of the file; this is refused.
              return path (aiffEndingInShortComm (d.getChildFile ("comm10.aiff"), 10)); }, irUnreadable },
        { "AIFF of samples, then an 8-byte COMM ending the file", [&] (auto& d) {
              // A COMM of only 8 bytes is refused in the same way.
              return path (aiffEndingInShortComm (d.getChildFile ("comm8.aiff"), 8)); }, irUnreadable },
        { "AIFF whose first sample is 8 bytes before its samples chunk", [&] (auto& d) {
              // An offset of -8 points before the SSND content.
              return path (aiffWithSampleOffset (d.getChildFile ("offset-8.aiff"), -8)); }, irUnreadable },
        { "AIFF whose first sample is past its samples chunk", [&] (auto& d) {
              // An offset of 2000 points past the 960 bytes of samples.
              return path (aiffWithSampleOffset (d.getChildFile ("offset2000.aiff"), 2000)); }, irUnreadable },
        { "missing file", [&] (auto& d) { return path (d.getChildFile ("missing.wav")); }, irUnreadable },
        { "folder named .wav", [&] (auto& d) { auto f = d.getChildFile ("dir.wav"); f.createDirectory(); return path (f); }, irUnreadable },
        { "Windows path", [&] (auto&) { return juce::String ("C:\\IRs\\a.wav"); }, irUnreadable },
        { "FIFO", [&] (auto& d) { return path (fifo (d.getChildFile ("pipe.wav"))); }, irUnreadable },
        { "link to a FIFO", [&] (auto& d) {
              // The link's name ends in .wav, so the extension check passes and the refusal has to
              // come from what the link points to.
              auto link = d.getChildFile ("link.wav");
              EXPECT_TRUE (fifo (d.getChildFile ("pipe2.aiff")).createSymbolicLink (link, true));
              return path (link); }, irUnreadable },
        { "path over 2048 characters", [&] (auto& d) { return path (irBehindOverLongPath (d)); }, irUnreadable },
        { "a control character in the name (no state could carry the path)",
          [&] (auto& d) { return path (writeIr (d.getChildFile (juce::String ("esc\x1b.wav")))); }, irUnreadable },
        { "tab, non-ASCII and quotes in the name", [&] (auto& d) {
              // These characters can be carried in a state, so a name holding them still loads.
              return path (writeIr (d.getChildFile (juce::String::fromUTF8 ("t\tK\xc3\xb6ln \"&'<>.wav")))); }, irLoaded },
        { "silent", [&] (auto& d) { return path (writeIr (d.getChildFile ("silent.wav"), silentIr())); }, irSilent },
        { "stereo channels equal and opposite", [&] (auto& d) {
              // Channels equal and opposite average to zero, so silence is judged after the
              // channels are averaged into one.
              IrFileSettings s; s.channels = 2; s.bits = 32; s.value = [] (int ch, int i) { return (ch == 0 ? 0.5f : -0.5f) * std::pow (0.9f, (float) i); };
              return path (writeIr (d.getChildFile ("opposite.wav"), s)); }, irSilent },
        { "fills the budget exactly", [&] (auto& d) { return path (writeIr (d.getChildFile ("fit.wav"), oneSecondAt8k)); }, irLoaded,
          irMemoryBudgetPerCab - 4 * 8000 },
        { "one byte over the budget", [&] (auto& d) { return path (writeIr (d.getChildFile ("nofit.wav"), oneSecondAt8k)); }, irNoMemoryLeft,
          irMemoryBudgetPerCab - 4 * 8000 + 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = c.make (folder);
        CabCore::UserIRBank::IR ir;
        // The loader works on a copy of totalBefore, so the checks can compare before and after.
        auto total = c.totalBefore;
        EXPECT_EQ (loadUserIrFile (file, ir, total), c.expected);

        if (c.expected == irLoaded)
        {
            // 4 bytes for each sample of the single loaded channel, whatever the file's own width
            // or channel count.
            EXPECT_EQ (total, c.totalBefore + 4 * ir.samples.getNumSamples());
            EXPECT_EQ (ir.samples.getNumChannels(), 1);
            EXPECT_EQ (ir.path, file);
            // The name is the file name without its last extension, and the path is stored as it
            // was given.
            EXPECT_EQ (ir.name, fileNameOfPath (file).upToLastOccurrenceOf (".", false, false));
            if (c.mostFrames >= 0)
            {
                EXPECT_LE (ir.samples.getNumSamples(), c.mostFrames);
            }
        }
        else
        {
            // No refusal may change the running total, including one for lack of memory.
            EXPECT_EQ (total, c.totalBefore);
        }
    }
}

namespace
{
// Pairs the result code with the IR it filled.
struct LoadedIr
{
    int code = 0;
    CabCore::UserIRBank::IR ir;
};

// Starts from a total of 0, so the memory budget never decides these loads.
LoadedIr loadIr (const juce::File& file)
{
    LoadedIr loaded;
    std::int64_t total = 0;
    loaded.code = loadUserIrFile (file.getFullPathName(), loaded.ir, total);
    return loaded;
}

// Rate, count and every sample must match exactly, with no tolerance; the ASSERT inside the loop
// stops at the first sample that differs.
void expectSameIr (const LoadedIr& loaded, const LoadedIr& plain)
{
    ASSERT_EQ (loaded.code, irLoaded);
    ASSERT_EQ (plain.code, irLoaded);
    EXPECT_EQ (loaded.ir.sampleRate, plain.ir.sampleRate);
    ASSERT_EQ (loaded.ir.samples.getNumSamples(), plain.ir.samples.getNumSamples());
    for (int i = 0; i < plain.ir.samples.getNumSamples(); ++i)
        ASSERT_EQ (loaded.ir.samples.getSample (0, i), plain.ir.samples.getSample (0, i)) << "sample " << i;
}
} // namespace

// The metadata chunks AIFF files carry (markers, comments, instrument, Apple
// loop data, category, application, annotation) change nothing in the IR,
// wherever they stand; nor does the order of COMM and SSND, nor a COMM that
// claims more frames than the samples chunk holds.
TEST (UserIrFileReader, ReadsAiffSamplesAlikeWithOrWithoutMetadataChunks)
{
    const auto folder = makeTestFolder ("aiff-metadata");
    // bytes turns a list of byte values into a string; zeroPadded extends text with zeros to a
    // fixed size.
    const auto bytes = [] (std::initializer_list<int> list) { std::string t; for (const int b : list) t += (char) b; return t; };
    const auto zeroPadded = [] (const std::string& text, std::size_t size) { auto t = text; t.resize (size, '\0'); return t; };
    // Each entry is a chunk id and its content. The contents are shaped as real files shape them,
    // some with odd lengths that need a pad byte.
    const std::vector<std::pair<std::string, std::string>> metadata = {
        { "MARK", bytes ({ 0, 2, 0, 1, 0, 0, 0, 4, 1, 'm', 0, 2, 0, 0, 1, 0, 3, 'e', 'n', 'd' }) },
        { "COMT", bytes ({ 0, 1, 0, 0, 0, 0, 0, 1, 0, 2, 'h', 'i' }) },
        { "INST", bytes ({ 60, 0, 0, 127, 1, 127, 0, 0, 0, 1, 0, 1, 0, 2, 0, 0, 0, 0, 0, 0 }) },
        { "basc", zeroPadded (bytes ({ 0, 0, 0, 1, 0, 0, 0, 8, 0, 60, 0, 1, 0, 4, 0, 4, 0, 1 }), 84) },
        { "cate", "\0\0\0\0" + zeroPadded ("Guitars", 50) + zeroPadded ("Cabinet", 50) },
        { "APPL", "tram" + std::string ("application data") },
        { "ANNO", "measured in a small room" },
    };
    const auto comm = mono48kComm();
    const auto ssnd = clickSamples();
    // The baseline is COMM then SSND with no metadata, 480 samples.
    const auto plain = loadIr (writeText (folder.getChildFile ("plain.aiff"), aiffform::file ({ { "COMM", comm }, { "SSND", ssnd } })));
    ASSERT_EQ (plain.code, irLoaded);
    ASSERT_EQ (plain.ir.samples.getNumSamples(), 480);

    // Places the metadata before COMM, between COMM and SSND, or after SSND. An AIFC gets the COMM
    // form that names its compression.
    const auto around = [&] (std::vector<std::pair<std::string, std::string>> before, std::vector<std::pair<std::string, std::string>> between,
                              std::vector<std::pair<std::string, std::string>> after, const char* formType = "AIFF")
    {
        std::vector<std::pair<std::string, std::string>> chunks = std::move (before);
        chunks.push_back ({ "COMM", formType == std::string ("AIFC") ? aiffform::comm16 (1, 480, 48000, true) : comm });
        chunks.insert (chunks.end(), between.begin(), between.end());
        chunks.push_back ({ "SSND", ssnd });
        chunks.insert (chunks.end(), after.begin(), after.end());
        return aiffform::file (chunks, formType);
    };
    const std::vector<std::pair<std::string, std::string>> none, version = { { "FVER", aiffform::bigEndian (0xA2805140, 4) } };
    auto versionThenMetadata = version;
    versionThenMetadata.insert (versionThenMetadata.end(), metadata.begin(), metadata.end());

    struct Case { const char* what; std::string bytes; };
    const Case cases[] = {
        { "in front of COMM", around (metadata, none, none) },
        { "between COMM and the samples", around (none, metadata, none) },
        { "after the samples", around (none, none, metadata) },
        { "AIFC, in front of COMM", around (versionThenMetadata, none, none, "AIFC") },
        { "AIFC, after the samples", around (version, none, metadata, "AIFC") },
        { "none, the samples in front of COMM", aiffform::file ({ { "SSND", ssnd }, { "COMM", comm } }) },
        // The count is the samples chunk's, whichever of the two comes first.
        { "none, the samples in front of a COMM claiming 100,000 frames",
          aiffform::file ({ { "SSND", ssnd }, { "COMM", aiffform::comm16 (1, 100000, 48000) } }) },
        { "none, a COMM claiming 100,000 frames in front of the samples",
          aiffform::file ({ { "COMM", aiffform::comm16 (1, 100000, 48000) }, { "SSND", ssnd } }) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Every case rewrites the same file, so each load sees only that case's bytes.
        expectSameIr (loadIr (writeText (folder.getChildFile ("meta.aiff"), c.bytes)), plain);
    }
}

namespace
{
// 480 samples of a decaying click on the 16-bit scale, each a multiple of 256,
// so that every sample width holds them exactly and every format reads them
// as the same numbers.
std::vector<std::int32_t> coarseClick()
{
    std::vector<std::int32_t> values;
    for (int i = 0; i < 480; ++i)
        values.push_back (256 * (std::int32_t) std::lround ((i % 2 == 0 ? 120.0 : -50.0) * std::pow (0.99, i)));
    return values;
}

enum class Coding { unsignedInt, signedInt, ieeeFloat };

// Each value on the 16-bit scale, in `channels` equal channels, as samples of
// `bytes` bytes in the given order and coding.
std::string sampleBytes (const std::vector<std::int32_t>& values, int channels, int bytes, Coding coding, bool bigEndian)
{
    std::string text;
    for (const auto v : values)
    {
        std::uint32_t word = 0;
        if (coding == Coding::ieeeFloat)
        {
            // Float samples are the 16-bit value over 32768, so 30720 becomes 0.9375.
            const float f = (float) v / 32768.0f;
            std::memcpy (&word, &f, 4);
        }
        else
        {
            // A one-byte sample keeps the top 8 bits; wider ones shift left to fill their width,
            // by 8 for 3 bytes and by 16 for 4.
            word = bytes == 1 ? (std::uint32_t) (v >> 8) : (std::uint32_t) v << (8 * bytes - 16);
            // Eight-bit WAV samples are unsigned around 128: -12800 gives -50, and adding 128
            // leaves 78 in the low byte.
            if (coding == Coding::unsignedInt)
                word += 128;
        }
        for (int ch = 0; ch < channels; ++ch)
            text += bigEndian ? aiffform::bigEndian (word & (std::uint32_t) ((1ull << (8 * bytes)) - 1), bytes)
                              : riffwave::littleEndian (word, bytes);
    }
    return text;
}

// An AIFC COMM naming its compression type.
std::string aifcComm (int channels, int frames, int bits, const char* type)
{
    // Channels (2 bytes), frames (4), bits (2), the 10-byte rate, the 4-character compression
    // type, then a Pascal name of length 4 with a pad byte, 6 bytes in all.
    return aiffform::bigEndian ((std::uint32_t) channels, 2) + aiffform::bigEndian ((std::uint32_t) frames, 4)
           + aiffform::bigEndian ((std::uint32_t) bits, 2) + aiffform::extendedRate (48000) + type + std::string ("\x04name\x00", 6);
}
} // namespace

// Every sample format the readers take, in the chunk layouts real files use,
// reads as the same samples: 8 to 32-bit integers and 32-bit float, WAV plain,
// extensible, RF64 and with the old 14-byte format header, AIFF and AIFC of
// each compression type named, odd-sized chunks with their pad byte and
// chunks after the samples.
TEST (UserIrFileReader, ReadsEverySampleFormatAndLayoutAlike)
{
    const auto folder = makeTestFolder ("shapes");
    const auto values = coarseClick();
    // 479 one-byte samples make an odd-sized chunk that needs its pad byte.
    const auto oddValues = std::vector<std::int32_t> (values.begin(), values.end() - 1);
    const auto wavFormat = [] (int tag, int channels, int bits)
    {
        const auto frame = (std::uint32_t) (channels * bits / 8);
        return riffwave::formatFields ((std::uint32_t) tag, (std::uint32_t) channels, 48000, 48000 * frame, frame, (std::uint32_t) bits);
    };
    const auto wav = [&] (int tag, int channels, int bytes, Coding coding)
    {
        return riffwave::file ({ { "fmt ", wavFormat (tag, channels, 8 * bytes) }, { "data", sampleBytes (values, channels, bytes, coding, false) } });
    };
    // SSND content opens with 8 zero bytes (offset and block size) before the big-endian samples.
    const auto aiff = [&] (int channels, int bytes)
    {
        return aiffform::file ({ { "COMM", aiffform::bigEndian ((std::uint32_t) channels, 2) + aiffform::bigEndian (480, 4)
                                               + aiffform::bigEndian ((std::uint32_t) (8 * bytes), 2) + aiffform::extendedRate (48000) },
                                 { "SSND", aiffform::bigEndian (0, 8) + sampleBytes (values, channels, bytes, Coding::signedInt, true) } });
    };
    const auto aifc = [&] (const char* type, int bytes, Coding coding, bool bigEndian)
    {
        return aiffform::file ({ { "FVER", aiffform::bigEndian (0xA2805140, 4) },
                                 { "COMM", aifcComm (1, 480, 8 * bytes, type) },
                                 { "SSND", aiffform::bigEndian (0, 8) + sampleBytes (values, 1, bytes, coding, bigEndian) } },
                               "AIFC");
    };
    const auto pcm16 = sampleBytes (values, 1, 2, Coding::signedInt, false);

    struct Shape { const char* what; std::string bytes; int frames = 480; };
    // Every shape's first channel must match the reference sample for sample; frames is 480 except
    // where 479 is given.
    const Shape shapes[] = {
        { "WAV 8-bit", wav (1, 1, 1, Coding::unsignedInt) },
        { "WAV 16-bit", wav (1, 1, 2, Coding::signedInt) },
        { "WAV 24-bit", wav (1, 1, 3, Coding::signedInt) },
        { "WAV 32-bit", wav (1, 1, 4, Coding::signedInt) },
        { "WAV 32-bit float", wav (3, 1, 4, Coding::ieeeFloat) },
        { "WAV 24-bit stereo", wav (1, 2, 3, Coding::signedInt) },
        { "WAV extensible 16-bit", riffwave::file ({ { "fmt ", extensibleFormat (1, 16, false) }, { "data", pcm16 } }) },
        { "WAV extensible 24-bit stereo",
          riffwave::file ({ { "fmt ", extensibleFormat (2, 24, false) }, { "data", sampleBytes (values, 2, 3, Coding::signedInt, false) } }) },
        { "WAV extensible float",
          riffwave::file ({ { "fmt ", extensibleFormat (1, 32, true) }, { "data", sampleBytes (values, 1, 4, Coding::ieeeFloat, false) } }) },
        { "WAV with the 14-byte format header (no bits field)",
          riffwave::file ({ { "fmt ", wavFormat (1, 1, 16).substr (0, 14) }, { "data", pcm16 } }) },
        { "RF64 16-bit", riffwave::rf64File ({ { "fmt ", wavFormat (1, 1, 16) }, { "data", pcm16 } }, pcm16.size()) },
        { "WAV with odd chunks before and after the samples",
          riffwave::file ({ { "JUNK", "odd" }, { "fmt ", wavFormat (1, 1, 16) }, { "fact", riffwave::littleEndian (480, 4) },
                            { "data", pcm16 }, { "LIST", "INFOodd" }, { "cue ", riffwave::littleEndian (0, 4) } }) },
        { "WAV 8-bit of 479 samples (pad byte), a chunk after",
          riffwave::file ({ { "fmt ", wavFormat (1, 1, 8) }, { "data", sampleBytes (oddValues, 1, 1, Coding::unsignedInt, false) },
                            { "JUNK", "after" } }),
          479 },
        { "AIFF 8-bit", aiff (1, 1) },
        { "AIFF 16-bit", aiff (1, 2) },
        { "AIFF 24-bit", aiff (1, 3) },
        { "AIFF 32-bit", aiff (1, 4) },
        { "AIFF 16-bit stereo", aiff (2, 2) },
        { "AIFC NONE", aifc ("NONE", 2, Coding::signedInt, true) },
        { "AIFC twos", aifc ("twos", 2, Coding::signedInt, true) },
        { "AIFC sowt", aifc ("sowt", 2, Coding::signedInt, false) },
        { "AIFC sowt 24-bit", aifc ("sowt", 3, Coding::signedInt, false) },
        { "AIFC fl32", aifc ("fl32", 4, Coding::ieeeFloat, true) },
        { "AIFF whose first sample is at an offset", aiffform::file ({ { "COMM", aiffform::comm16 (1, 480, 48000) },
                                                                       { "SSND", aiffform::bigEndian (6, 4) + aiffform::bigEndian (0, 4)
                                                                                     + std::string (6, '\x7f')
                                                                                     + sampleBytes (values, 1, 2, Coding::signedInt, true) } }) },
        { "AIFF 8-bit of 479 frames (pad byte), odd chunks before and after",
          aiffform::file ({ { "ANNO", "odd" },
                            { "COMM", aiffform::bigEndian (1, 2) + aiffform::bigEndian (479, 4) + aiffform::bigEndian (8, 2) + aiffform::extendedRate (48000) },
                            { "SSND", aiffform::bigEndian (0, 8) + sampleBytes (oddValues, 1, 1, Coding::signedInt, true) },
                            { "APPL", "after" } }),
          479 },
    };

    const auto reference = loadIr (writeText (folder.getChildFile ("reference.wav"), wav (1, 1, 2, Coding::signedInt)));
    ASSERT_EQ (reference.code, irLoaded);
    ASSERT_EQ (reference.ir.samples.getNumSamples(), 480);
    // The reference fixes the scale: 16-bit 30720 reads as 30720 / 32768.
    ASSERT_EQ (reference.ir.samples.getSample (0, 0), 30720.0f / 32768.0f);

    for (const auto& shape : shapes)
    {
        SCOPED_TRACE (shape.what);
        // Each shape goes into a file named shape.wav, whatever its format, so the format has to
        // come from the content.
        const auto loaded = loadIr (writeText (folder.getChildFile ("shape.wav"), shape.bytes));
        ASSERT_EQ (loaded.code, irLoaded);
        EXPECT_EQ (loaded.ir.sampleRate, 48000.0);
        ASSERT_EQ (loaded.ir.samples.getNumSamples(), shape.frames);
        for (int i = 0; i < shape.frames; ++i)
            ASSERT_EQ (loaded.ir.samples.getSample (0, i), reference.ir.samples.getSample (0, i)) << "sample " << i;
    }
}

// A category chunk is skipped unread like any chunk the reader does not know:
// read as tags, each tag was copied with the rest of the chunk and every copy
// kept (a 200 kB chunk of a tag every 50 bytes: 16 s and 789 MB).
TEST (UserIrFileReader, SkipsAnAiffCategoryChunkUnread)
{
    const auto folder = makeTestFolder ("aiff-category");
    // About 200 kB of category tags, the same chunk content for both files.
    const auto tags = aiffform::categoryTags (200 * 1000);
    // Builds the same AIFF with the given chunk between COMM and SSND; an APPL chunk is skipped,
    // so it sets the baseline allocation count.
    const auto withChunk = [&] (const char* type)
    {
        return writeText (folder.getChildFile (juce::String (type) + ".aiff"),
                          aiffform::file ({ { "COMM", mono48kComm() }, { type, tags }, { "SSND", clickSamples() } }));
    };
    const auto other = withChunk ("APPL");
    const auto category = withChunk ("cate");
    // A load before counting, so any setup done once is counted in neither trap.
    loadIr (other);  // whatever the first load sets up once

    int otherAllocations = 0, categoryAllocations = 0;
    LoadedIr otherIr, categoryIr;
    {
        AllocationTrap trap;
        otherIr = loadIr (other);
        otherAllocations = trap.allocations();
    }
    {
        AllocationTrap trap;
        categoryIr = loadIr (category);
        categoryAllocations = trap.allocations();
    }
    expectSameIr (categoryIr, otherIr);
    // Equal allocation counts show the category chunk is skipped like any other chunk of its size.
    EXPECT_EQ (categoryAllocations, otherAllocations);
}

TEST (UserIrFileReader, AveragesStereoIntoOneChannelAtTheFilesRate)
{
    IrFileSettings spec;
    spec.channels = 2;
    spec.bits = 32;
    spec.sampleRate = 44100.0;
    spec.samples = 4;
    // The left channel is 0.5 and the right is -0.25 × i, so the average is 0.25 - 0.125 × i:
    // 0.25, 0.125, 0, -0.125.
    spec.value = [] (int ch, int i) { return ch == 0 ? 0.5f : -0.25f * (float) i; };
    const auto file = writeIr (makeTestFolder ("stereo").getChildFile ("Cab 4x12.wav"), spec);

    CabCore::UserIRBank::IR ir;
    std::int64_t total = 0;
    ASSERT_EQ (loadUserIrFile (file.getFullPathName(), ir, total), irLoaded);
    // The rate is kept at the file's 44100 Hz, not converted.
    EXPECT_EQ (ir.sampleRate, 44100.0);
    EXPECT_EQ (ir.name, "Cab 4x12");
    ASSERT_EQ (ir.samples.getNumSamples(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ (ir.samples.getSample (0, i), 0.25f - 0.125f * (float) i);
}

TEST (UserIrFileText, ExplainsRefusals)
{
    struct Row { int reason; const char* text; };
    // Codes 1 to 6 each have a text, and 0 and 7 fall back to "unknown problem". Only code 6 names
    // the cab, using the label passed in.
    const Row rows[] = {
        { 1, "not a WAV or AIFF file" },
        { 2, "larger than 4 MB" },
        { 3, "longer than 3 seconds" },
        { 4, "not a readable mono or stereo WAV/AIFF" },
        { 5, "silent" },
        { 6, "no room left in CAB 2's 128 MB of IR memory" },
        { 0, "unknown problem" },
        { 7, "unknown problem" },
    };
    for (const auto& row : rows)
        EXPECT_EQ (describeIrRejection (row.reason, "CAB 2"), row.text) << row.reason;
}

TEST (UserIrFileText, SummarisesByReasonWithAtMostFiveNames)
{
    IrRejectionTally three;
    three.add (irSilent, "s1.wav");
    three.add (irLongerThanLimit, "long.wav");
    three.add (irSilent, "s2.wav");
    // firstReason stays the first reason added, even when a later reason counts more.
    EXPECT_EQ (three.firstReason, irSilent);
    // The noun is plural for 3 files and singular for 1. File names keep the order they were added
    // in.
    EXPECT_EQ (summariseIrRejections (three, "CAB 1"),
               "3 files were skipped: 1 longer than 3 seconds, 2 silent. (s1.wav, long.wav, s2.wav)");

    IrRejectionTally one;
    one.add (irNoMemoryLeft, "big.aiff");
    EXPECT_EQ (summariseIrRejections (one, "CAB 2"),
               "1 file was skipped: 1 no room left in CAB 2's 128 MB of IR memory. (big.aiff)");

    IrRejectionTally six;
    for (const int reason : { 1, 2, 3, 4, 5, 6 })
        six.add (reason, juce::String (reason) + ".wav");
    // Reasons are listed in a fixed order, not the order added: 3, 2, 4, 1, 5, then 6. At most
    // five names are shown, followed by "...".
    EXPECT_EQ (summariseIrRejections (six, "CAB 1"),
               "6 files were skipped: 1 longer than 3 seconds, 1 larger than 4 MB, 1 not a readable mono or stereo WAV/AIFF, "
               "1 not a WAV or AIFF file, 1 silent, 1 no room left in CAB 1's 128 MB of IR memory. "
               "(1.wav, 2.wav, 3.wav, 4.wav, 5.wav, ...)");

    IrRejectionTally many;
    for (int i = 0; i < 1234; ++i)
        many.add (irSilent, "x.wav");
    // Large totals, both overall and per reason, use thousands separators.
    EXPECT_TRUE (summariseIrRejections (many, "CAB 1").startsWith ("1,234 files were skipped: 1,234 silent."));
}

TEST (UserIrFileText, FormatsCountsWithThousandsSeparators)
{
    struct Row { int value; const char* text; };
    // Digits are grouped in threes from the right with commas, up to the largest int.
    const Row rows[] = { { 0, "0" }, { 999, "999" }, { 1000, "1,000" }, { 1234, "1,234" }, { 20000, "20,000" },
                         { 123456, "123,456" }, { 1234567, "1,234,567" }, { 2147483647, "2,147,483,647" } };
    for (const auto& row : rows)
        EXPECT_EQ (formatWithThousandsSeparators (row.value), row.text);
}

TEST (UserIrFilePaths, NamesExtensionsAndAbsolutePaths)
{
    // The name is whatever follows the last forward or back slash, or the whole text when there is
    // neither.
    EXPECT_EQ (fileNameOfPath ("/home/u/IRs/a.wav"), "a.wav");
    EXPECT_EQ (fileNameOfPath ("C:\\IRs\\x.wav"), "x.wav");
    EXPECT_EQ (fileNameOfPath ("plain.aif"), "plain.aif");

    // The last extension must be wav, aif or aiff in any case; "/.wav", a name that is only an
    // extension, counts.
    for (const auto* p : { "/a.wav", "/a.WAV", "/a.Aiff", "/a.aif", "C:\\a.AIF", "/.wav" })
        EXPECT_TRUE (hasIrFileExtension (p)) << p;
    // Only the last path component is checked, so "C:\\dir.wav\\file" fails, and so do an empty
    // extension and an empty path.
    for (const auto* p : { "/a.flac", "/a.wav.txt", "/wav", "/a.", "C:\\dir.wav\\file", "" })
        EXPECT_FALSE (hasIrFileExtension (p)) << p;

    // A path is absolute when it has a leading slash, a leading double backslash, or a drive
    // letter and colon followed by either slash.
    for (const auto* p : { "/a.wav", "\\\\server\\share\\a.wav", "C:\\a.wav", "d:/a.wav" })
        EXPECT_TRUE (isAbsoluteIrPath (p)) << p;
    // "~:a.wav" fails because the tilde is not a letter, and "C" has no colon.
    for (const auto* p : { "a.wav", "./a.wav", "../a.wav", "~/a.wav", "~:a.wav", "", "C" })
        EXPECT_FALSE (isAbsoluteIrPath (p)) << p;
}
