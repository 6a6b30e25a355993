// The A/B state clipboard: one per process, shared by every editor of every
// plug-in instance in it, so a slot copied in one instance can be pasted in
// another. Its own lock guards every field; it is taken before, never inside,
// the processor's state lock.
#pragma once

#include <juce_core/juce_core.h>

#include <vector>

struct StateClipboard
{
    juce::CriticalSection lock;
    juce::MemoryBlock stateData; // the copied slot snapshot
    juce::String presetId;       // "Factory/Default" when the slot had none
    bool dirty = false;
    bool hasBaseline = false;
    std::vector<float> baseline; // 30 normalised values, tracked order
};

// Created on first use.
StateClipboard& getStateClipboard();

// Empties the clipboard, as a process that has copied nothing yet has it.
void destroyStateClipboard();
