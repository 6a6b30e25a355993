// The factory cabinets: the embedded impulse responses that pass a structural
// WAV check, with their display names and 1-based ids.
#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

struct FactoryCab
{
    const void* data = nullptr;  // the embedded WAV file, not copied
    int size = 0;                // its size in bytes
    juce::String name;           // display name, e.g. "AGATE I"
    int id = 0;                  // 1-based position among the kept entries
};

// The table, built on first use (any thread) and read-only afterwards.
const std::vector<FactoryCab>& factoryCabs();

// Where the table's entries come from: a list of resources with their
// original file names and bytes.
struct ResourceCatalogue
{
    std::function<int()> count;
    std::function<const char*(int)> originalFilenameAt;
    std::function<std::pair<const char*, int>(int)> bytesAt;
};

// The embedded resources of this build.
ResourceCatalogue embeddedResourceCatalogue();

// Builds a table: each name of the fixed list whose "<name>.wav" resource is
// present and passes the WAV check, ids closing up over the rest.
// factoryCabs() holds the result of one call on the embedded resources.
std::vector<FactoryCab> buildFactoryCabs (const ResourceCatalogue& catalogue);

// The fixed list of factory cabinet names, in table order.
const std::vector<juce::String>& factoryCabNames();

// Structural check of a RIFF/WAVE file held in memory: PCM or float, 1 or 2
// channels, 8..384 kHz, 16/24/32 bits, a non-empty data chunk, and no chunk
// that runs past the end of the bytes.
bool isPlausibleWav (const void* data, std::size_t size);
