#include "TramloAudioProcessorEditor.h"

#include "uikit/UiPalette.h"

#include <algorithm>

// The window-level checks open a dialog over the bundle's editor by naming it
// in the environment variable TRAMLO_TEST_DIALOG ("confirm" or "name"); every
// result is appended as a line to "tramlo-dialog-results.txt" in the home
// folder. Without the variable nothing happens.
class TramloAudioProcessorEditor::TestDialogRequest : private juce::Timer
{
public:
    static std::unique_ptr<TestDialogRequest> fromEnvironment (TramloAudioProcessorEditor& editor)
    {
        const auto kind = juce::SystemStats::getEnvironmentVariable ("TRAMLO_TEST_DIALOG", {});
        if (kind != "confirm" && kind != "name")
            return nullptr;
        return std::unique_ptr<TestDialogRequest> (new TestDialogRequest (editor, kind));
    }

    ~TestDialogRequest() override { stopTimer(); }

private:
    TestDialogRequest (TramloAudioProcessorEditor& e, const juce::String& k) : editor (e), kind (k) { startTimer (100); }

    static void record (const juce::String& line)
    {
        juce::File::getSpecialLocation (juce::File::userHomeDirectory)
            .getChildFile ("tramlo-dialog-results.txt")
            .appendText (line + "\n");
    }

    // Opens the dialog once the editor is on the screen, so it can take the
    // keyboard focus.
    void timerCallback() override
    {
        if (! editor.isShowing())
            return;
        stopTimer();

        if (kind == "confirm")
            KexDialog::showConfirmDialog (&editor, "Delete preset", "Delete \"Crunch\"? This cannot be undone.", "Delete",
                                          "Cancel", [] (int code) { record ("confirm " + juce::String (code)); });
        else
            KexDialog::showPresetNameDialog (&editor, "Save preset", "Name your preset", "My Preset",
                                             [] (int code, juce::String name) { record ("name " + juce::String (code) + " " + name); });
    }

    TramloAudioProcessorEditor& editor;
    juce::String kind;
};

TramloAudioProcessorEditor::TramloAudioProcessorEditor (juce::AudioProcessor& processor)
    : kexAaxAutomation::Editor (processor)
{
    setSize (designWidth, designHeight);
    testDialogRequest = TestDialogRequest::fromEnvironment (*this);
}

TramloAudioProcessorEditor::~TramloAudioProcessorEditor()
{
    testDialogRequest.reset();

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
        if (top->isShowing())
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
