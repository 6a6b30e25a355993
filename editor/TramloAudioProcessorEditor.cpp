#include "TramloAudioProcessorEditor.h"

#include "uikit/UiPalette.h"

#include <algorithm>

TramloAudioProcessorEditor::TramloAudioProcessorEditor (juce::AudioProcessor& processor)
    : kexAaxAutomation::Editor (processor)
{
    setSize (designWidth, designHeight);
}

TramloAudioProcessorEditor::~TramloAudioProcessorEditor()
{
    // Open dialogs go with the editor, fading or not; their contents go with
    // them, and their pending steps find them gone.
    auto hosts = std::move (dialogStack);
    dialogStack.clear();
    topDialog = nullptr;
    dialogCount = 0;

    for (auto& host : hosts)
    {
        if (auto* h = host.getComponent())
        {
            h->setLookAndFeel (nullptr);
            removeChildComponent (h);
            delete h;
        }
    }
}

void TramloAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (UiPalette::windowFill));
    g.setColour (juce::Colour (UiPalette::text));
    g.setFont (juce::Font (28.0f));
    g.drawText ("tramlo", getLocalBounds(), juce::Justification::centred);
}

void TramloAudioProcessorEditor::resized()
{
    if (dialogCount > 0)
        raiseTopDialog();
}

void TramloAudioProcessorEditor::dropDeadDialogs()
{
    dialogStack.erase (std::remove_if (dialogStack.begin(), dialogStack.end(),
                                       [] (const auto& host) { return host == nullptr; }),
                       dialogStack.end());
}

void TramloAudioProcessorEditor::raiseTopDialog()
{
    if (auto* top = topDialog.getComponent())
    {
        top->setBounds (getLocalBounds());
        top->toFront (true);
        top->grabKeyboardFocus();
    }
}

void TramloAudioProcessorEditor::registerDialog (juce::Component* host)
{
    dropDeadDialogs();
    dialogStack.emplace_back (host);
    topDialog = host;
    dialogCount = static_cast<int> (dialogStack.size());
    raiseTopDialog();
}

void TramloAudioProcessorEditor::unregisterDialog (juce::Component* host)
{
    dropDeadDialogs();
    dialogStack.erase (std::remove_if (dialogStack.begin(), dialogStack.end(),
                                       [host] (const auto& entry) { return entry.getComponent() == host; }),
                       dialogStack.end());
    topDialog = dialogStack.empty() ? nullptr : dialogStack.back().getComponent();
    dialogCount = static_cast<int> (dialogStack.size());
    raiseTopDialog();
}
