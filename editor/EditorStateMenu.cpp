// The A/B state menu beside "A" and "B", and the process-wide state clipboard
// that its copy and paste items share with every other instance.
#include "StateClipboard.h"
#include "TramloAudioProcessorEditor.h"

#include "engine/PluginProcessor.h"
#include "uikit/KexStateMenu.h"

namespace
{
constexpr int menuFadeMs = 250;
constexpr int menuWidth = 160;
constexpr int menuHeight = 128;
} // namespace

// Opens the copy, paste and reset menu for slot A (0) or B (1), clamping any other slot into that
// range. An open state menu or preset browser is closed first.
void TramloAudioProcessorEditor::showStateMenu (int slot, juce::Component& anchor)
{
    if (isDestroying)
        return;
    const int s = juce::jlimit (0, 1, slot);

    if (stateMenu != nullptr)
        closeStateMenu();
    if (presetBrowser != nullptr)
        closePresetBrowser();

    // The clipboard is copied out under its own lock, which is released before the processor's
    // state lock is taken, so the two are not held together. canPaste comes only from the
    // processor's check of that copy.
    juce::MemoryBlock copied;
    {
        auto& clipboard = getStateClipboard();
        const juce::ScopedLock guard (clipboard.lock);
        if (! clipboard.stateData.isEmpty())
            copied = clipboard.stateData;
    }
    bool canPaste = false;
    {
        const juce::ScopedLock state (audioProcessor.getStateLock());
        canPaste = audioProcessor.isValidSlotSnapshot (copied);
    }

    // Each action captures a SafePointer, so a callback that fires after the editor is gone does
    // nothing.
    const juce::Component::SafePointer<TramloAudioProcessorEditor> safeThis (this);
    auto menu = std::make_unique<KexDialog::KexStateMenu> (
        s == 0 ? "Copy A to B" : "Copy B to A", canPaste,
        [safeThis, s]
        {
            if (safeThis != nullptr)
                safeThis->copySlotToOther (s);
        },
        [safeThis, s]
        {
            if (safeThis != nullptr && safeThis->copySlotToClipboard (s))
                safeThis->flashSlotButton (s);
        },
        [safeThis, s]
        {
            if (safeThis != nullptr && safeThis->pasteStateToSlot (s))
                safeThis->flashSlotButton (s);
        },
        [safeThis, s]
        {
            // Only when the processor reports a successful reset are the slot's mirror refreshed
            // and its button flashed.
            if (safeThis != nullptr && safeThis->audioProcessor.resetSlotToDefault (s))
            {
                safeThis->refreshSlotMirror (s);
                safeThis->flashSlotButton (s);
            }
        },
        [safeThis]
        {
            if (safeThis != nullptr)
                safeThis->closeStateMenu();
        });
    menu->setSize (menuWidth, menuHeight);

    // The call-out is anchored 12 px above the anchor's bounds, and restackOverlays runs once the
    // menu is in place.
    stateMenu = launchCallout (std::move (menu), anchor.getBounds().translated (0, -12), false);
    restackOverlays();
}

void TramloAudioProcessorEditor::closeStateMenu()
{
    // When called off the message thread, the call is re-posted there and returns without doing
    // anything else.
    if (! isOnMessageThreadElseRepost (&TramloAudioProcessorEditor::closeStateMenu))
        return;

    if (auto* box = stateMenu.getComponent())
    {
        // Any running fade is cancelled, and the box stops notifying this editor and taking clicks
        // before it goes.
        juce::Desktop::getInstance().getAnimator().cancelAnimation (box, false);
        box->removeComponentListener (this);
        box->setInterceptsMouseClicks (false, false);
        // While the editor is being destroyed, the box is dismissed at once with its look-and-feel
        // cleared, instead of fading.
        if (isDestroying)
        {
            box->setLookAndFeel (nullptr);
            box->dismiss();
        }
        else
        {
            // The fading menu stops being modal at once, so the click that
            // closed it reaches what it was aimed at.
            box->exitModalState (0);
            juce::Desktop::getInstance().getAnimator().fadeOut (box, menuFadeMs);
            // The deferred dismissal holds only a SafePointer, so if the box is already gone after
            // the 250 ms, the call does nothing.
            const juce::Component::SafePointer<juce::CallOutBox> safeBox (box);
            deferredCalls.callAfter (menuFadeMs, [safeBox]
                                         {
                                             if (auto* b = safeBox.getComponent())
                                             {
                                                 b->setLookAndFeel (nullptr);
                                                 b->dismiss();
                                             }
                                         });
        }
    }
    // Cleared whether or not a box was open.
    stateMenu = nullptr;
}

// Returns false and leaves the clipboard untouched when the processor gives no snapshot. Otherwise
// the snapshot, preset id, dirty flag and baseline are written under one lock, so a reader never
// sees them half updated.
bool TramloAudioProcessorEditor::copySlotToClipboard (int slot)
{
    const int s = juce::jlimit (0, 1, slot);
    juce::MemoryBlock block;
    if (! audioProcessor.getSlotSnapshot (s, block))
        return false;

    auto& clipboard = getStateClipboard();
    const juce::ScopedLock guard (clipboard.lock);
    clipboard.stateData = block;
    clipboard.presetId = audioProcessor.getSlotPresetId (s).trim();
    // A blank or whitespace-only id is stored as "Factory/Default".
    if (clipboard.presetId.isEmpty())
        clipboard.presetId = "Factory/Default";
    clipboard.dirty = audioProcessor.isSlotDirty (s);
    clipboard.hasBaseline = audioProcessor.slotHasBaselineSet (s);
    audioProcessor.getSlotBaseline (s, clipboard.baseline);
    return true;
}

// Copies every clipboard field under its lock, then validates the snapshot under the processor's
// state lock. The slot is written only if both that check and setSlotSnapshot succeed, and slot
// info and the mirror follow only then.
bool TramloAudioProcessorEditor::pasteStateToSlot (int slot)
{
    const int s = juce::jlimit (0, 1, slot);
    juce::MemoryBlock block;
    juce::String presetId;
    bool dirty = false, hasBaseline = false;
    std::vector<float> baseline;
    {
        auto& clipboard = getStateClipboard();
        const juce::ScopedLock guard (clipboard.lock);
        if (! clipboard.stateData.isEmpty())
            block = clipboard.stateData;
        presetId = clipboard.presetId;
        dirty = clipboard.dirty;
        hasBaseline = clipboard.hasBaseline;
        baseline = clipboard.baseline;
    }
    {
        const juce::ScopedLock state (audioProcessor.getStateLock());
        if (! audioProcessor.isValidSlotSnapshot (block))
            return false;
    }
    // setSlotSnapshot runs after the state lock has been released.
    if (! audioProcessor.setSlotSnapshot (s, block))
        return false;
    audioProcessor.setSlotInfo (s, presetId, dirty, hasBaseline, baseline);
    refreshSlotMirror (s);
    return true;
}
