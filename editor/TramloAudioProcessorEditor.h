// The plug-in window: a fixed design of 992 x 640 pixels with the 64-pixel
// top bar (logo, preset bar, A and B, the info-panel toggle "+", bypass "BYP")
// above the cab view, a links panel on the left, an info panel on the right,
// fading overlays and the embedded dialogs. The scaling editor of the UI kit
// holds it and scales the whole design; this editor never changes its size.
#pragma once

#include "EditorCommands.h"
#include "EditorPanels.h"
#include "InteractiveSlider.h"
#include "PresetList.h"
#include "cabpanel/CabView.h"
#include "engine/MessageThreadPoller.h"
#include "engine/MillisecondCounter.h"
#include "engine/ParameterLayout.h"
#include "uikit/AaxAutomation.h"
#include "uikit/BarButton.h"
#include "uikit/DeferredCalls.h"
#include "uikit/EmbeddedDialog.h"
#include "uikit/EmbeddedDialogs.h"
#include "uikit/EphemeralOverlay.h"
#include "uikit/HoverTooltipWindow.h"
#include "uikit/KexLookAndFeel.h"
#include "uikit/Rescale.h"
#include "uikit/UiShortcuts.h"
#include "uikit/XEventDrain.h"

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class TramloAudioProcessor;

