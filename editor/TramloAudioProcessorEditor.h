// The plug-in's editor window. This build shows the window at its design size
// with the product's name, and keeps the stack of embedded dialogs open over
// it; the controls arrive with the editor proper.
#pragma once

#include "uikit/AaxAutomation.h"
#include "uikit/EmbeddedDialog.h"
#include "uikit/EmbeddedDialogs.h"

#include <memory>
#include <vector>

class TramloAudioProcessorEditor : public kexAaxAutomation::Editor,
                                   public KexDialog::DialogStack,
                                   public Kestrix::ui::EmbeddedDialogOwner
{
public:
    static constexpr int designWidth = 992;
    static constexpr int designHeight = 640;

    explicit TramloAudioProcessorEditor (juce::AudioProcessor& processor);
    ~TramloAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // The embedded dialogs register here while they are open.
    void registerDialog (juce::Component* host) override;
    void unregisterDialog (juce::Component* host) override;
    bool hasOpenEmbeddedDialog() const override { return dialogCount > 0; }

    int getDialogCount() const noexcept { return dialogCount; }
    juce::Component* getTopDialog() const noexcept { return topDialog.getComponent(); }

private:
    class TestDialogRequest;

    void dropDeadDialogs();
    void raiseTopDialog();

    int dialogCount = 0;
    juce::Component::SafePointer<juce::Component> topDialog;
    std::vector<juce::Component::SafePointer<juce::Component>> dialogStack;
    std::unique_ptr<TestDialogRequest> testDialogRequest;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TramloAudioProcessorEditor)
};
