// The editor's preset bar: stepping, loading into the active slot, the preset
// browser, and the save, overwrite and delete flows behind its last two rows.
#include "PresetBrowser.h"
#include "TramloAudioProcessorEditor.h"

#include "content/PresetFiles.h"
#include "content/PresetManager.h"
#include "engine/PluginProcessor.h"
#include "uikit/UiClock.h"

namespace
{
// Length of the fade-in every call-out gets when launched.
constexpr int calloutFadeMs = 250;
// After the toggle closes the browser, further toggles within this many milliseconds are ignored.
constexpr int browserReopenGuardMs = 220;
// How long dirty tracking is muted around a preset load.
constexpr int loadDirtyMuteMs = 80;

void showMessage (juce::Component* parent, const juce::String& title, const juce::String& message)
{
    // A one-button notice; its answer is ignored.
    KexDialog::showConfirmDialog (parent, title, message, "OK", {}, [] (int) {});
}
} // namespace

//==============================================================================
juce::CallOutBox* TramloAudioProcessorEditor::launchCallout (std::unique_ptr<juce::Component> content,
                                                             juce::Rectangle<int> area, bool placeAtArea)
{
    // For content positioned at 0,0 its bottom-right corner equals its width and height, e.g. 300
    // by 240.
    const auto size = content->getBounds().getBottomRight();
    auto& box = juce::CallOutBox::launchAsynchronously (std::move (content), area, this);
    box.setLookAndFeel (calloutLookAndFeel.get());
    box.setArrowSize (0.0f);
    // The editor listens to every launched box; dismissCalloutNow removes the listener again.
    box.addComponentListener (this);

    // With placeAtArea the box takes the content's exact size at the area's top-left, and the same
    // position is applied again on a deferred call that holds the box through a SafePointer, which
    // reads null once the box is deleted.
    if (placeAtArea)
    {
        box.setSize (size.x, size.y);
        box.setTopLeftPosition (area.getPosition());
        const juce::Component::SafePointer<juce::CallOutBox> safeBox (&box);
        const auto position = area.getPosition();
        deferredCalls.callAfter (1, [safeBox, position]
                                     { KexDialog::PresetCalloutContent::moveCallOutTo (safeBox, position.x, position.y); });
    }
    else
    {
        // The framework places the box beside the area, now without a border.
        box.updatePosition (area, getLocalBounds());
    }

    // Starts invisible and fades to full opacity over calloutFadeMs.
    box.setAlpha (0.0f);
    juce::Desktop::getInstance().getAnimator().fadeIn (&box, calloutFadeMs);
    return &box;
}

bool TramloAudioProcessorEditor::isOnMessageThreadElseRepost (void (TramloAudioProcessorEditor::*action)())
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr)
        return false;
    if (mm->isThisTheMessageThread())
        return true;
    if (! isDestroying)
        juce::MessageManager::callAsync ([safeThis = juce::Component::SafePointer<TramloAudioProcessorEditor> (this), action]
                                         {
                                             if (auto* editor = safeThis.getComponent())
                                                 (editor->*action)();
                                         });
    return false;
}

void TramloAudioProcessorEditor::dismissCalloutNow (juce::CallOutBox* box)
{
    if (box == nullptr)
        return;
    // Cancelling with true moves the box to its animation's end state rather than leaving a
    // half-finished fade.
    juce::Desktop::getInstance().getAnimator().cancelAnimation (box, true);
    box->removeComponentListener (this);
    // The box stops using the editor's look-and-feel and stops reporting to the editor before it
    // is hidden.
    box->setLookAndFeel (nullptr);
    // Hidden and out of the modal stack now, not when a posted message
    // arrives: a dialog opened next must not find it modal.
    box->exitModalState (0);
    box->setVisible (false);
}

//==============================================================================
void TramloAudioProcessorEditor::stepPreset (int direction)
{
    // The preset list is built lazily on first need, here and in the other flows below.
    if (! presetListBuilt)
        refreshPresetList();
    if (presetManager == nullptr || presetList.empty())
        return;
    // Steps from the active slot's current preset in the given direction; a negative target means
    // there is nowhere to go, and nothing loads.
    const int target = presetStepTarget (presetList, slotPresetIds[(size_t) activeSlot()], direction);
    if (target >= 0)
        loadPreset (presetList[(size_t) target].id);
}

