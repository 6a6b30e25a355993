/*
 * Builds small little-endian RIFF/WAVE byte images from a WavShape and runs them through
 * isPlausibleWav to pin down which headers pass and which fail. It then checks the built-in
 * cabinet table against the embedded resources, and checks buildFactoryCabs against a hand-made
 * ResourceCatalogue. makeWav writes its chunks in file order and patches the RIFF size last, so a
 * shape can make any header field disagree with the bytes that follow it.
 */
#include "content/FactoryCabs.h"
#include "content/EmbeddedResources.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<unsigned char>;

// Writes the least significant byte first, so 0x00AC44 (44100) becomes AC 44 00 00.
void put32 (Bytes& b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back ((unsigned char) (v >> (8 * i)));
}

void put16 (Bytes& b, std::uint16_t v)
{
    b.push_back ((unsigned char) v);
    b.push_back ((unsigned char) (v >> 8));
}

// Copies exactly four characters and no terminator, so every tag passed in must be four characters
// long.
void putTag (Bytes& b, const char* tag)
{
    for (int i = 0; i < 4; ++i)
        b.push_back ((unsigned char) tag[i]);
}

// The fields are declared in positional order because the test tables use aggregate
// initialisation: { 1, 2, 48000, 16 } sets formatTag, channels, sampleRate and bits, and leaves
// the rest at their defaults.
struct WavShape
{
    std::uint16_t formatTag = 1;
    std::uint16_t channels = 1;
    std::uint32_t sampleRate = 44100;
    std::uint16_t bits = 24;
    std::uint32_t fmtLength = 16;
    std::uint32_t dataLength = 30;   // what the header claims
    std::uint32_t dataPresent = 30;  // what actually follows
    // When set, a LIST chunk goes before fmt, so a reader must walk past unknown chunks to find
    // fmt.
    bool extraChunkFirst = false;
    std::uint32_t extraChunkLength = 5;
};

Bytes makeWav (const WavShape& s)
{
    Bytes b;
    putTag (b, "RIFF");
    put32 (b, 0);
    putTag (b, "WAVE");
    if (s.extraChunkFirst)
    {
        putTag (b, "LIST");
        put32 (b, s.extraChunkLength);
        // RIFF chunks are padded to an even size, so a length of 5 is followed by 6 zero bytes.
        b.insert (b.end(), s.extraChunkLength + (s.extraChunkLength & 1), 0);
    }
    putTag (b, "fmt ");
    put32 (b, s.fmtLength);
    put16 (b, s.formatTag);
    put16 (b, s.channels);
    put32 (b, s.sampleRate);
    // The byte rate is derived from the shape, for example 48000 * 2 * (16 / 8) = 192000.
    put32 (b, s.sampleRate * s.channels * (s.bits / 8u));
    put16 (b, (std::uint16_t) (s.channels * (s.bits / 8u)));
    put16 (b, s.bits);
    // Only lengths above 16 add zero bytes. A fmtLength of 14 still writes a 16-byte body while
    // the header claims 14.
    for (std::uint32_t i = 16; i < s.fmtLength; ++i)
        b.push_back (0);
    putTag (b, "data");
    put32 (b, s.dataLength);
    // Only dataPresent bytes are written, whatever dataLength claims, so the claimed length can
    // run past the end of the file.
    b.insert (b.end(), s.dataPresent, 0x11);
    if (s.dataPresent & 1)
        b.push_back (0);
    // The size field counts everything after the 8 bytes of "RIFF" and the size itself. The
    // default shape is 12 + 24 + 38 = 74 bytes, so the field is 66.
    const auto riffSize = (std::uint32_t) (b.size() - 8);
    for (int i = 0; i < 4; ++i)
        b[4 + (size_t) i] = (unsigned char) (riffSize >> (8 * i));
    return b;
}

bool check (const Bytes& b) { return isPlausibleWav (b.data(), b.size()); }
} // namespace

// Eight shapes that should be accepted, covering both rate limits, float samples, an extended fmt
// chunk and padded odd-length chunks.
TEST (WavCheck, AcceptsWellFormedFiles)
{
    struct Case { const char* what; WavShape shape; };
    const Case cases[] = {
        { "mono 24-bit PCM", {} },
        { "stereo 16-bit", { 1, 2, 48000, 16 } },
        { "32-bit float", { 3, 1, 96000, 32 } },
        { "rate bounds 8000", { 1, 1, 8000, 24 } },
        { "rate bounds 384000", { 1, 1, 384000, 24 } },
        { "extended fmt chunk", { 1, 1, 44100, 24, 18 } },
        { "odd data length with pad byte", { 1, 1, 44100, 24, 16, 33, 33 } },
        { "chunk before fmt, odd length padded", { 1, 1, 44100, 24, 16, 30, 30, true, 5 } },
    };
    for (const auto& c : cases)
        EXPECT_TRUE (check (makeWav (c.shape))) << c.what;
}

