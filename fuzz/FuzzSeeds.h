// Where a fuzz target writes its seed inputs: the folder named by
// TRAMLO_FUZZ_SEED_DIR (created), or none when that is not set.
#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <optional>

inline std::optional<juce::File> fuzzSeedFolder()
{
    const char* folder = std::getenv ("TRAMLO_FUZZ_SEED_DIR");
    if (folder == nullptr)
        return std::nullopt;
    const juce::File seeds (folder);
    seeds.createDirectory();
    return seeds;
}