void TramloAudioProcessorEditor::loadPreset (const juce::String& requestedId)
{
    // The processor's state lock is held for the whole load, from finding the file to capturing
    // the slot's baseline.
    const juce::ScopedLock state (audioProcessor.getStateLock());
    if (presetManager == nullptr)
        return;

    auto id = requestedId.trim();
    // An empty or blank id loads the list's default preset instead.
    if (id.isEmpty())
    {
        if (! presetListBuilt)
            refreshPresetList();
        id = defaultPresetIdFromList (presetList);
    }
    const auto file = presetManager->findPresetFile (id);

    if (presetBrowser != nullptr)
        closePresetBrowser();

    auto* bypass = audioProcessor.apvts.getParameter (ParamIds::bypassOn);
    // Bypass state and active slot are taken before the load, so the bypass can be put back and
    // the id recorded against the slot that was active when the load began.
    const bool bypassWasOn = bypass != nullptr && bypass->getValue() > 0.5f;
    const int slot = activeSlot();
    suppressDirtyTracking (loadDirtyMuteMs);

    // On failure the slot keeps its previous preset id and nothing below runs.
    if (! presetManager->loadPresetFile (file))
    {
        showMessage (this, "Preset not loaded", "We couldn't load this preset. Please try again.");
        return;
    }

    slotPresetIds[(size_t) slot] = id;
    audioProcessor.setSlotPresetId (slot, id);

    // Bypass is not part of a preset.
    if (bypass != nullptr && (bypass->getValue() > 0.5f) != bypassWasOn)
        bypass->setValueNotifyingHost (bypassWasOn ? 1.0f : 0.0f);

    // The flash covers the preset display and is raised above its siblings; an open dialog is then
    // raised again so the flash never sits over it.
    presetFlash.setBounds (presetDisplay.getBounds());
    presetFlash.toFront (false);
    presetFlash.flash (0.4f, 50, 300, 1);
    if (dialogCount > 0)
        if (auto* top = topDialog.getComponent())
            top->toFront (true);

    // The baseline is captured after the load and the bypass restore, so it reflects the preset as
    // loaded.
    audioProcessor.captureSlotBaseline (slot);
    refreshSlotMirror (slot);

    // The display is marked pending and the poller raised, in addition to the direct updates that
    // follow.
    presetDisplayPending.store (true);
    poller.raise();
    updateClipModeButton();
    updateChannelModeButton();
    updatePresetDisplay();
}

//==============================================================================
void TramloAudioProcessorEditor::togglePresetBrowser()
{
    if (isDestroying)
        return;
    // A browser that the framework has hidden (Escape) is closed already,
    // though its box is deleted a moment later: a click then opens a new one.
    if (auto* box = presetBrowser.getComponent(); box != nullptr && box->isVisible())
    {
        // Closing here starts the reopen guard, so a second toggle within 220 ms does nothing.
        closePresetBrowser();
        blockPresetBrowserReopen();
    }
    else if (! isPresetBrowserReopenBlocked())
    {
        // Opening clears any expired guard.
        browserReopenBlockedUntil.clear();
        showPresetBrowser();
    }
}

bool TramloAudioProcessorEditor::isPresetBrowserReopenBlocked() const
{
    // True while the stored deadline is still ahead of the current millisecond counter.
    return browserReopenBlockedUntil.isAhead (Kestrix::ui::Clock::millisecondCounter());
}

void TramloAudioProcessorEditor::blockPresetBrowserReopen()
{
    // The deadline is now plus browserReopenGuardMs, e.g. counter 10000 gives 10220.
    browserReopenBlockedUntil.set (Kestrix::ui::Clock::millisecondCounter(), (juce::uint32) browserReopenGuardMs);
}

