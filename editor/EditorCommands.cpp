/*
 * Maps key presses to editor command numbers, reads, writes and cycles the three-way choice
 * parameters through the parameter store, and turns one alignment run into what the cab view
 * shows. The choice helpers share one rule: indices are clamped to 0..2 on both read and write,
 * and cycling is a read followed by a write of the next index. planAlignDisplay calls the supplied
 * align function at most once and returns from exactly one outcome branch.
 */
#include "EditorCommands.h"

#include "cabpanel/AlignResult.h"

int shortcutCommandFor (const juce::KeyPress& key, const ShortcutContext& context)
{
    // Any one of these blocks every shortcut, so typing in a field or working in a dialog never
    // triggers a command.
    if (context.textFocused || context.dialogOpen || ! context.shortcutsOn)
        return 0;
    const auto mods = key.getModifiers();
    if (mods.isCtrlDown() || mods.isAltDown())
        return 0;

    // Upper-casing makes 'i' and 'I' (Shift held) give the same command; a key whose character
    // matches no case falls through to the Shift+arrow checks.
    switch (juce::CharacterFunctions::toUpperCase (key.getTextCharacter()))
    {
        case 'I': return toggleInfoPanelCommand;
        case 'A': return switchSlotCommand;
        case 'B': return toggleEqBypassCommand;
        case 'C': return copySlotCommand;
        case 'P': return togglePresetBrowserCommand;
        default: break;
    }
    if (mods.isShiftDown() && key.getKeyCode() == juce::KeyPress::rightKey)
        return nextPresetCommand;
    if (mods.isShiftDown() && key.getKeyCode() == juce::KeyPress::leftKey)
        return previousPresetCommand;
    return 0;
}

//==============================================================================
int getChoiceParameterIndex (juce::AudioProcessorValueTreeState& store, const juce::String& id)
{
    auto* parameter = store.getParameter (id);
    if (parameter == nullptr)
        return 0;
    int index = 0;
    // A choice parameter reports its index directly; any other parameter has its normalised value
    // mapped back to its range and rounded, e.g. 0.5 on a linear 0..2 range gives 1.
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
        index = choice->getIndex();
    else
        index = juce::roundToInt (parameter->convertFrom0to1 (parameter->getValue()));
    return juce::jlimit (0, 2, index);
}

void setChoiceParameterIndex (juce::AudioProcessorValueTreeState& store, const juce::String& id, int index)
{
    auto* parameter = store.getParameter (id);
    if (parameter == nullptr)
        return;
    // The begin/end pair makes the host see the change as one gesture; the index is clamped first,
    // so 5 writes 2.
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) juce::jlimit (0, 2, index)));
    parameter->endChangeGesture();
}

int cycleChoiceParameter (juce::AudioProcessorValueTreeState& store, const juce::String& id)
{
    // From 2, (2 + 1) % 3 wraps to 0.
    const int next = (getChoiceParameterIndex (store, id) + 1) % 3;
    setChoiceParameterIndex (store, id, next);
    return next;
}

//==============================================================================
juce::String formatAlignedDelay (float milliseconds)
{
    return tlo::formatAlignDelay (milliseconds);
}

AlignDisplay planAlignDisplay (bool rando, bool cab1Loading, bool cab2Loading, const std::function<AlignResult()>& align)
{
    AlignDisplay display;
    if (cab1Loading || cab2Loading)
    {
        display.loading[0] = cab1Loading;
        display.loading[1] = cab2Loading;
        return display;
    }

    const auto result = align();
    display.aligned = true;
    if (! result.applied)
    {
        display.showResult = rando;
        display.noIrSelector = result.failure == 1 ? 1 : 2;
        return display;
    }
    if (result.beyondMaximum)
    {
        display.showResult = rando;
        display.maxSelector = result.lagSamples >= 1 ? 1 : 2;
        return display;
    }
    if (rando)
    {
        display.showResult = true;
        display.resultDelayMs[0] = result.cab1DelayMs;
        display.resultDelayMs[1] = result.cab2DelayMs;
        return display;
    }
    display.delayTextCab = result.lagSamples >= 1 ? 1 : 2;
    display.delayText = formatAlignedDelay (display.delayTextCab == 1 ? result.cab1DelayMs : result.cab2DelayMs);
    return display;
}