// Each case changes one field from an accepted shape, so that field alone decides the rejection.
TEST (WavCheck, RejectsMalformedFiles)
{
    struct Case { const char* what; WavShape shape; };
    const Case cases[] = {
        { "8 bits per sample", { 1, 1, 44100, 8 } },
        { "3 channels", { 1, 3, 44100, 24 } },
        { "0 channels", { 1, 0, 44100, 24 } },
        { "rate 7999", { 1, 1, 7999, 24 } },
        { "rate 384001", { 1, 1, 384001, 24 } },
        { "format tag 2", { 2, 1, 44100, 24 } },
        { "fmt chunk shorter than 16", { 1, 1, 44100, 24, 14 } },
        { "data chunk of length 0", { 1, 1, 44100, 24, 16, 0, 0 } },
        { "data runs past the end", { 1, 1, 44100, 24, 16, 31, 30 } },
        { "length near 4 GiB does not wrap", { 1, 1, 44100, 24, 16, 0xFFFFFFF8u, 30 } },
    };
    for (const auto& c : cases)
        EXPECT_FALSE (check (makeWav (c.shape))) << c.what;

    auto noData = makeWav ({});
    noData.resize (12 + 8 + 16);  // RIFF header and fmt only
    noData.insert (noData.end(), 8, 0);  // pad to the 44-byte minimum with a zero chunk header
    EXPECT_FALSE (check (noData)) << "no data chunk";

    auto badRiff = makeWav ({});
    badRiff[0] = 'X';
    EXPECT_FALSE (check (badRiff));
    auto badWave = makeWav ({});
    badWave[8] = 'X';
    EXPECT_FALSE (check (badWave));

    const auto good = makeWav ({});
    // The default file is 74 bytes, so in this case only the reported length falls short.
    EXPECT_FALSE (isPlausibleWav (good.data(), 43));
    EXPECT_FALSE (isPlausibleWav (nullptr, 100));
}

// The default data length is even, so no pad byte follows it. The six extra bytes are too few for
// an 8-byte chunk header, and the file must still pass.
TEST (WavCheck, TrailingBytesTooShortForAChunkHeaderEndTheWalk)
{
    auto b = makeWav ({});
    b.insert (b.end(), { 'j', 'u', 'n', 'k', 1, 0 });
    EXPECT_TRUE (check (b));
}

// The table must point at the embedded blobs themselves (same address and size), number its
// entries from 1, and be the same object on every call.
TEST (FactoryCabTable, HoldsTheTwentyFiveCabinetsInOrder)
{
    const auto& table = factoryCabs();
    ASSERT_EQ (table.size(), 25u);
    for (size_t i = 0; i < table.size(); ++i)
    {
        EXPECT_EQ (table[i].id, (int) i + 1);
        EXPECT_EQ (table[i].name, factoryCabNames()[i]);
        const auto blob = resources::byOriginalFilename ((table[i].name + ".wav").toRawUTF8());
        EXPECT_EQ (table[i].data, (const void*) blob.data);
        EXPECT_EQ (table[i].size, blob.size);
    }
    EXPECT_EQ (table[8].name, "CORAL III");
    EXPECT_EQ (table[9].name, "DIAMOND I");
    EXPECT_EQ (table[12].name, "GARNET I");
    EXPECT_EQ (table[24].name, "TOPAZ I");
    EXPECT_EQ (&factoryCabs(), &table);
}

// The result follows the order of factoryCabNames, not the catalogue's order, and names are
// matched with exact letter case. Entries that are missing or fail the check are dropped, and the
// ids that remain are renumbered 1, 2, 3.
TEST (FactoryCabTable, SkipsMissingOrBrokenEntriesAndClosesUpIds)
{
    static const Bytes good = makeWav ({});
    static const Bytes broken = makeWav ({ 1, 1, 44100, 8 });

    struct Resource { std::string file; const Bytes* bytes; };
    const std::vector<Resource> list {
        { "AGATE I.wav", &good },
        { "agate ii.wav", &good },      // differs in case: not AGATE II
        { "AGATE III.wav", &broken },   // fails the check, and no later resource is tried
        { "AGATE III.wav", &good },
        { "BERYL I.wav", nullptr },     // no bytes
        { "TOPAZ I.wav", &good },
        { "BERYL II.wav", &good },
    };
    // The catalogue is three callables: the resource count, the file name at an index, and the
    // data pointer and size at an index. A null pointer stands for a resource with no bytes.
    ResourceCatalogue catalogue {
        [&] { return (int) list.size(); },
        [&] (int i) { return list[(size_t) i].file.c_str(); },
        [&] (int i) {
            const auto* b = list[(size_t) i].bytes;
            return b == nullptr ? std::make_pair ((const char*) nullptr, 0)
                                : std::make_pair ((const char*) b->data(), (int) b->size());
        },
    };

    const auto table = buildFactoryCabs (catalogue);
    ASSERT_EQ (table.size(), 3u);
    EXPECT_EQ (table[0].name, "AGATE I");
    EXPECT_EQ (table[1].name, "BERYL II");
    EXPECT_EQ (table[2].name, "TOPAZ I");
    for (size_t i = 0; i < table.size(); ++i)
        EXPECT_EQ (table[i].id, (int) i + 1);

    ResourceCatalogue empty { [] { return 0; }, [] (int) { return (const char*) nullptr; },
                              [] (int) { return std::make_pair ((const char*) nullptr, 0); } };
    // A catalogue with no resources gives an empty table, not an error.
    EXPECT_TRUE (buildFactoryCabs (empty).empty());
}