void TramloAudioProcessorEditor::showPresetBrowser()
{
    // An open state menu closes first, even while the editor is being destroyed.
    closeStateMenu();
    if (isDestroying)
        return;
    if (presetBrowser != nullptr)
        closePresetBrowser();
    if (! presetListBuilt)
        refreshPresetList();

    auto model = buildPresetBrowserModel (presetList, slotPresetIds[(size_t) activeSlot()]);
    // The row count depends on which folders are expanded; it fixes the call-out height.
    const int visibleRows = countVisibleRows (model.rows, folderExpanded);

    const juce::Component::SafePointer<TramloAudioProcessorEditor> safeThis (this);
    auto content = std::make_unique<KexDialog::PresetCalloutContent> (
        std::move (model.rows),
        [safeThis] (const juce::String& id)
        {
            if (safeThis != nullptr)
                safeThis->loadPreset (id);
        },
        [safeThis]
        {
            // Save and delete close the browser before opening their dialog, so no call-out is
            // left over the dialog.
            if (safeThis == nullptr)
                return;
            if (safeThis->presetBrowser != nullptr)
                safeThis->closePresetBrowser();
            safeThis->showSavePresetDialog();
        },
        [safeThis]
        {
            if (safeThis == nullptr)
                return;
            if (safeThis->presetBrowser != nullptr)
                safeThis->closePresetBrowser();
            safeThis->confirmDeleteCurrentPreset();
        },
        model.deleteAllowed, &folderExpanded,
        [safeThis]
        {
            if (safeThis != nullptr)
                safeThis->closePresetBrowser();
        });

    // Locking the three bar buttons hovered keeps them lit while the browser is open;
    // closePresetBrowser and releaseMenuHoverLocks unlock them.
    for (auto* b : { &prevPresetButton, &presetDisplay, &nextPresetButton })
    {
        b->getProperties().set ("menuHoverLock", true);
        b->animateHoverTo (1.0f);
    }

    const int x = prevPresetButton.getX();
    // The list spans from the previous button's left edge to the next button's right edge, 6 px
    // below the display; e.g. x 100 and right edge 400 give width 300. The 1 px height only
    // anchors it; the real height comes from listCalloutHeight.
    const juce::Rectangle<int> area (x, presetDisplay.getBottom() + 6, nextPresetButton.getRight() - x, 1);
    const int height = listCalloutHeight (visibleRows);
    content->callOutX = area.getX();
    content->callOutY = area.getY();
    content->fixedWidth = area.getWidth();
    content->setSize (area.getWidth(), height);

    presetBrowser = launchCallout (std::move (content), area, true);
    restackOverlays();
}

void TramloAudioProcessorEditor::closePresetBrowser()
{
    // Called from another thread, this reposts itself and returns; the work below runs only on the
    // message thread.
    if (! isOnMessageThreadElseRepost (&TramloAudioProcessorEditor::closePresetBrowser))
        return;

    dismissCalloutNow (presetBrowser.getComponent());
    presetBrowser = nullptr;
    for (auto* b : { &prevPresetButton, &presetDisplay, &nextPresetButton })
        b->getProperties().set ("menuHoverLock", false);
    // While destroying, the buttons are only repainted; otherwise those not under the mouse fade
    // out.
    if (isDestroying)
    {
        for (auto* b : { &prevPresetButton, &presetDisplay, &nextPresetButton })
            b->repaint();
    }
    else
    {
        fadeOutUnhoveredBarButtons();
    }
}

void TramloAudioProcessorEditor::releaseMenuHoverLocks()
{
    // Does nothing while the browser is showing, so its locks stay on.
    if (auto* box = presetBrowser.getComponent(); box != nullptr && box->isShowing())
        return;
    for (auto* b : { &prevPresetButton, &presetDisplay, &nextPresetButton })
        b->getProperties().set ("menuHoverLock", false);
    fadeOutUnhoveredBarButtons();
}

void TramloAudioProcessorEditor::fadeOutUnhoveredBarButtons()
{
    const auto mouse = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt();
    // A button still under the pointer keeps its hover.
    for (auto* b : { &prevPresetButton, &presetDisplay, &nextPresetButton })
        if (! b->isShowing() || ! b->getScreenBounds().contains (mouse))
            b->animateHoverTo (0.0f);
}

//==============================================================================
void TramloAudioProcessorEditor::showSavePresetDialog()
{
    closeStateMenu();
    if (! presetListBuilt)
        refreshPresetList();

    // Default name: the active preset's name part, or its whole id if it cannot be split; "My
    // Preset" when no preset is set or it is the factory default, compared case-insensitively.
    juce::String defaultName ("My Preset");
    const auto id = slotPresetIds[(size_t) activeSlot()].trim();
    if (id.isNotEmpty() && ! id.equalsIgnoreCase ("Factory/Default"))
    {
        juce::String folder, name;
        defaultName = splitPresetId (id, folder, name) ? name : id;
    }

    const juce::Component::SafePointer<TramloAudioProcessorEditor> safeThis (this);
    KexDialog::showPresetNameDialog (this, "Save Preset", "Enter a name for the new preset", defaultName,
                                     [safeThis] (int code, juce::String text)
                                     {
                                         if (safeThis != nullptr)
                                             safeThis->saveOrConfirmOverwrite (code, text);
                                     });
}

