// Small helpers for tests that drive the plug-in's processor directly.
#pragma once

#include "engine/PluginProcessor.h"

#include "MessageLoop.h"

#include <gtest/gtest.h>

namespace testing_support
{
inline void setParam (TramloAudioProcessor& p, const char* id, float plain)
{
    auto* param = p.apvts.getParameter (id);
    ASSERT_NE (param, nullptr) << id;
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

inline float plainValue (TramloAudioProcessor& p, const char* id)
{
    return p.apvts.getRawParameterValue (id)->load();
}

inline float normalised (TramloAudioProcessor& p, const char* id, float plain)
{
    return p.apvts.getParameter (id)->convertTo0to1 (plain);
}

inline int trackedIndex (const char* id)
{
    for (size_t i = 0; i < trackedParameterIds.size(); ++i)
        if (juce::String (trackedParameterIds[i]) == id)
            return (int) i;
    return -1;
}

// Counts the processor's change messages.
struct ChangeCounter : juce::ChangeListener
{
    explicit ChangeCounter (TramloAudioProcessor& p) : processor (p) { processor.addChangeListener (this); }
    ~ChangeCounter() override { processor.removeChangeListener (this); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }

    // Lets every pending request reach the listener (the processor's poller
    // takes its turn and the change messages it sent are delivered), then
    // returns the count.
    int settle()
    {
        EXPECT_TRUE (pumpTimerRound (16));
        EXPECT_TRUE (pumpPostedMessages());
        return count;
    }

    TramloAudioProcessor& processor;
    int count = 0;
};

inline juce::MemoryBlock binaryOf (const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}

inline juce::MemoryBlock snapshotOf (const char* xml)
{
    return binaryOf (*juce::parseXML (xml));
}

inline std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& block)
{
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}
} // namespace testing_support
