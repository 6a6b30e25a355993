// The cab IR list under a cab selector, and the file chooser that picks a
// slot's user IRs.
#include "PresetBrowser.h"
#include "TramloAudioProcessorEditor.h"

#include "content/UserCabLibraries.h"
#include "engine/PluginProcessor.h"

namespace
{
// The framework's file browser in a component or among its children, or null.
juce::FileBrowserComponent* fileBrowserIn (juce::Component* component)
{
    if (component == nullptr)
        return nullptr;
    if (auto* browser = dynamic_cast<juce::FileBrowserComponent*> (component))
        return browser;
    for (auto* child : component->getChildren())
        if (auto* browser = fileBrowserIn (child))
            return browser;
    return nullptr;
}
} // namespace

void TramloAudioProcessorEditor::showCabIrMenu (tlo::CabSelector& selector)
{
    if (isDestroying)
        return;
    if (presetBrowser != nullptr)
        closePresetBrowser();
    if (stateMenu != nullptr)
        closeStateMenu();
    closeCabIrMenu();

    const auto names = selector.getItemNames();
    const int rowCount = names.size() + 3;
    auto rows = buildCabIrRows (names, selector.getSelectedCab(), selector.isUserMode());

    const juce::Component::SafePointer<TramloAudioProcessorEditor> safeThis (this);
    const juce::Component::SafePointer<tlo::CabSelector> safeSelector (&selector);
    auto content = std::make_unique<KexDialog::PresetCalloutContent> (
        std::move (rows),
        [safeThis, safeSelector] (const juce::String& id)
        {
            if (safeThis != nullptr)
                safeThis->handleCabIrMenuChoice (safeSelector.getComponent(), id);
        },
        [] {}, [] {}, false, nullptr,
        [safeThis]
        {
            if (safeThis != nullptr)
                safeThis->closeCabIrMenu();
        });

    const auto area = cabIrListBounds (getLocalArea (&selector, selector.getLocalBounds()), rowCount, getHeight(),
                                       topBarHeight);
    content->callOutX = area.getX();
    content->callOutY = area.getY();
    content->fixedWidth = area.getWidth();
    content->keepTopForFirstRows = true;
    content->setSize (area.getWidth(), area.getHeight());

    auto* box = launchCallout (std::move (content), area.withHeight (1), true);
    cabIrMenu = box;
    cabIrMenuBox = box;
    cabIrMenuSelector = &selector;
    selector.setMenuOpen (true);
    selector.repaint();
    restackOverlays();
}

void TramloAudioProcessorEditor::handleCabIrMenuChoice (tlo::CabSelector* selector, const juce::String& id)
{
    if (isDestroying || selector == nullptr)
        return;
    const int cab = selector->getSlot() == 2 ? 2 : 1;

    if (id == "Select User IRs")
    {
        chooseUserIrs (cab);
    }
    else if (id == "Reload Factory IRs")
    {
        audioProcessor.getUserCabLibraries().clearUserLibrary (cab);
        selector->refresh();
        selector->markInteraction();
    }
    else
    {
        selector->selectCab (id.getIntValue());
        selector->markInteraction();
    }
}

void TramloAudioProcessorEditor::chooseUserIrs (int cab)
{
    if (isDestroying || userIrChooser != nullptr)
        return;
    closeCabIrMenu();

    // The framework's own browser: the native Linux dialogs cannot offer files
    // and folders in one dialog.
    userIrChooser = std::make_unique<juce::FileChooser> ("Select user IRs for CAB " + juce::String (cab), juce::File(),
                                                         "*.wav;*.aif;*.aiff", false);
    const auto flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                       | juce::FileBrowserComponent::canSelectDirectories
                       | juce::FileBrowserComponent::canSelectMultipleItems;
    const juce::Component::SafePointer<TramloAudioProcessorEditor> safeThis (this);
    userIrChooser->launchAsync (flags, [safeThis, cab] (const juce::FileChooser& chooser)
                                {
                                    if (safeThis != nullptr)
                                        safeThis->startUserIrLoad (cab, chooser.getResults());
                                });
    // The dialog has just become the modal component.
    userIrBrowser = fileBrowserIn (juce::Component::getCurrentlyModalComponent());
}

void TramloAudioProcessorEditor::startUserIrLoad (int cab, const juce::Array<juce::File>& files)
{
    if (isDestroying)
        return;
    // The chooser is done with, cancelled or not, so the next request can
    // open a dialog. (The framework touches nothing of it after calling back.)
    releaseUserIrChooser();

    if (files.isEmpty())
        return;
    juce::StringArray paths;
    for (const auto& file : files)
        paths.add (file.getFullPathName());
    audioProcessor.getUserCabLibraries().requestUserLibrary (cab, paths);
}

void TramloAudioProcessorEditor::releaseUserIrChooser()
{
    // When its dialog goes, the framework stops the browser's folder-reading
    // thread with a time-out, which it misjudges next to the millisecond
    // counter's wrap and then kills the thread (engine/CounterWrap.h); it is
    // stopped here first, without one. It only ever waits for the folder
    // read in progress, as the framework's own stop would.
    if (auto* browser = userIrBrowser.getComponent())
        if (auto* list = browser->getDisplayComponent())
            list->directoryContentsList.getTimeSliceThread().stopThread (-1);
    userIrBrowser = nullptr;
    userIrChooser.reset();
}

void TramloAudioProcessorEditor::closeCabIrMenu()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr || ! mm->isThisTheMessageThread())
        return;

    dismissCalloutNow (cabIrMenu.getComponent());
    cabIrMenu = nullptr;
    cabIrMenuBox = nullptr;
    if (auto* selector = cabIrMenuSelector.getComponent())
        selector->setMenuOpen (false);
    cabIrMenuSelector = nullptr;
}