void TramloAudioProcessorEditor::saveOrConfirmOverwrite (int code, const juce::String& text)
{
    // Any code other than 1 counts as cancelled: nothing is saved, only a repaint.
    if (code != 1 || presetManager == nullptr)
    {
        repaint();
        return;
    }

    // A name that sanitises to empty is refused before any file is looked up.
    const auto name = sanitisePresetName (text);
    if (name.isEmpty())
    {
        showMessage (this, "Invalid Name", "This preset name can't be used. Please choose another name.");
        repaint();
        return;
    }

    const auto file = presetManager->userPresetFile (name);
    // An empty path is not tested for existence; an existing file needs an explicit OVERWRITE
    // (answer 1), and the editor repaints either way.
    if (file.getFullPathName().isNotEmpty() && file.existsAsFile())
    {
        const juce::Component::SafePointer<TramloAudioProcessorEditor> safeThis (this);
        KexDialog::showConfirmDialog (this, "Overwrite Preset", "\"" + name + "\" already exists. Overwrite it?",
                                      "OVERWRITE", "CANCEL",
                                      [safeThis, name] (int answer)
                                      {
                                          if (safeThis == nullptr)
                                              return;
                                          if (answer == 1)
                                              safeThis->saveUserPresetNamed (name);
                                          safeThis->repaint();
                                      });
        return;
    }

    saveUserPresetNamed (name);
    repaint();
}

void TramloAudioProcessorEditor::saveUserPresetNamed (const juce::String& name)
{
    // juce::CriticalSection is re-entrant, so the nested lock taken by loadPreset on this thread
    // does not block.
    const juce::ScopedLock state (audioProcessor.getStateLock());
    if (presetManager == nullptr)
        return;

    juce::String savedId;
    juce::File savedFile;
    const auto result = presetManager->saveUserPreset (name, savedId, savedFile);
    // Code 0 is success: the list is rebuilt to include the new file before the saved id is loaded
    // into the active slot.
    if (result.code == 0)
    {
        refreshPresetList();
        loadPreset (savedId);
        return;
    }

    // Failure codes map to messages in groups: 1 a bad name, 2 to 4 folder permissions, 5 and 6
    // the disk, 7 and any other code a generic failure.
    switch (result.code)
    {
        case 1:
            showMessage (this, "Invalid Name", "This preset name can't be used. Please choose another name.");
            break;
        case 2:
        case 3:
        case 4:
            showMessage (this, "Preset not saved",
                         "tramlo can't write to its presets folder. Check the folder permissions; your preset wasn't saved.");
            break;
        case 5:
        case 6:
            showMessage (this, "Preset not saved", "Not enough disk space, or a disk error. Your preset wasn't saved.");
            break;
        case 7:
            showMessage (this, "Save Failed", "We couldn't save your preset. Please try again.");
            break;
        default:
            showMessage (this, "Save Failed", {});
            break;
    }
}

void TramloAudioProcessorEditor::confirmDeleteCurrentPreset()
{
    closeStateMenu();
    if (! presetListBuilt)
        refreshPresetList();

    const auto id = slotPresetIds[(size_t) activeSlot()];
    // Refused when the active slot has no preset or holds a factory preset.
    if (id.isEmpty())
    {
        showMessage (this, "Delete Preset", "No preset selected. Select a preset to delete.");
        return;
    }
    if (isFactoryPresetId (id))
    {
        showMessage (this, "Delete Preset", "Factory presets cannot be deleted.");
        return;
    }

    juce::String folder, name;
    // When the id does not split, the whole id names the preset in the prompt.
    if (! splitPresetId (id, folder, name))
        name = id;
    const juce::Component::SafePointer<TramloAudioProcessorEditor> safeThis (this);
    KexDialog::showConfirmDialog (this, "Delete Preset",
                                  "Are you sure you want to permanently delete\n\"" + name + "\"?", "Delete", "Cancel",
                                  [safeThis] (int code)
                                  {
                                      if (safeThis != nullptr)
                                          safeThis->deleteCurrentPresetConfirmed (code);
                                  });
}

void TramloAudioProcessorEditor::deleteCurrentPresetConfirmed (int code)
{
    if (code != 1)
    {
        repaint();
        return;
    }

    // The id is read again when the answer arrives, from whichever slot is active then.
    const auto id = slotPresetIds[(size_t) activeSlot()];
    // After a successful delete the list is rebuilt and the factory default loads into the active
    // slot.
    if (presetManager != nullptr && presetManager->deleteUserPreset (id))
    {
        refreshPresetList();
        loadPreset ("Factory/Default");
        repaint();
        return;
    }
    showMessage (this, "Delete Preset", "We couldn't delete this preset. Please try again.");
}
