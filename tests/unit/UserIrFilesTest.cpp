#include "content/UserIrFiles.h"

#include "AllocationTrap.h"
#include "IrFileWriter.h"
#include "tests/common/AiffForm.h"
#include "tests/common/RiffWave.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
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
    EXPECT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0);
    return file;
}

// A valid IR whose full path is longer than the longest path a state may name.
juce::File irBehindOverLongPath (const juce::File& folder)
{
    auto dir = folder;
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
    for (int i = 0; i < 20; ++i)
        body.writeShort ((short) (1000 - 40 * i));
    body.write ("smpl", 4);
    body.writeInt ((int) smplLength);
    body.writeRepeatedByte (0, 36);

    juce::MemoryOutputStream riff;
    riff.write ("RIFF", 4);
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
    std::string text;
    text.reserve ((std::size_t) depth * 7);
    for (int i = 0; i < depth; ++i)
        text += "<a>";
    for (int i = 0; i < depth; ++i)
        text += "</a>";
    return text;
}

struct ReaderCase
{
    const char* what;
    std::function<juce::String (const juce::File& folder)> make;  // returns the path to read
    int expected;
    std::int64_t totalBefore = 0;
};
} // namespace

namespace
{
// An AIFF whose COMM chunk claims one channel of 16 frames of 0-bit samples.
juce::File zeroBitAiff (const juce::File& file)
{
    juce::MemoryOutputStream bytes;
    juce::Base64::convertFromBase64 (bytes, "Rk9STQAAAK5BSUZGQ09NTQAAABIAAQAAABAAAEAOu4AAAAAAAAAnU05EAAA=");
    file.replaceWithData (bytes.getData(), bytes.getDataSize());
    return file;
}

// A well-formed 16-bit AIFF whose COMM chunk then claims another sample width.
juce::File aiffClaimingBits (const juce::File& file, int bits)
{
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
    IrFileSettings s;
    s.format = IrFormat::aiff;
    writeIr (file, s);
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    auto* bytes = static_cast<juce::uint8*> (data.getData());
    const auto size = (juce::int64) data.getSize();
    EXPECT_EQ (juce::String ((const char*) bytes + size - 16 * 2 - 16, 4), "SSND");  // header, offset, block size, samples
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
    if (content.size() % 2 != 0)
        out.writeByte (0);
    auto whole = out.getMemoryBlock();
    auto* bytes = static_cast<juce::uint8*> (whole.getData());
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
} // namespace

TEST (UserIrFileReader, GivesTheReasonCodeOfEveryRefusal)
{
    const auto folder = makeTestFolder ("reader");
    const auto path = [] (const juce::File& f) { return f.getFullPathName(); };
    const auto oneSecondAt8k = irOfSeconds (1.0);

    const ReaderCase cases[] = {
        { "16-bit mono WAV", [&] (auto& d) { return path (writeIr (d.getChildFile ("a.wav"))); }, irLoaded },
        { "AIFF with .aif", [&] (auto& d) { IrFileSettings s; s.format = IrFormat::aiff; return path (writeIr (d.getChildFile ("a.aif"), s)); }, irLoaded },
        { "AIFF named .WAV (format from the data)", [&] (auto& d) { IrFileSettings s; s.format = IrFormat::aiff; return path (writeIr (d.getChildFile ("b.WAV"), s)); }, irLoaded },
        { "flac extension", [&] (auto& d) { return path (writeIr (d.getChildFile ("a.flac"))); }, irNotWavOrAiff },
        { "no extension", [&] (auto& d) { return path (writeIr (d.getChildFile ("wav"))); }, irNotWavOrAiff },
        { "exactly 4 MiB", [&] (auto& d) { return path (wavOfExactlyMaxBytes (d.getChildFile ("max.wav"))); }, irLoaded },
        { "4 MiB and one byte", [&] (auto& d) {
              auto f = wavOfExactlyMaxBytes (d.getChildFile ("over.wav"));
              EXPECT_TRUE (f.appendData ("x", 1));
              return path (f); }, irLargerThanLimit },
        { "exactly floor(3 x rate) samples", [&] (auto& d) { return path (writeIr (d.getChildFile ("3s.wav"), irOfSeconds (3.0))); }, irLoaded },
        { "one sample more", [&] (auto& d) { auto s = irOfSeconds (3.0); ++s.samples; return path (writeIr (d.getChildFile ("3s1.wav"), s)); }, irLongerThanLimit },
        { "rate below 1 kHz", [&] (auto& d) { IrFileSettings s; s.sampleRate = 999.0; return path (writeIr (d.getChildFile ("slow.wav"), s)); }, irUnreadable },
        { "rate above 384 kHz", [&] (auto& d) { IrFileSettings s; s.sampleRate = 384001.0; return path (writeIr (d.getChildFile ("fast.wav"), s)); }, irUnreadable },
        { "three channels", [&] (auto& d) { IrFileSettings s; s.channels = 3; return path (writeIr (d.getChildFile ("three.wav"), s)); }, irUnreadable },
        { "NaN sample", [&] (auto& d) {
              IrFileSettings s; s.bits = 32; s.value = [] (int, int i) { return i == 3 ? std::numeric_limits<float>::quiet_NaN() : 0.5f; };
              return path (writeIr (d.getChildFile ("nan.wav"), s)); }, irUnreadable },
        { "infinite sample in the right channel", [&] (auto& d) {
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
              return path (aiffWithOpenSamples (d.getChildFile ("open.aiff"), 4000)); }, irLoaded },
        { "AIFF instrument chunk claiming 4 GB", [&] (auto& d) {
              return path (aiffWithChunk (d.getChildFile ("inst.aiff"), "INST", { 60, 0, 0, 127, 0, 127 }, 0xFFFFFFF0)); }, irUnreadable },
        // AIFF metadata the program never reads, however it is shaped.
        { "AIFF category chunk ending one byte into a tag", [&] (auto& d) {
              return path (aiffWithChunk (d.getChildFile ("cate.aiff"), "cate", { 0, 0, 0, 0, 'R' })); }, irLoaded },
        // Comments: a count, then time stamp, marker id, text length and text each.
        { "AIFF with a comment", [&] (auto& d) {
              return path (aiffWithChunk (d.getChildFile ("comt.aiff"), "COMT", { 0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 'h', 'i' })); }, irLoaded },
        { "AIFF counting 65,535 comments in two bytes", [&] (auto& d) {
              return path (aiffWithChunk (d.getChildFile ("comts.aiff"), "COMT", { 0xff, 0xff })); }, irLoaded },
        { "AIFF comment text running past its chunk", [&] (auto& d) {
              return path (aiffWithChunk (d.getChildFile ("comtlong.aiff"), "COMT", { 0, 1, 0, 0, 0, 0, 0, 0, 0, 9, 'h', 'i' })); }, irLoaded },
        // Markers: a count, then id, position and a Pascal string each.
        { "AIFF with a marker", [&] (auto& d) {
              return path (aiffWithChunk (d.getChildFile ("mark.aiff"), "MARK", { 0, 1, 0, 1, 0, 0, 0, 4, 1, 'm' })); }, irLoaded },
        { "AIFF counting 65,535 markers in two bytes", [&] (auto& d) {
              return path (aiffWithChunk (d.getChildFile ("marks.aiff"), "MARK", { 0xff, 0xff })); }, irLoaded },
        // An AIFF is read only with both its format (COMM) and its samples
        // (SSND) inside the FORM.
        { "AIFC (version, COMM naming no compression, samples)", [&] (auto& d) {
              return path (writeText (d.getChildFile ("a.aifc.aif"), aiffform::file ({ { "FVER", aiffform::bigEndian (0xA2805140, 4) },
                                                                                      { "COMM", aiffform::comm16 (1, 480, 48000, true) },
                                                                                      { "SSND", clickSamples() } }, "AIFC"))); },
          irLoaded },
        { "AIFF of COMM and no samples (38 bytes)", [&] (auto& d) {
              return path (writeText (d.getChildFile ("nossnd.aiff"), aiffform::file ({ { "COMM", mono48kComm() } }))); }, irUnreadable },
        { "AIFF of an annotation, COMM and no samples", [&] (auto& d) {
              return path (writeText (d.getChildFile ("anno.aiff"), aiffform::file ({ { "ANNO", "made here" }, { "COMM", mono48kComm() } }))); },
          irUnreadable },
        { "AIFF of samples and no COMM", [&] (auto& d) {
              return path (writeText (d.getChildFile ("nocomm.aiff"), aiffform::file ({ { "SSND", clickSamples() } }))); }, irUnreadable },
        { "AIFF whose FORM ends after COMM, before its samples", [&] (auto& d) {
              return path (writeText (d.getChildFile ("shortform.aiff"),
                                      aiffform::file ({ { "COMM", mono48kComm() }, { "SSND", clickSamples() } }, "AIFF", 4 + 8 + 18))); },
          irUnreadable },
        { "AIFF whose FORM ends after its samples, before COMM", [&] (auto& d) {
              return path (writeText (d.getChildFile ("shortform2.aiff"),
                                      aiffform::file ({ { "SSND", clickSamples() }, { "COMM", mono48kComm() } }, "AIFF",
                                                      4 + 8 + (juce::int64) clickSamples().size()))); },
          irUnreadable },
        // Extensible WAVs whose speaker mask sets every bit, of 2 channels and of
        // more channels than the framework has channel types for.
        { "extensible stereo WAV, every speaker bit set", [&] (auto& d) {
              return path (extensibleWav (d.getChildFile ("ext2.wav"), 2, 0xFFFFFFFFu)); }, irLoaded },
        { "extensible WAV of 303 channels, every speaker bit set", [&] (auto& d) {
              return path (extensibleWav (d.getChildFile ("ext303.wav"), 303, 0xFFFFFFFFu)); }, irUnreadable },
        { "missing file", [&] (auto& d) { return path (d.getChildFile ("missing.wav")); }, irUnreadable },
        { "folder named .wav", [&] (auto& d) { auto f = d.getChildFile ("dir.wav"); f.createDirectory(); return path (f); }, irUnreadable },
        { "Windows path", [&] (auto&) { return juce::String ("C:\\IRs\\a.wav"); }, irUnreadable },
        { "FIFO", [&] (auto& d) { return path (fifo (d.getChildFile ("pipe.wav"))); }, irUnreadable },
        { "link to a FIFO", [&] (auto& d) {
              auto link = d.getChildFile ("link.wav");
              EXPECT_TRUE (fifo (d.getChildFile ("pipe2.aiff")).createSymbolicLink (link, true));
              return path (link); }, irUnreadable },
        { "path over 2048 characters", [&] (auto& d) { return path (irBehindOverLongPath (d)); }, irUnreadable },
        { "a control character in the name (no state could carry the path)",
          [&] (auto& d) { return path (writeIr (d.getChildFile (juce::String ("esc\x1b.wav")))); }, irUnreadable },
        { "tab, non-ASCII and quotes in the name", [&] (auto& d) {
              return path (writeIr (d.getChildFile (juce::String::fromUTF8 ("t\tK\xc3\xb6ln \"&'<>.wav")))); }, irLoaded },
        { "silent", [&] (auto& d) { return path (writeIr (d.getChildFile ("silent.wav"), silentIr())); }, irSilent },
        { "stereo channels equal and opposite", [&] (auto& d) {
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
        auto total = c.totalBefore;
        EXPECT_EQ (loadUserIrFile (file, ir, total), c.expected);

        if (c.expected == irLoaded)
        {
            EXPECT_EQ (total, c.totalBefore + 4 * ir.samples.getNumSamples());
            EXPECT_EQ (ir.samples.getNumChannels(), 1);
            EXPECT_EQ (ir.path, file);
            EXPECT_EQ (ir.name, fileNameOfPath (file).upToLastOccurrenceOf (".", false, false));
        }
        else
        {
            EXPECT_EQ (total, c.totalBefore);
        }
    }
}

namespace
{
struct LoadedIr
{
    int code = 0;
    CabCore::UserIRBank::IR ir;
};

LoadedIr loadIr (const juce::File& file)
{
    LoadedIr loaded;
    std::int64_t total = 0;
    loaded.code = loadUserIrFile (file.getFullPathName(), loaded.ir, total);
    return loaded;
}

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
// wherever they stand; nor does the order of COMM and SSND.
TEST (UserIrFileReader, ReadsAiffSamplesAlikeWithOrWithoutMetadataChunks)
{
    const auto folder = makeTestFolder ("aiff-metadata");
    const auto bytes = [] (std::initializer_list<int> list) { std::string t; for (const int b : list) t += (char) b; return t; };
    const auto zeroPadded = [] (const std::string& text, std::size_t size) { auto t = text; t.resize (size, '\0'); return t; };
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
    const auto plain = loadIr (writeText (folder.getChildFile ("plain.aiff"), aiffform::file ({ { "COMM", comm }, { "SSND", ssnd } })));
    ASSERT_EQ (plain.code, irLoaded);
    ASSERT_EQ (plain.ir.samples.getNumSamples(), 480);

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
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        expectSameIr (loadIr (writeText (folder.getChildFile ("meta.aiff"), c.bytes)), plain);
    }
}

// A category chunk is skipped unread like any chunk the reader does not know:
// read as tags, each tag was copied with the rest of the chunk and every copy
// kept (a 200 kB chunk of a tag every 50 bytes: 16 s and 789 MB).
TEST (UserIrFileReader, SkipsAnAiffCategoryChunkUnread)
{
    const auto folder = makeTestFolder ("aiff-category");
    const auto tags = aiffform::categoryTags (200 * 1000);
    const auto withChunk = [&] (const char* type)
    {
        return writeText (folder.getChildFile (juce::String (type) + ".aiff"),
                          aiffform::file ({ { "COMM", mono48kComm() }, { type, tags }, { "SSND", clickSamples() } }));
    };
    const auto other = withChunk ("APPL");
    const auto category = withChunk ("cate");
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
    EXPECT_EQ (categoryAllocations, otherAllocations);
}

TEST (UserIrFileReader, AveragesStereoIntoOneChannelAtTheFilesRate)
{
    IrFileSettings spec;
    spec.channels = 2;
    spec.bits = 32;
    spec.sampleRate = 44100.0;
    spec.samples = 4;
    spec.value = [] (int ch, int i) { return ch == 0 ? 0.5f : -0.25f * (float) i; };
    const auto file = writeIr (makeTestFolder ("stereo").getChildFile ("Cab 4x12.wav"), spec);

    CabCore::UserIRBank::IR ir;
    std::int64_t total = 0;
    ASSERT_EQ (loadUserIrFile (file.getFullPathName(), ir, total), irLoaded);
    EXPECT_EQ (ir.sampleRate, 44100.0);
    EXPECT_EQ (ir.name, "Cab 4x12");
    ASSERT_EQ (ir.samples.getNumSamples(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ (ir.samples.getSample (0, i), 0.25f - 0.125f * (float) i);
}

TEST (UserIrFileText, ExplainsRefusals)
{
    struct Row { int reason; const char* text; };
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
    EXPECT_EQ (three.firstReason, irSilent);
    EXPECT_EQ (summariseIrRejections (three, "CAB 1"),
               "3 files were skipped: 1 longer than 3 seconds, 2 silent. (s1.wav, long.wav, s2.wav)");

    IrRejectionTally one;
    one.add (irNoMemoryLeft, "big.aiff");
    EXPECT_EQ (summariseIrRejections (one, "CAB 2"),
               "1 file was skipped: 1 no room left in CAB 2's 128 MB of IR memory. (big.aiff)");

    IrRejectionTally six;
    for (const int reason : { 1, 2, 3, 4, 5, 6 })
        six.add (reason, juce::String (reason) + ".wav");
    EXPECT_EQ (summariseIrRejections (six, "CAB 1"),
               "6 files were skipped: 1 longer than 3 seconds, 1 larger than 4 MB, 1 not a readable mono or stereo WAV/AIFF, "
               "1 not a WAV or AIFF file, 1 silent, 1 no room left in CAB 1's 128 MB of IR memory. "
               "(1.wav, 2.wav, 3.wav, 4.wav, 5.wav, ...)");

    IrRejectionTally many;
    for (int i = 0; i < 1234; ++i)
        many.add (irSilent, "x.wav");
    EXPECT_TRUE (summariseIrRejections (many, "CAB 1").startsWith ("1,234 files were skipped: 1,234 silent."));
}

TEST (UserIrFileText, FormatsCountsWithThousandsSeparators)
{
    struct Row { int value; const char* text; };
    const Row rows[] = { { 0, "0" }, { 999, "999" }, { 1000, "1,000" }, { 1234, "1,234" }, { 20000, "20,000" },
                         { 123456, "123,456" }, { 1234567, "1,234,567" }, { 2147483647, "2,147,483,647" } };
    for (const auto& row : rows)
        EXPECT_EQ (formatWithThousandsSeparators (row.value), row.text);
}

TEST (UserIrFilePaths, NamesExtensionsAndAbsolutePaths)
{
    EXPECT_EQ (fileNameOfPath ("/home/u/IRs/a.wav"), "a.wav");
    EXPECT_EQ (fileNameOfPath ("C:\\IRs\\x.wav"), "x.wav");
    EXPECT_EQ (fileNameOfPath ("plain.aif"), "plain.aif");

    for (const auto* p : { "/a.wav", "/a.WAV", "/a.Aiff", "/a.aif", "C:\\a.AIF", "/.wav" })
        EXPECT_TRUE (hasIrFileExtension (p)) << p;
    for (const auto* p : { "/a.flac", "/a.wav.txt", "/wav", "/a.", "C:\\dir.wav\\file", "" })
        EXPECT_FALSE (hasIrFileExtension (p)) << p;

    for (const auto* p : { "/a.wav", "\\\\server\\share\\a.wav", "C:\\a.wav", "d:/a.wav" })
        EXPECT_TRUE (isAbsoluteIrPath (p)) << p;
    for (const auto* p : { "a.wav", "./a.wav", "../a.wav", "~/a.wav", "~:a.wav", "", "C" })
        EXPECT_FALSE (isAbsoluteIrPath (p)) << p;
}