class TramloAudioProcessorEditor : public kexAaxAutomation::Editor,
                                   public juce::Button::Listener,
                                   public juce::ChangeListener,
                                   public juce::ComponentListener,
                                   public juce::AudioProcessorValueTreeState::Listener,
                                   public juce::AsyncUpdater,
                                   public juce::Timer,
                                   public KexDialog::DialogStack,
                                   public Kestrix::ui::EmbeddedDialogOwner
{
public:
    static constexpr int designWidth = 992;
    static constexpr int designHeight = 640;
    static constexpr int topBarHeight = 64;

    explicit TramloAudioProcessorEditor (TramloAudioProcessor& processor);
    ~TramloAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void handleCommandMessage (int commandId) override;
    void buttonClicked (juce::Button* button) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void componentVisibilityChanged (juce::Component& component) override;
    void componentBeingDeleted (juce::Component& component) override;
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void handleAsyncUpdate() override;
    void timerCallback() override;

    // The editor wants the keyboard focus when it opens and on a press inside
    // it, or no shortcut would ever reach it.
    void parentHierarchyChanged() override;
    void visibilityChanged() override;
    void mouseDown (const juce::MouseEvent& e) override;
    // While a dialog is open the focus belongs inside it: the editor hands
    // any focus it is given (the window system gives the editor's back on
    // focus-in) to what last took it in the dialog, or the dialog's text field.
    void focusGained (FocusChangeType cause) override;

    // The embedded dialogs register here while they are open.
    void registerDialog (juce::Component* host) override;
    void unregisterDialog (juce::Component* host) override;
    bool hasOpenEmbeddedDialog() const override { return dialogCount > 0; }
    int getDialogCount() const noexcept { return dialogCount; }
    juce::Component* getTopDialog() const noexcept { return topDialog.getComponent(); }

    // Panels and overlays.
    void toggleLinksPanel();
    void toggleInfoPanel();
    void restackOverlays();
    void syncBypassDisplay();

    // Button states.
    void updateClipModeButton();
    void updateChannelModeButton();
    void updateShortcutsButton();
    void flashButton (juce::Button& button, float peak);
    void flashSlotButton (int slot);

    // The slot mirrors and the preset display.
    void suppressDirtyTracking (int milliseconds);
    bool isDirtyTrackingSuppressed() const;
    void ensureSlotBaseline (int slot);
    void recaptureSlotBaseline (int slot);
    void refreshSlotMirror (int slot);
    void resendProcessorChange();
    void refreshPresetList();
    void updatePresetDisplay();
    const juce::String& getSlotPresetIdMirror (int slot) const noexcept { return slotPresetIds[slot == 1 ? 1 : 0]; }
    // Sets the editor's copy of a slot's preset id only (the processor's stays).
    void setSlotPresetIdMirror (int slot, const juce::String& id) { slotPresetIds[slot == 1 ? 1 : 0] = id; }
    const std::vector<PresetListEntry>& getPresetList() const noexcept { return presetList; }

    // ALIGN and RANDO, handed over by the cab view.
    void alignCabs (int a, int b, bool rando);
    // What the last ALIGN or RANDO alignment showed.
    const AlignDisplay& getLastAlignDisplay() const noexcept { return lastAlignDisplay; }

    // Presets: stepping, loading into the active slot and the browser.
    void stepPreset (int direction);
    void loadPreset (const juce::String& id);
    void togglePresetBrowser();
    void showPresetBrowser();
    // Callable from any thread (re-posts itself to the message thread).
    void closePresetBrowser();
    bool isPresetBrowserReopenBlocked() const;
    void blockPresetBrowserReopen();
    void releaseMenuHoverLocks();
    void fadeOutUnhoveredBarButtons();

    // Saving, overwriting and deleting user presets.
    void showSavePresetDialog();
    void saveOrConfirmOverwrite (int code, const juce::String& text);
    void saveUserPresetNamed (const juce::String& name);
    void confirmDeleteCurrentPreset();
    void deleteCurrentPresetConfirmed (int code);

    // The A/B state menu and the process-wide state clipboard.
    void showStateMenu (int slot, juce::Component& anchor);
    // Callable from any thread (re-posts itself to the message thread).
    void closeStateMenu();
    bool copySlotToClipboard (int slot);
    bool pasteStateToSlot (int slot);
    // Copies a slot over the other one and shows it there.
    bool copySlotToOther (int slot);

    // The cab IR list under a selector and the user-IR file chooser.
    void showCabIrMenu (tlo::CabSelector& selector);
    void handleCabIrMenuChoice (tlo::CabSelector* selector, const juce::String& id);
    void chooseUserIrs (int cab);
    // What the file chooser hands back for the cab (nothing when cancelled).
    void startUserIrLoad (int cab, const juce::Array<juce::File>& files);
    void closeCabIrMenu();
    bool hasUserIrChooser() const noexcept { return userIrChooser != nullptr; }
    juce::FileChooser* getUserIrChooser() const noexcept { return userIrChooser.get(); }

    // The open call-outs, or null.
    juce::CallOutBox* getPresetBrowser() const noexcept { return presetBrowser.getComponent(); }
    juce::CallOutBox* getStateMenu() const noexcept { return stateMenu.getComponent(); }
    juce::CallOutBox* getCabIrMenu() const noexcept { return cabIrMenu.getComponent(); }
    tlo::CabSelector* getCabIrMenuSelector() const noexcept { return cabIrMenuSelector.getComponent(); }
    std::map<juce::String, bool>& getFolderExpanded() noexcept { return folderExpanded; }

    // The children, for the surface and the tests.
    tlo::CabView* getCabView() noexcept { return cabView.get(); }
    BarButton& getPresetDisplay() noexcept { return presetDisplay; }
    BarButton& getPrevPresetButton() noexcept { return prevPresetButton; }
    BarButton& getNextPresetButton() noexcept { return nextPresetButton; }
    BarButton& getSlotAButton() noexcept { return slotAButton; }
    BarButton& getSlotBButton() noexcept { return slotBButton; }
    BarButton& getInfoButton() noexcept { return infoButton; }
    BarButton& getBypassButton() noexcept { return bypassButton; }
    BarButton& getManualButton() noexcept { return manualButton; }
    BarButton& getWebsiteButton() noexcept { return websiteButton; }
    BarButton& getShortcutsButton() noexcept { return shortcutsButton; }
    BarButton& getClipModeButton() noexcept { return clipModeButton; }
    BarButton& getChannelModeButton() noexcept { return channelModeButton; }
    InteractiveSlider& getOutputKnob() noexcept { return outputKnob; }
    InteractiveSlider& getPushKnob() noexcept { return pushKnob; }
    InteractiveSlider& getSizeKnob() noexcept { return sizeKnob; }
    juce::Label& getOutputLabel() noexcept { return outputLabel; }
    juce::Label& getPushLabel() noexcept { return pushLabel; }
    juce::Label& getSizeLabel() noexcept { return sizeLabel; }
    juce::Label& getVersionLabel() noexcept { return versionLabel; }
    InfoPanel& getLinksPanel() noexcept { return linksPanel; }
    InfoPanel& getInfoPanel() noexcept { return infoPanel; }
    LogoHitboxButton& getLogoHitbox() noexcept { return logoHitbox; }
    PanelClickAwayOverlay& getClickAwayOverlay() noexcept { return clickAwayOverlay; }
    EphemeralOverlay& getBypassOverlay() noexcept { return bypassOverlay; }
    EphemeralOverlay& getClickFlash() noexcept { return clickFlash; }
    EphemeralOverlay& getPresetFlash() noexcept { return presetFlash; }
    kexRescale::JoinedUnderlay& getButtonUnderlay() noexcept { return buttonUnderlay; }
    juce::ComponentAnimator& getAnimator() noexcept { return animator; }
    bool isBypassShown() const noexcept { return bypassShown; }
    juce::TooltipWindow& getTooltipWindow() noexcept { return tooltipWindow; }

private:
    struct InfoKeyListener;

    void addBarButton (BarButton& button);
    void configureInfoKnob (InteractiveSlider& knob);
    void configurePercentKnob (juce::Slider& knob);
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> createSliderAttachment (const juce::String& id,
                                                                                                  juce::Slider& knob);
    void fadePanel (juce::Component& panel, bool show);
    void dropDeadDialogs();
    void raiseTopDialog();
    void focusTopDialog();
    void flashButton (juce::Button& button, float peak, int flashes);
    void showPendingUserIrMessages();
    // Tells the user that the processor was prepared at a rate it does not run
    // at and passes the audio through: once for each rate it refuses, and
    // again after a prepare it ran at.
    void showSampleRateNotice();
    void copyActiveSlot();
    int activeSlot() const noexcept;
    juce::CallOutBox* launchCallout (std::unique_ptr<juce::Component> content, juce::Rectangle<int> area, bool placeAtArea);
    // Closes a call-out at once, without a fade.
    void dismissCalloutNow (juce::CallOutBox* box);
    // Drops the user-IR chooser (its dialog closes when it still shows).
    void releaseUserIrChooser();
    // True on the message thread; elsewhere posts the action there (unless
    // the editor is going) and returns false.
    bool isOnMessageThreadElseRepost (void (TramloAudioProcessorEditor::*action)());

    Kestrix::rt::MessageThreadPoller poller;
    std::array<juce::String, 2> slotPresetIds { juce::String ("Default"), juce::String ("Default") };
    std::array<std::atomic<bool>, 2> slotDirty {};
    float slotBaselines[2][ParamIds::numTracked] {};
    std::array<std::atomic<bool>, 2> slotHasBaseline {};
    std::vector<juce::String> trackedIds;
    std::unordered_map<juce::String, int> trackedIndex;
    Kestrix::rt::AtomicCounterDeadline dirtySuppressedUntil;
    TramloAudioProcessor& audioProcessor;
    PhatLookAndFeel knobLookAndFeel;
    PresetManager* presetManager = nullptr;
    std::vector<PresetListEntry> presetList;
    bool presetListBuilt = false;
    std::map<juce::String, bool> folderExpanded;
    std::atomic<bool> presetDisplayPending { false }, bypassChangePending { false }, channelModePending { false };
    bool monoInputShown = false;
    std::optional<double> sampleRateNoticeShownFor;
    std::atomic<bool> clipModePending { false }, bypassTarget { false };
    std::atomic<bool> dirtyRecheckPending { false };
    int dialogCount = 0;
    juce::Component::SafePointer<juce::Component> topDialog;
    // What a click last gave the focus to inside the top dialog.
    juce::Component::SafePointer<juce::Component> dialogFocus;
    std::vector<juce::Component::SafePointer<juce::Component>> dialogStack;
    std::unique_ptr<tlo::CabView> cabView;
    InteractiveSlider outputKnob, pushKnob, sizeKnob;
    juce::Component::SafePointer<juce::CallOutBox> presetBrowser, stateMenu, cabIrMenu;
    juce::CallOutBox* cabIrMenuBox = nullptr;
    juce::Component::SafePointer<tlo::CabSelector> cabIrMenuSelector;
    Kestrix::rt::CounterDeadline browserReopenBlockedUntil;
    std::unique_ptr<InfoKeyListener> keyListener;
    std::unique_ptr<TransparentCalloutLaf_Global> calloutLookAndFeel;
    std::unique_ptr<KestrixHitboxLNF> hitboxLookAndFeel;
    bool isDestroying = false;
    BarButton presetDisplay, prevPresetButton, nextPresetButton, slotAButton, slotBButton, infoButton, bypassButton;
    InfoPanel linksPanel;
    LogoHitboxButton logoHitbox;
    PanelClickAwayOverlay clickAwayOverlay;
    InfoPanel infoPanel;
    BarButton manualButton, websiteButton, shortcutsButton;
    BarButton clipModeButton, channelModeButton;
    juce::Image logoImage;
    // Delayed steps of fading call-outs; dropped with the editor.
    Kestrix::ui::DeferredCalls deferredCalls;
    kexUiShortcuts::Subscription shortcutSubscription;
    std::unique_ptr<juce::FileChooser> userIrChooser;
    // The file browser inside the chooser's dialog, while it shows.
    juce::Component::SafePointer<juce::FileBrowserComponent> userIrBrowser;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> outputAttachment, pushAttachment, sizeAttachment;
    juce::Label outputLabel, pushLabel, sizeLabel;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> bypassAttachment;
    EphemeralOverlay bypassOverlay, presetFlash, clickFlash;
    bool bypassShown = false;
    juce::Label versionLabel;
    juce::ComponentAnimator animator;
    kexRescale::JoinedUnderlay buttonUnderlay;
    AlignDisplay lastAlignDisplay;
    // Shows the controls' tooltips in the theme's look, also while the host
    // holds the keyboard focus. A child of this editor, so the surface scales
    // the tips with everything else; it goes before its look-and-feel.
    KexTooltipLookAndFeel tooltipLookAndFeel;
    Kestrix::ui::HoverTooltipWindow tooltipWindow { 700 };
    // Clicks and keys the display connection has read but not dispatched
    // reach the editor within a few milliseconds, whatever the host.
    Kestrix::ui::XEventDrain xEventDrain;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TramloAudioProcessorEditor)
};
