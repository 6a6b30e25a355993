/*
 * Builds the factory cabinet table from a ResourceCatalogue. For each name in the fixed list, it
 * finds the resource whose original file name is that name plus ".wav", checks its bytes with
 * isPlausibleWav, which walks the RIFF chunks, and keeps the entries that pass, with ids numbered
 * by their place among the kept ones. factoryCabs builds this once from the embedded resources and
 * returns the same table afterwards.
 */
#include "FactoryCabs.h"

#include "EmbeddedResources.h"

#include <cstdint>
#include <cstring>

namespace
{
std::uint32_t readLE32 (const unsigned char* p)
{
    return static_cast<std::uint32_t> (p[0]) | (static_cast<std::uint32_t> (p[1]) << 8)
           | (static_cast<std::uint32_t> (p[2]) << 16) | (static_cast<std::uint32_t> (p[3]) << 24);
}

std::uint16_t readLE16 (const unsigned char* p)
{
    return static_cast<std::uint16_t> (p[0] | (p[1] << 8));
}

bool formatChunkIsAcceptable (const unsigned char* body, std::uint64_t length)
{
    // Sixteen bytes are needed to reach bitsPerSample at offset 14.
    if (length < 16)
        return false;
    const auto formatTag = readLE16 (body);
    const auto channels = readLE16 (body + 2);
    const auto sampleRate = readLE32 (body + 4);
    const auto bitsPerSample = readLE16 (body + 14);
    // In WAV files, format tag 1 is integer PCM and tag 3 is IEEE float.
    return (formatTag == 1 || formatTag == 3)
           && (channels == 1 || channels == 2)
           && sampleRate >= 8000 && sampleRate <= 384000
           && (bitsPerSample == 16 || bitsPerSample == 24 || bitsPerSample == 32);
}
} // namespace

bool isPlausibleWav (const void* data, std::size_t size)
{
    // Forty-four bytes is the smallest file: a 12-byte RIFF header, a 24-byte fmt chunk and an
    // 8-byte data header.
    if (data == nullptr || size < 44)
        return false;

    const auto* bytes = static_cast<const unsigned char*> (data);
    if (std::memcmp (bytes, "RIFF", 4) != 0 || std::memcmp (bytes + 8, "WAVE", 4) != 0)
        return false;

    // Positions are 64-bit, so adding a 32-bit chunk length to them cannot wrap.
    const std::uint64_t total = size;
    std::uint64_t position = 12;
    bool sawFormat = false, sawData = false;

    // Unknown chunks are skipped; fewer than 8 trailing bytes end the walk.
    while (position + 8 <= total)
    {
        const unsigned char* header = bytes + position;
        const std::uint64_t length = readLE32 (header + 4);
        const std::uint64_t bodyStart = position + 8;

        // A chunk that claims more bytes than remain rejects the whole file.
        if (bodyStart + length > total)
            return false;

        if (std::memcmp (header, "fmt ", 4) == 0)
        {
            if (! formatChunkIsAcceptable (bytes + bodyStart, length))
                return false;
            sawFormat = true;
        }
        else if (std::memcmp (header, "data", 4) == 0)
        {
            if (length == 0)
                return false;
            sawData = true;
        }

        // Chunk bodies are padded to an even length: a 17-byte chunk at 12 moves the walk to 12 +
        // 8 + 17 + 1 = 38.
        position = bodyStart + length + (length & 1);
    }

    return sawFormat && sawData;
}

const std::vector<juce::String>& factoryCabNames()
{
    static const std::vector<juce::String> names {
        "AGATE I", "AGATE II", "AGATE III", "BERYL I", "BERYL II", "BERYL III",
        "CORAL I", "CORAL II", "CORAL III", "DIAMOND I", "DIAMOND II", "DIAMOND III",
        "GARNET I", "GARNET II", "GARNET III", "JADE I", "JADE II", "JADE III",
        "OPAL I", "OPAL II", "QUARTZ I", "QUARTZ II", "RUBY I", "RUBY II", "TOPAZ I"
    };
    return names;
}

ResourceCatalogue embeddedResourceCatalogue()
{
    return {
        [] { return resources::count(); },
        [] (int i) { return resources::originalFilenameAt (i); },
        [] (int i) {
            const auto blob = resources::named (resources::nameAt (i));
            return std::make_pair (blob.data, blob.size);
        },
    };
}

std::vector<FactoryCab> buildFactoryCabs (const ResourceCatalogue& catalogue)
{
    std::vector<FactoryCab> table;
    table.reserve (factoryCabNames().size());

    const int resourceCount = catalogue.count();
    for (const auto& name : factoryCabNames())
    {
        // "AGATE I" looks for exactly "AGATE I.wav"; the match is case-sensitive.
        const auto wanted = name + ".wav";

        int match = -1;
        for (int i = 0; i < resourceCount && match < 0; ++i)
        {
            const char* original = catalogue.originalFilenameAt (i);
            if (original != nullptr && wanted == original)
                match = i;
        }
        // A name without a resource is skipped, not stored as an empty entry.
        if (match < 0)
            continue;

        const auto [data, size] = catalogue.bytesAt (match);
        if (data == nullptr || size <= 0 || ! isPlausibleWav (data, static_cast<std::size_t> (size)))
            continue;

        // Ids close up: if the second name is missing, the third name gets id 2.
        table.push_back ({ data, size, name, static_cast<int> (table.size()) + 1 });
    }
    return table;
}

const std::vector<FactoryCab>& factoryCabs()
{
    // A local static is initialised once, even when first calls run concurrently, so every caller
    // sees the same table.
    static const std::vector<FactoryCab> table = buildFactoryCabs (embeddedResourceCatalogue());
    return table;
}
