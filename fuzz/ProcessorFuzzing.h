// The processor that a processor-level fuzz target drives (one for the whole
// run, destroyed at exit like any static so the framework's leak checks
// pass), and the start of such a target: its seed inputs first, written with
// the framework running when TRAMLO_FUZZ_SEED_DIR is set, then the processor.
#pragma once

#include "FuzzSeeds.h"
#include "engine/PluginProcessor.h"

struct ProcessorFuzzWorld
{
    juce::ScopedJuceInitialiser_GUI framework;
    TramloAudioProcessor processor;
};

inline ProcessorFuzzWorld& processorFuzzWorld()
{
    static ProcessorFuzzWorld instance;
    return instance;
}

inline int startProcessorFuzzing (void (*writeSeeds) (const juce::File& folder))
{
    if (const auto folder = fuzzSeedFolder())
    {
        const juce::ScopedJuceInitialiser_GUI framework;
        writeSeeds (*folder);
    }
    processorFuzzWorld();
    return 0;
}
