// The editor's commands and the rules around them that need no window: which
// key gives which command, the three-way choice parameters (clip mode), and
// what the cab view shows after ALIGN or RANDO.
#pragma once

#include "engine/Align.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

// The editor's command numbers (keyboard shortcuts and buttons send them).
enum EditorCommandId
{
    toggleInfoPanelCommand = 0xACE1,
    switchSlotCommand = 0xACE2,
    toggleEqBypassCommand = 0xACE3,
    copySlotCommand = 0xACE4,
    togglePresetBrowserCommand = 0xACEA,
    nextPresetCommand = 0xACEB,
    previousPresetCommand = 0xACEC
};

// What the editor knows when a key arrives.
struct ShortcutContext
{
    bool dialogOpen = false;    // the editor's dialog stack is not empty
    bool textFocused = false;   // a text field (or something inside one) has the focus
    bool shortcutsOn = true;    // the shortcut preference
};

// The command a key gives, or 0: I, A, B, C and P by their character in either
// case; Shift+Right and Shift+Left; nothing with Ctrl or Alt held, while a
// dialog is open, while a text field has the focus or with shortcuts off.
int shortcutCommandFor (const juce::KeyPress& key, const ShortcutContext& context);

// Three-way choices such as "clipMode" ("OFF", "SAFE", "AGGRO").
int getChoiceParameterIndex (juce::AudioProcessorValueTreeState& store, const juce::String& id);
// Moves to the next index (after 2 comes 0) inside a change gesture; returns it.
int cycleChoiceParameter (juce::AudioProcessorValueTreeState& store, const juce::String& id);
void setChoiceParameterIndex (juce::AudioProcessorValueTreeState& store, const juce::String& id, int index);

// What ALIGN (rando false) or an alignment after RANDO (rando true) shows.
struct AlignDisplay
{
    bool loading[2] { false, false };  // "LOADING" flashes on these selectors; nothing else happens
    bool aligned = false;              // the processor's alignment ran
    int noIrSelector = 0;              // 1 or 2: "NO IR" flashes there
    int maxSelector = 0;               // 1 or 2: "MAX 2 ms" flashes there
    bool showResult = false;           // RANDO: the cab view shows both delays
    float resultDelayMs[2] { 0.0f, 0.0f };
    int delayTextCab = 0;              // ALIGN: this cab's DELAY read-out shows delayText
    juce::String delayText;
};

// Runs align only when neither cab's user library is loading.
AlignDisplay planAlignDisplay (bool rando, bool cab1Loading, bool cab2Loading, const std::function<AlignResult()>& align);

// "+0.512 ms": a delay with three decimals.
juce::String formatAlignedDelay (float milliseconds);
