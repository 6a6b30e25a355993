// Fuzz target (libFuzzer interface): arbitrary bytes as a preset file, read,
// validated, completed and applied to a parameter store with the
// plug-in's real layout, exactly as a preset load does it.
#include "FuzzSeeds.h"
#include "content/PresetManager.h"
#include "tests/unit/StoreHost.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace
{
// HOME points at a fresh temporary folder before the framework is touched, so
// the presets tree the manager lays out never reaches a real one.
struct TemporaryHome
{
    TemporaryHome()
    {
        std::error_code error;
        auto pattern = (std::filesystem::temp_directory_path (error) / "tramlo-fuzz-XXXXXX").string();
        if (::mkdtemp (pattern.data()) == nullptr)
            std::abort();
        ::setenv ("HOME", pattern.c_str(), 1);
        path = pattern;
    }

    ~TemporaryHome()
    {
        std::error_code error;
        std::filesystem::remove_all (path, error);
    }

    std::string path;
};

struct FuzzWorld
{
    TemporaryHome home;
    juce::ScopedJuceInitialiser_GUI framework;
    testing_support::StoreHost store;
    PresetManager manager { store.apvts, "tramloCab", testing_support::legacyParamIds() };
    juce::File file = manager.getUserFolder().getChildFile ("Fuzz.kex");

    FuzzWorld()
    {
        // Walk the user-cab state the way a receiver would, then accept it.
        manager.onApplyUserCabs = [] (const juce::ValueTree& tree) {
            const auto userCabs = tree.getChildWithName ("USER_CABS");
            int count = 0;
            for (const auto& cab : userCabs)
                count += cab.getNumChildren();
            return count >= 0;
        };
    }
};

FuzzWorld& world()
{
    static FuzzWorld instance;
    return instance;
}
} // namespace

// With TRAMLO_FUZZ_SEED_DIR set, the factory presets and documents a user may
// meet from elsewhere become the seed inputs.
extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    auto& w = world();
    if (const auto folder = fuzzSeedFolder())
    {
        const auto& seeds = *folder;
        for (const auto& shipped : shippedPresetFiles())
        {
            const auto preset = w.manager.getRootFolder().getChildFile (shipped.relativePath);
            if (preset.existsAsFile())
                preset.copyFileTo (seeds.getChildFile (preset.getFileName()));
        }
        for (const auto& [name, text] : hostileParameterTrees())
            writeSeed (seeds, name + ".kex", text.data(), text.size());
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& w = world();
    if (! w.file.replaceWithData (data, size) && size > 0)
        return 0;

    w.manager.loadPresetFile (w.file);
    return 0;
}
