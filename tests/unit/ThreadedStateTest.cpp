// The state slots where threads meet: a host automating every tracked
// parameter from its own thread, an audio thread processing, and a second
// host thread saving state, while the message thread switches, copies, resets,
// saves and restores. Runs for TRAMLO_STRESS_SECONDS (2 s by default; CI runs
// it for 10 s under ThreadSanitizer).
#include "engine/PluginProcessor.h"

#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <random>
#include <thread>

using namespace testing_support;

namespace
{
double stressSeconds()
{
    if (const char* text = std::getenv ("TRAMLO_STRESS_SECONDS"))
        return juce::jlimit (0.1, 600.0, std::atof (text));
    return 2.0;
}

// Whether the slot's dirty flag says what its baseline and the live values say.
bool dirtyFlagAgreesWithValues (TramloAudioProcessor& p, int slot)
{
    std::vector<float> baseline;
    p.getSlotBaseline (slot, baseline);
    bool differs = false;
    for (size_t i = 0; i < trackedParameterIds.size(); ++i)
    {
        auto* parameter = p.apvts.getParameter (trackedParameterIds[i]);
        differs = differs || ! p.valuesMatchBaseline (trackedParameterIds[i], parameter->getValue(), baseline[i]);
    }
    return differs == p.isSlotDirty (slot) && differs == (p.getSlotDiffersMask (slot) != 0);
}
} // namespace

TEST (ThreadedState, AutomationWhileTheMessageThreadWorksTheSlots)
{
    TramloAudioProcessor p;
    p.setPlayConfigDetails (2, 2, 48000.0, 256);
    p.prepareToPlay (48000.0, 256);
    p.captureSlotBaseline (0);

    std::atomic<bool> stop { false };
    std::atomic<long> automated { 0 }, blocks { 0 }, hostSaves { 0 };

    std::thread automation ([&]
    {
        std::mt19937 random (1);
        std::uniform_real_distribution<float> value (0.0f, 1.0f);
        for (long sweep = 0; ! stop.load(); ++sweep)
        {
            for (const auto* id : trackedParameterIds)
            {
                // A new cabinet means a new convolution engine built on the
                // message thread: hosts change cabinets far less often than
                // they move knobs.
                const bool cabinet = juce::String (id).endsWith ("Index");
                if (! cabinet || sweep % 2000 == 0)
                    p.apvts.getParameter (id)->setValueNotifyingHost (value (random));
            }
            automated += (long) trackedParameterIds.size();
            // A host sends automation once per block or so.
            std::this_thread::sleep_for (std::chrono::microseconds (300));
        }
    });

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        while (! stop.load())
        {
            buffer.clear();
            buffer.setSample (0, 0, 0.5f);
            p.processBlock (buffer, midi);
            ++blocks;
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    });

    std::thread hostSaving ([&]
    {
        while (! stop.load())
        {
            juce::MemoryBlock state;
            p.getStateInformation (state);
            ++hostSaves;
            std::this_thread::sleep_for (std::chrono::milliseconds (3));
        }
    });

    long operations = 0;
    juce::MemoryBlock saved;
    const auto end = juce::Time::getMillisecondCounterHiRes() + stressSeconds() * 1000.0;
    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        switch (operations % 6)
        {
            case 0: p.switchToSlotB(); break;
            case 1: p.getStateInformation (saved); break;
            case 2: p.copySlot (1, 0); break;
            case 3: p.switchToSlotA(); break;
            case 4: p.setStateInformation (saved.getData(), (int) saved.getSize()); break;
            default: p.resetSlotToDefault (operations % 12 == 5 ? 1 : 0); break;
        }
        ++operations;
        pumpMessages (1);
    }

    stop = true;
    automation.join();
    audio.join();
    hostSaving.join();
    // The processor's poller and timer catch up with what the threads left.
    pumpTimerRound (50);
    pumpPostedMessages();

    // Every party took part (how much depends on the build and the machine).
    EXPECT_GT (automated.load(), 0);
    EXPECT_GT (blocks.load(), 0);
    EXPECT_GT (hostSaves.load(), 0);
    EXPECT_GT (operations, 0);

    // Settled: the active slot's flags agree with its values, both stored
    // snapshots are usable, and what is saved restores the same settings.
    const int active = p.isStateAActive() ? 0 : 1;
    EXPECT_TRUE (dirtyFlagAgreesWithValues (p, active));
    juce::MemoryBlock a, b;
    EXPECT_TRUE (p.getSlotSnapshot (0, a));
    EXPECT_TRUE (p.getSlotSnapshot (1, b));

    juce::MemoryBlock finalState;
    p.getStateInformation (finalState);
    TramloAudioProcessor copy;
    copy.setStateInformation (finalState.getData(), (int) finalState.getSize());
    EXPECT_EQ (copy.isStateAActive(), p.isStateAActive());
    for (auto* parameter : p.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        EXPECT_EQ (copy.apvts.getParameter (ranged->getParameterID())->getCurrentValueAsText(), ranged->getCurrentValueAsText())
            << ranged->getParameterID();
    }
    EXPECT_TRUE (dirtyFlagAgreesWithValues (copy, active));

    p.releaseResources();
    std::printf ("stress: %.1f s, %ld slot operations, %ld automated values, %ld blocks, %ld host saves\n",
                 stressSeconds(), operations, automated.load(), blocks.load(), hostSaves.load());
}
