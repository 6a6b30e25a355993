/*
 * Builds and runs the plug-in's window: a top bar of preset, A/B slot, info and bypass buttons
 * over a cab view, two fading panels, and a stack of dialogs. Parameter listener calls can arrive
 * on any thread, so they touch no component; they set atomic flags and raise a poller (started at
 * 16 ms), whose handleAsyncUpdate does the UI work on the message thread. For each slot the editor
 * mirrors the processor's preset id, baseline and dirty flag, and marks the display with " *" when
 * the active slot is dirty. While any dialog is registered, shortcuts are ignored, the bypass
 * overlay is hidden and focus is steered into the top dialog. The destructor tears things down in
 * a fixed order: dialogs, menus, animations, callbacks, attachments, listeners, then
 * look-and-feels.
 */
#include "TramloAudioProcessorEditor.h"

#include "content/EmbeddedResources.h"
#include "content/UserCabLibraries.h"
#include "engine/Align.h"
#include "engine/PluginProcessor.h"
#include "plugin/ProductLinks.h"
#include "uikit/DialogContents.h"
#include "uikit/ThemeFonts.h"
#include "uikit/UiClock.h"
#include "uikit/UiPalette.h"
#include "uikit/XErrorGuard.h"

#include <algorithm>

namespace
{
// Alpha of the bypass overlay when it is shown, used both for the instant state at open and for
// fades.
constexpr float overlayOpacity = 0.8f;
// Length of the info and links panel fades run by the editor's animator.
constexpr int panelFadeMs = 250;

// Background, text and hover ARGB for one button. applyColours sets the first two as the colour
// override and stores hover in the "hoverARGB" property.
struct BarColours
{
    juce::uint32 background, text, hover;
};
constexpr BarColours normalColours { 0xFF2D2D2D, 0xFFFFFFFF, 0xFF4C4C4C };
constexpr BarColours activeColours { UiPalette::activeFill, 0xFF000000, 0xFFFFFFFF };
constexpr BarColours shortcutsOffColours { 0xFF2D2D2D, 0xFFFFFFFF, 0xFF4C4C4C };
constexpr BarColours shortcutsOnColours { UiPalette::accentAlt, 0xFFFFFFFF, UiPalette::accentAltHover };
// Dimmed, partly transparent look of the channel-mode button when the input has fewer than two
// channels.
constexpr BarColours monoInputColours { 0x8C2D2D2D, 0xFF8E8E8E, 0x8C2D2D2D };

void applyColours (BarButton& button, const BarColours& colours)
{
    button.setColourOverride (juce::Colour (colours.background), juce::Colour (colours.text));
    // Cast to int64 so an ARGB value with a high alpha byte stays positive in the var, which a
    // 32-bit int would not allow.
    button.getProperties().set ("hoverARGB", (juce::int64) colours.hover);
    button.repaint();
}

bool isOn (const juce::RangedAudioParameter* parameter)
{
    // Half the normalised range is the threshold, so a two-state parameter reads on at 1 and off
    // at 0. A null parameter reads off.
    return parameter != nullptr && parameter->getValue() > 0.5f;
}

// Walks from the component up through its parents and is true if it or any ancestor is a Kind. A
// null start gives false.
template <typename Kind>
bool isInside (juce::Component* component)
{
    for (auto* c = component; c != nullptr; c = c->getParentComponent())
        if (dynamic_cast<Kind*> (c) != nullptr)
            return true;
    return false;
}

bool isInsideTextEditor (juce::Component* component)
{
    return isInside<juce::TextEditor> (component);
}

// Searches depth-first in child order and returns the first showing TextEditor that wants focus
// anywhere below root, or null.
juce::Component* findTextField (juce::Component& root)
{
    for (auto* child : root.getChildren())
    {
        if (dynamic_cast<juce::TextEditor*> (child) != nullptr && child->isShowing() && child->getWantsKeyboardFocus())
            return child;
        if (auto* found = findTextField (*child))
            return found;
    }
    return nullptr;
}
} // namespace

//==============================================================================
// Shortcut keys: the editor acts on them only while no dialog is open, no text
// field has the focus, no Ctrl or Alt is held and the preference is on.
struct TramloAudioProcessorEditor::InfoKeyListener : juce::KeyListener
{
    explicit InfoKeyListener (TramloAudioProcessorEditor& e) : editor (&e) {}

    // Builds the context that shortcutCommandFor decides on. A command of 0 means "not a
    // shortcut", and the key is passed on to other listeners.
    bool keyPressed (const juce::KeyPress& key, juce::Component*) override
    {
        auto* e = editor.getComponent();
        // The SafePointer goes null once the editor is deleted, so a key arriving afterwards is
        // passed on instead of touching freed state.
        if (e == nullptr)
            return false;
        ShortcutContext context;
        context.textFocused = isInsideTextEditor (juce::Component::getCurrentlyFocusedComponent());
        context.dialogOpen = e->dialogCount >= 1;
        // Reads the shared shortcut word; only its enabled bit matters here.
        context.shortcutsOn = (e->audioProcessor.getUiShortcutState() & kexUiShortcuts::enabledBit) != 0;
        const int command = shortcutCommandFor (key, context);
        if (command == 0)
            return false;
        e->handleCommandMessage (command);
        return true;
    }

    juce::Component::SafePointer<TramloAudioProcessorEditor> editor;
};

//==============================================================================
TramloAudioProcessorEditor::TramloAudioProcessorEditor (TramloAudioProcessor& p)
    : kexAaxAutomation::Editor (p),
      poller ([this] { handleAsyncUpdate(); }),
      audioProcessor (p),
      presetManager (p.getPresetManager()),
      presetDisplay ("Default", ThemeFonts::mediumWithFallback (17.0f)),
      prevPresetButton ("<", ThemeFonts::medium (18.0f)),
      nextPresetButton (">", ThemeFonts::medium (18.0f)),
      slotAButton ("A", ThemeFonts::medium (18.0f)),
      slotBButton ("B", ThemeFonts::medium (18.0f)),
      infoButton ("+", ThemeFonts::medium (23.0f)),
      bypassButton ("BYP", ThemeFonts::medium (18.0f)),
      manualButton ("MANUAL", ThemeFonts::medium (15.0f)),
      websiteButton ("WEBSITE", ThemeFonts::medium (15.0f)),
      shortcutsButton ("SHORTCUTS", ThemeFonts::medium (15.0f)),
      clipModeButton ("SAFE", ThemeFonts::medium (15.0f)),
      channelModeButton ("DUAL", ThemeFonts::medium (15.0f))
{
    // Before the editor's window goes into the host's: errors of requests on
    // other clients' windows stay with the plug-in.
    Kestrix::ui::XErrorGuard::ensure();
    auto& store = audioProcessor.apvts;

    // The callback registered through shortcutSubscription refreshes the shortcuts button. Its
    // SafePointer makes it do nothing after this editor is gone, and the destructor unsubscribes
    // it.
    kexUiShortcuts::initialiseForEditor (audioProcessor, audioProcessor.uiShortcutStateCell(), shortcutSubscription,
                                         [safe = juce::Component::SafePointer<TramloAudioProcessorEditor> (this)]
                                         {
                                             if (safe != nullptr)
                                                 safe->updateShortcutsButton();
                                         });
    kexAaxAutomation::tagAutomationParameter (clipModeButton, store, ParamIds::clipMode);
    // The destructor sets this back to null as its last step.
    setLookAndFeel (&knobLookAndFeel);
    calloutLookAndFeel = std::make_unique<TransparentCalloutLaf_Global>();
    // Both broadcasters end up in changeListenerCallback, which tells them apart by source.
    audioProcessor.addChangeListener (this);
    animator.addChangeListener (this);

    // If the resource is missing, logoImage stays invalid and paint skips the logo.
    if (const auto logo = resources::named ("TRAMLO_LOGO_png"))
        logoImage = juce::ImageCache::getFromMemory (logo.data, logo.size);

    // The cab view is the first child, lowest in the z-order.
    cabView = std::make_unique<tlo::CabView> (audioProcessor);
    addAndMakeVisible (*cabView);
    // Callbacks handed to child components capture a SafePointer, so a call arriving after the
    // editor's deletion does nothing. The destructor also clears them.
    const juce::Component::SafePointer<TramloAudioProcessorEditor> safeThis (this);
    cabView->setSelectorClickHandler ([safeThis] (tlo::CabSelector& selector)
    {
        if (safeThis != nullptr)
            safeThis->showCabIrMenu (selector);
    });
    // A randomise passes its two values through with rando set. A plain align passes zeros and
    // clears the pending delay text first.
    cabView->onRandomized = [safeThis] (int a, int b)
    {
        if (safeThis != nullptr)
            safeThis->alignCabs (a, b, true);
    };
    cabView->onAlign = [safeThis]
    {
        if (safeThis != nullptr)
            safeThis->alignCabs (0, 0, false);
    };

    // configureInfoKnob also adds each knob to infoPanel, so all three knobs fade with that panel.
    configureInfoKnob (outputKnob);
    outputKnob.setNumDecimalPlacesToDisplay (2);
    outputKnob.setTextValueSuffix ({});
    outputAttachment = createSliderAttachment (ParamIds::outputGain, outputKnob);
    outputKnob.textFromValueFunction = [] (double v) { return formatOutputGainText (v); };
    for (auto* knob : { &pushKnob, &sizeKnob })
        configureInfoKnob (*knob);
    configurePercentKnob (pushKnob);
    pushAttachment = createSliderAttachment (ParamIds::push, pushKnob);
    pushKnob.textFromValueFunction = [] (double v) { return formatPercentText (v); };
    configurePercentKnob (sizeKnob);
    sizeAttachment = createSliderAttachment (ParamIds::size, sizeKnob);
    sizeKnob.textFromValueFunction = [] (double v) { return formatPercentText (v); };
    // This runs after configureInfoKnob set the readout colour to white, so the final readout
    // colour is black.
    for (auto* knob : { &outputKnob, &pushKnob, &sizeKnob })
        knob->setColour (juce::Slider::textBoxTextColourId, juce::Colours::black);

    // Both panels are added hidden and non-opaque; fadePanel is what shows them.
    for (auto* panel : { &infoPanel, &linksPanel })
    {
        addAndMakeVisible (*panel);
        panel->setOpaque (false);
        panel->setVisible (false);
    }
    // The click-away overlay covers the whole editor and sits just below the links panel (see
    // restackOverlays). A click outside the panel closes it unless a dialog is open or the editor
    // is being destroyed.
    addChildComponent (clickAwayOverlay);
    clickAwayOverlay.onClick = [this]
    {
        if (! isDestroying && dialogCount == 0 && linksPanel.isVisible())
            toggleLinksPanel();
    };

    // The logo hitbox is an invisible button over the drawn logo. All four colours are transparent
    // and it takes no focus, so a click toggles the links panel without moving the keyboard focus.
    hitboxLookAndFeel = makeHitboxLookAndFeel();
    logoHitbox.setButtonText ({});
    for (auto id : { juce::TextButton::buttonColourId, juce::TextButton::buttonOnColourId, juce::TextButton::textColourOffId,
                     juce::TextButton::textColourOnId })
        logoHitbox.setColour (id, juce::Colours::transparentBlack);
    logoHitbox.setWantsKeyboardFocus (false);
    logoHitbox.setLookAndFeel (hitboxLookAndFeel.get());
    logoHitbox.onClick = [this] { toggleLinksPanel(); };
    addAndMakeVisible (logoHitbox);

    // Mode buttons live in infoPanel and link buttons in linksPanel. Their clicks arrive in
    // buttonClicked, so their bounds in resized are relative to those panels.
    for (auto* b : { &clipModeButton, &channelModeButton })
    {
        infoPanel.addAndMakeVisible (*b);
        b->addListener (this);
    }
    channelModeButton.setTooltip ("DUAL: left and right through separate cabs. SUM: L+R summed to mono, then a stereo room. "
                                  "MONO: mono in, stereo out.");
    for (auto* b : { &manualButton, &websiteButton, &shortcutsButton })
    {
        linksPanel.addAndMakeVisible (*b);
        b->addListener (this);
    }

    const std::array<std::pair<juce::Label*, const char*>, 3> captions { { { &pushLabel, "push" }, { &outputLabel, "out" }, { &sizeLabel, "size" } } };
    for (auto [label, text] : captions)
    {
        label->setText (text, juce::dontSendNotification);
        label->setFont (ThemeFonts::medium (16.0f));
        label->setColour (juce::Label::textColourId, juce::Colours::white);
        label->setJustificationType (juce::Justification::centred);
        infoPanel.addAndMakeVisible (*label);
    }
    versionLabel.setText ("tramlo v" + juce::String (TRAMLO_VERSION_STRING), juce::dontSendNotification);
    versionLabel.setFont (ThemeFonts::bold (16.0f));
    versionLabel.setColour (juce::Label::textColourId, juce::Colour (UiPalette::accentLight));
    versionLabel.setJustificationType (juce::Justification::centred);
    // The label lets clicks through to the panel.
    versionLabel.setInterceptsMouseClicks (false, false);
    infoPanel.addAndMakeVisible (versionLabel);

    // The top bar, left to right as the listeners see them.
    for (auto* b : { &prevPresetButton, &nextPresetButton, &presetDisplay, &slotAButton, &slotBButton, &infoButton, &bypassButton })
    {
        // Added to the editor and listened to, so every bar button's click reaches buttonClicked.
        addBarButton (*b);
        b->useRaisedStyle();
        b->setCornerRadius (12.0f);
        b->setRoundedCorners (true, true, true, true);
    }
    for (auto* b : { &prevPresetButton, &nextPresetButton, &presetDisplay })
        b->lightText = true;
    prevPresetButton.setWantsKeyboardFocus (false);
    nextPresetButton.setWantsKeyboardFocus (false);
    // Within each adjoining pair only the outer corners are rounded, and the display between the
    // arrows is square. Each pair then reads as one block over buttonUnderlay.
    prevPresetButton.setRoundedCorners (true, false, true, false);
    nextPresetButton.setRoundedCorners (false, true, false, true);
    slotAButton.setRoundedCorners (true, false, true, false);
    slotBButton.setRoundedCorners (false, true, false, true);
    presetDisplay.setCornerRadius (0.0f);
    presetDisplay.setRoundedCorners (false, false, false, false);
    presetDisplay.justification = juce::Justification::centred;
    // The preset display opens the browser on mouse-down, not release.
    presetDisplay.setTriggeredOnMouseDown (true);
    presetDisplay.getProperties().set ("isPresetDisplay", true);
    // Both buttons hold a toggle state. toggleInfoPanel reads the state after the click has
    // flipped it, and the bypass state is driven by its attachment.
    infoButton.setClickingTogglesState (true);
    bypassButton.setClickingTogglesState (true);
    infoButton.onClick = [this] { toggleInfoPanel(); };
    // The highlighted slot follows the processor's active state, not a default.
    const bool stateA = audioProcessor.isStateAActive();
    slotAButton.setActive (stateA);
    slotBButton.setActive (! stateA);
    // A right-click on A or B opens the state menu beside it.
    slotAButton.onRightClick = [safeThis] (const juce::MouseEvent&)
    {
        if (safeThis != nullptr)
            safeThis->showStateMenu (0, safeThis->slotAButton);
    };
    slotBButton.onRightClick = [safeThis] (const juce::MouseEvent&)
    {
        if (safeThis != nullptr)
            safeThis->showStateMenu (1, safeThis->slotBButton);
    };

    for (auto* b : { &clipModeButton, &channelModeButton, &manualButton, &websiteButton, &shortcutsButton })
    {
        b->useAccentHoverStyle();
        b->setCornerRadius (12.0f);
        b->setRoundedCorners (true, true, true, true);
    }
    for (auto* b : { &manualButton, &websiteButton })
        applyColours (*b, normalColours);
    // Starts with the off colours; updateShortcutsButton then picks the colours from the stored
    // flag.
    applyColours (shortcutsButton, shortcutsOffColours);
    updateShortcutsButton();

    bypassAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (store, ParamIds::bypassOn, bypassButton);
    kexAaxAutomation::tagAutomationParameter (bypassButton, store, ParamIds::bypassOn);

    // The black overlay covers the area below the top bar and lets clicks through, so a bypassed
    // plug-in can still be edited.
    bypassOverlay.colour = 0xFF000000;
    bypassOverlay.cornerRadius = 0.0f;
    bypassOverlay.setInterceptsMouseClicks (false, false);
    addChildComponent (bypassOverlay);
    presetFlash.colour = 0xFFFFFFFF;
    presetFlash.cornerRadius = 0.0f;
    presetFlash.setRoundedCorners (false, false, false, false);
    addChildComponent (presetFlash);

    // The list is built once here, and ensureSlotBaseline and updatePresetDisplay reuse it. It
    // stays unbuilt only if there is no preset manager.
    if (! presetListBuilt)
        refreshPresetList();

    slotPresetIds[0] = audioProcessor.getSlotPresetId (0).trim();
    {
        const juce::ScopedLock state (audioProcessor.getStateLock());
        slotPresetIds[1] = audioProcessor.getSlotPresetId (1).trim();
    }
    // A slot without an id takes the list's default. Both ids are then written back so the
    // processor and the editor agree.
    if (slotPresetIds[0].isEmpty() || slotPresetIds[1].isEmpty())
    {
        for (auto& id : slotPresetIds)
            if (id.isEmpty())
                id = defaultPresetIdFromList (presetList);
        audioProcessor.setSlotPresetId (0, slotPresetIds[0]);
        audioProcessor.setSlotPresetId (1, slotPresetIds[1]);
    }

    for (int slot = 0; slot < 2; ++slot)
        slotDirty[(size_t) slot].store (audioProcessor.isSlotDirty (slot));
    // trackedIds defines the order that baselines and trackedIndex use.
    trackedIds.assign (trackedParameterIds.begin(), trackedParameterIds.end());
    updatePresetDisplay();

    // The overlay starts in its final state with no fade, so a plug-in opened while bypassed is
    // already dimmed.
    if (auto* bypass = store.getParameter (ParamIds::bypassOn))
    {
        bypassShown = bypass->getValue() > 0.5f;
        bypassTarget.store (bypassShown);
        bypassOverlay.setAlpha (bypassShown ? overlayOpacity : 0.0f);
        bypassOverlay.setVisible (bypassShown);
    }
    syncBypassDisplay();
    updateClipModeButton();
    updateChannelModeButton();

    keyListener = std::make_unique<InfoKeyListener> (*this);
    addKeyListener (keyListener.get());

    // Maps each tracked id to its position. parameterChanged uses this to ignore untracked ids.
    for (size_t i = 0; i < trackedIds.size(); ++i)
        trackedIndex[trackedIds[i]] = (int) i;

    // Copies each slot's baseline into the editor's mirror, cut off at numTracked values.
    // ensureSlotBaseline then captures a baseline for any slot still without one.
    for (int slot = 0; slot < 2; ++slot)
    {
        slotHasBaseline[(size_t) slot].store (audioProcessor.slotHasBaselineSet (slot));
        std::vector<float> values;
        audioProcessor.getSlotBaseline (slot, values);
        for (size_t i = 0; i < values.size() && i < (size_t) ParamIds::numTracked; ++i)
            slotBaselines[slot][i] = values[i];
        slotDirty[(size_t) slot].store (audioProcessor.isSlotDirty (slot));
    }
    ensureSlotBaseline (0);
    ensureSlotBaseline (1);

    // Listeners are added only after the mirrors and index are filled, and only for ids the store
    // knows. Bypass has its own branch in parameterChanged.
    for (const auto& id : trackedIds)
        if (store.getParameter (id) != nullptr)
            store.addParameterListener (id, this);
    store.addParameterListener (ParamIds::bypassOn, this);

    setWantsKeyboardFocus (true);
    setSize (designWidth, designHeight);

    // The poller at 16 ms delivers flags raised by listeners. The editor's own 1 s timer rechecks
    // the input channel count and the sample-rate notice.
    poller.startTimer (16);
    startTimer (1000);

    // Draws behind each adjoining pair of bar buttons. It is moved just behind the previous-preset
    // button, the first bar button added, so it lies under all of them but above the cab view.
    buttonUnderlay.pairs = { { { &prevPresetButton, &presetDisplay }, { &presetDisplay, &nextPresetButton }, { &slotAButton, &slotBButton } } };
    buttonUnderlay.colour = 0xFF383838;
    buttonUnderlay.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (buttonUnderlay);
    buttonUnderlay.setBounds (getLocalBounds());
    buttonUnderlay.toBehind (&prevPresetButton);

    // Hidden until a tip shows, when it comes to the front by itself; not
    // kept above everything, so dialogs opened later stack over it.
    tooltipWindow.setLookAndFeel (&tooltipLookAndFeel);
    tooltipWindow.setAlwaysOnTop (false);
    tooltipWindow.setOpaque (false);
    addChildComponent (tooltipWindow);

    // A press anywhere inside takes the keyboard focus back to the editor.
    addMouseListener (this, true);

    // Messages queued before the editor opened (a session restored while it
    // was closed) are shown now: no change message brings them later.
    showPendingUserIrMessages();
}

TramloAudioProcessorEditor::~TramloAudioProcessorEditor()
{
    // The mouse listener is removed first, so no mouseDown reaches a half-torn editor.
    removeMouseListener (this);
    shortcutSubscription.unsubscribe();
    releaseUserIrChooser();
    poller.stopTimer();
    poller.clearPending();
    // Later sources are stopped above, and this flag turns away anything still queued:
    // handleAsyncUpdate, timerCallback, buttonClicked and the component callbacks all check it.
    isDestroying = true;
    stopTimer();

    // Open dialogs go with the editor, fading or not, before any listener.
    auto hosts = std::move (dialogStack);
    dialogStack.clear();
    topDialog = nullptr;
    dialogCount = 0;
    for (auto& host : hosts)
    {
        if (auto* h = host.getComponent())
        {
            // The look-and-feel is cleared before the host is deleted.
            h->setLookAndFeel (nullptr);
            removeChildComponent (h);
            delete h;
        }
    }

    closeStateMenu();
    closeCabIrMenu();

    // Stops listening before cancelling, so the animator's change message no longer reaches this
    // editor. Passing true jumps each fade to its end.
    animator.removeChangeListener (this);
    animator.cancelAllAnimations (true);
    auto& desktopAnimator = juce::Desktop::getInstance().getAnimator();
    // Any fade the desktop animator runs on this editor or any child, at any depth, is cancelled
    // and jumped to its end.
    std::function<void (juce::Component&)> cancelRecursively = [&] (juce::Component& c)
    {
        desktopAnimator.cancelAnimation (&c, true);
        for (auto* child : c.getChildren())
            cancelRecursively (*child);
    };
    cancelRecursively (*this);
    // Drops any pending AsyncUpdater call.
    cancelPendingUpdate();

    // Callbacks that capture this are cleared before the members they would touch are destroyed.
    logoHitbox.onClick = nullptr;
    cabView->setSelectorClickHandler ({});
    cabView->onRandomized = nullptr;
    cabView->onAlign = nullptr;
    slotAButton.onRightClick = nullptr;
    slotBButton.onRightClick = nullptr;
    infoButton.onClick = nullptr;
    for (auto* b : { &prevPresetButton, &nextPresetButton, &presetDisplay, &slotAButton, &slotBButton, &infoButton, &bypassButton,
                     &manualButton, &websiteButton, &shortcutsButton, &clipModeButton, &channelModeButton })
        b->removeListener (this);

    // Attachments are reset while the knobs and bypass button they drive still exist.
    outputAttachment.reset();
    pushAttachment.reset();
    sizeAttachment.reset();
    bypassAttachment.reset();

    removeChildComponent (cabView.get());
    cabView.reset();

    audioProcessor.removeChangeListener (this);
    auto& store = audioProcessor.apvts;
    for (const auto& id : trackedIds)
        store.removeParameterListener (id, this);
    store.removeParameterListener (ParamIds::bypassOn, this);

    removeKeyListener (keyListener.get());
    keyListener.reset();

    // The component listener is removed first, so closing the browser reports nothing back here.
    if (auto* box = presetBrowser.getComponent())
    {
        box->removeComponentListener (this);
        box->setLookAndFeel (nullptr);
        closePresetBrowser();
    }
    stateMenu = nullptr;

    // Each look-and-feel is unset from every user before it is freed, and the editor's own is
    // unset last.
    calloutLookAndFeel.reset();
    logoHitbox.setLookAndFeel (nullptr);
    hitboxLookAndFeel.reset();
    tooltipWindow.hideTip();
    tooltipWindow.setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
}

//==============================================================================
void TramloAudioProcessorEditor::addBarButton (BarButton& button)
{
    addAndMakeVisible (button);
    button.addListener (this);
}

void TramloAudioProcessorEditor::configureInfoKnob (InteractiveSlider& knob)
{
    infoPanel.addAndMakeVisible (knob);
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    knob.getProperties().set ("knob_type", "white");
    knob.setReadoutFontHeight (16.0f);
    knob.setColour (juce::Slider::textBoxTextColourId, juce::Colours::white);
}

void TramloAudioProcessorEditor::configurePercentKnob (juce::Slider& knob)
{
    knob.setNumDecimalPlacesToDisplay (0);
    knob.setTextValueSuffix ("%");
    knob.getProperties().set ("integerDisplay", true);
    knob.getProperties().set ("percentDisplay", true);
}

std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>
    TramloAudioProcessorEditor::createSliderAttachment (const juce::String& id, juce::Slider& knob)
{
    // Tags the knob for host automation before attaching. The attachment then sets the slider's
    // range and value from the parameter.
    kexAaxAutomation::tagAutomationParameter (knob, audioProcessor.apvts, id);
    return std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (audioProcessor.apvts, id, knob);
}

//==============================================================================
void TramloAudioProcessorEditor::paint (juce::Graphics& g)
{
    // Draws the window fill, then the top bar strip of topBarHeight, then the logo stretched into
    // 104 by 40 at (44, 12), under the logo hitbox.
    g.fillAll (juce::Colour (UiPalette::windowFill));
    g.setColour (juce::Colour (UiPalette::barFill));
    g.fillRect (0, 0, getWidth(), topBarHeight);
    if (logoImage.isValid())
    {
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (logoImage, { 44.0f, 12.0f, 104.0f, 40.0f }, juce::RectanglePlacement::stretchToFit);
    }
}

void TramloAudioProcessorEditor::resized()
{
    const int w = getWidth(), h = getHeight();

    buttonUnderlay.setBounds (0, 0, w, h);
    buttonUnderlay.repaint();

    // The right group follows the right edge; the preset display stretches.
    bypassButton.setBounds (w - 98, 15, 50, 34);
    // Chained from the right edge with 12 px gaps, except that A sits flush against B. With w =
    // 900: bypass 802, info 756, B 710, A 676, next 630. The display then fills 206 to 630, which
    // is 424 wide.
    infoButton.setBounds (bypassButton.getX() - 46, 15, 34, 34);
    slotBButton.setBounds (infoButton.getX() - 46, 15, 34, 34);
    slotAButton.setBounds (slotBButton.getX() - 34, 15, 34, 34);
    nextPresetButton.setBounds (slotAButton.getX() - 46, 15, 34, 34);
    // The previous arrow and the display start are fixed, just right of the logo hitbox, which
    // ends at 160.
    prevPresetButton.setBounds (172, 15, 34, 34);
    presetDisplay.setBounds (206, 15, nextPresetButton.getX() - 206, 34);

    if (cabView != nullptr)
        cabView->setBounds (0, topBarHeight, w, h - topBarHeight);

    logoHitbox.setBounds (32, 0, 128, 64);

    linksPanel.setBounds (8, 72, 240, 288);
    // These bounds are inside linksPanel, which is 240 wide, so x 56 centres the 128-wide buttons.
    manualButton.setBounds (56, 152, 128, 32);
    websiteButton.setBounds (56, 192, 128, 32);
    shortcutsButton.setBounds (56, 232, 128, 32);

    for (int i = 0; i < 2; ++i)
        (i == 0 ? clipModeButton : channelModeButton).setBounds (56, (int) ((i * 2.5 + 1.5) * 16), 128, 32);

    // Keeps the panel 8 px from the right edge, since 248 minus 240 of width leaves 8.
    infoPanel.setBounds (w - 248, 72, 240, 248);
    pushKnob.setBounds (16, 112, 64, 64);
    outputKnob.setBounds (88, 112, 64, 64);
    sizeKnob.setBounds (160, 112, 64, 64);
    pushLabel.setBounds (16, 184, 64, 16);
    outputLabel.setBounds (88, 184, 64, 16);
    sizeLabel.setBounds (160, 184, 64, 16);
    versionLabel.setBounds (16, 216, 208, 16);

    // A height at or below the bar gives the overlay zero height instead of a negative one.
    bypassOverlay.setBounds (0, topBarHeight, w, h > topBarHeight ? h - topBarHeight : 0);
    clickAwayOverlay.setBounds (0, 0, w, h);

    // Open dialogs are stretched to the new bounds and kept on top.
    if (dialogCount > 0)
        raiseTopDialog();
}

//==============================================================================
void TramloAudioProcessorEditor::parentHierarchyChanged()
{
    kexAaxAutomation::Editor::parentHierarchyChanged();
    // Once the editor is in a showing window with no dialog open, it takes focus so shortcut keys
    // reach its key listener.
    if (isShowing() && dialogCount == 0 && ! hasKeyboardFocus (true))
        grabKeyboardFocus();
}

void TramloAudioProcessorEditor::visibilityChanged()
{
    if (isShowing() && dialogCount == 0 && ! hasKeyboardFocus (true))
        grabKeyboardFocus();
}

void TramloAudioProcessorEditor::focusGained (FocusChangeType)
{
    // Focus landing on the editor while a dialog is open is passed on into the dialog.
    if (! isDestroying && dialogCount > 0)
        focusTopDialog();
}

void TramloAudioProcessorEditor::mouseDown (const juce::MouseEvent& e)
{
    // Remembers which control inside the top dialog holds focus at the press, so focusTopDialog
    // can return focus there.
    if (dialogCount > 0)
    {
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        if (auto* top = topDialog.getComponent(); top != nullptr && focused != nullptr && top->isParentOf (focused))
            dialogFocus = focused;
    }
    // A text field keeps the focus it takes; a dialog, a call-out and a modal
    // menu keep their own.
    if (isDestroying || dialogCount > 0 || ! isShowing() || isInsideTextEditor (e.originalComponent)
        || isInside<juce::CallOutBox> (e.originalComponent) || juce::Component::getCurrentlyModalComponent() != nullptr)
        return;
    // Otherwise a press anywhere takes focus back to the editor, which keeps shortcuts working
    // after knobs or buttons are clicked.
    if (! hasKeyboardFocus (false))
        grabKeyboardFocus();
}

//==============================================================================
void TramloAudioProcessorEditor::handleCommandMessage (int commandId)
{
    // Receives shortcut commands from the key listener; an unknown id does nothing.
    switch (commandId)
    {
        case toggleInfoPanelCommand:
            // sendNotificationSync runs infoButton.onClick now, so toggleInfoPanel sees the new
            // state.
            infoButton.setToggleState (! infoButton.getToggleState(), juce::sendNotificationSync);
            break;
        case switchSlotCommand:
            // Switching slots changes many tracked parameters at once. For 60 ms parameterChanged
            // ignores them, so the recall itself does not mark the slot dirty.
            suppressDirtyTracking (60);
            if (audioProcessor.isStateAActive())
                audioProcessor.switchToSlotB();
            else
                audioProcessor.switchToSlotA();
            slotAButton.setActive (audioProcessor.isStateAActive());
            slotBButton.setActive (! audioProcessor.isStateAActive());
            ensureSlotBaseline (activeSlot());
            updatePresetDisplay();
            break;
        case toggleEqBypassCommand:
            if (auto* p = audioProcessor.apvts.getParameter (ParamIds::cabEqBypass))
            {
                p->beginChangeGesture();
                // Flips the value at the 0.5 threshold, inside one gesture so the host records a
                // single change.
                p->setValueNotifyingHost (p->getValue() < 0.5f ? 1.0f : 0.0f);
                p->endChangeGesture();
            }
            break;
        case copySlotCommand:
            copyActiveSlot();
            break;
        case togglePresetBrowserCommand:
            togglePresetBrowser();
            break;
        // The arrows flash as if clicked, and step.
        case nextPresetCommand:
            buttonClicked (&nextPresetButton);
            break;
        case previousPresetCommand:
            buttonClicked (&prevPresetButton);
            break;
        default:
            break;
    }
}

void TramloAudioProcessorEditor::buttonClicked (juce::Button* button)
{
    if (isDestroying || button == nullptr)
        return;
    // Every bar button except the preset display flashes with a peak of 0.4.
    if (auto* bar = dynamic_cast<BarButton*> (button); bar != nullptr && bar != &presetDisplay)
        flashButton (*bar, 0.4f);

    if (button == &presetDisplay)
        togglePresetBrowser();
    else if (button == &prevPresetButton)
        stepPreset (-1);
    else if (button == &nextPresetButton)
        stepPreset (1);
    else if (button == &slotAButton || button == &slotBButton)
    {
        suppressDirtyTracking (60);
        if (button == &slotAButton)
            audioProcessor.switchToSlotA();
        else
            audioProcessor.switchToSlotB();
        slotAButton.setActive (button == &slotAButton);
        slotBButton.setActive (button == &slotBButton);
        ensureSlotBaseline (activeSlot());
        updatePresetDisplay();
    }
    else if (button == &clipModeButton)
    {
        cycleChoiceParameter (audioProcessor.apvts, ParamIds::clipMode);
        // Updates at once; the parameterChanged round trip updates it again to the same text.
        updateClipModeButton();
    }
    else if (button == &shortcutsButton)
    {
        // The new flag is the opposite of the current enabled bit. It is written to the settings
        // file and, outside the standalone app, also broadcast.
        const bool enable = (audioProcessor.getUiShortcutState() & kexUiShortcuts::enabledBit) == 0;
        kexUiShortcuts::writeShortcutsFlag (audioProcessor.uiShortcutStateCell(), kexUiShortcuts::shortcutsSettingsFile ("tramlo"),
                                            enable);
        if (audioProcessor.wrapperType != juce::AudioProcessor::wrapperType_Standalone)
            kexUiShortcuts::broadcastShortcutsFlag (&audioProcessor.uiShortcutStateCell(), "tramlo", (int) audioProcessor.wrapperType,
                                                    enable);
        updateShortcutsButton();
    }
    else if (button == &manualButton)
    {
        // With no opener set, the click does nothing.
        if (auto& open = productLinks::opener())
            open (productLinks::manualAddress());
    }
    else if (button == &websiteButton)
    {
        if (auto& open = productLinks::opener())
            open (productLinks::websiteAddress());
    }
    else if (button == &channelModeButton)
    {
        if (auto* p = audioProcessor.apvts.getParameter (ParamIds::monoStereoMode))
        {
            p->beginChangeGesture();
            // Flips between the DUAL and SUM values of the channel-mode parameter.
            p->setValueNotifyingHost (p->getValue() > 0.5f ? 0.0f : 1.0f);
            p->endChangeGesture();
        }
        updateChannelModeButton();
    }
}

//==============================================================================
void TramloAudioProcessorEditor::parameterChanged (const juce::String& id, float value)
{
    // Can run on any thread, the audio thread included, so it touches no component. Bypass returns
    // here and never counts toward the dirty mark.
    if (id == ParamIds::bypassOn)
    {
        bypassTarget.store (value > 0.5f);
        bypassChangePending.store (true);
        poller.raise();
        return;
    }
    // Clip and channel mode fall through, so if they are tracked they can also mark the slot
    // dirty.
    if (id == ParamIds::clipMode)
    {
        clipModePending.store (true);
        poller.raise();
    }
    if (id == ParamIds::monoStereoMode)
    {
        channelModePending.store (true);
        poller.raise();
    }
    if (isDirtyTrackingSuppressed())
        return;
    const auto found = trackedIndex.find (id);
    if (found == trackedIndex.end())
        return;
    const auto slot = (size_t) activeSlot();
    // With no baseline there is nothing to compare against, so no mark is set.
    if (! slotHasBaseline[slot].load())
        return;
    const bool dirty = audioProcessor.isSlotDirty ((int) slot);
    // exchange returns the old flag, so the display refreshes only when the flag flips, for
    // example clean to dirty on the first knob turn.
    if (slotDirty[slot].exchange (dirty) != dirty)
        presetDisplayPending.store (true);
    // The store calls its listeners newest first, so the processor may not
    // have taken this change into its flag yet: look again on the next tick.
    dirtyRecheckPending.store (true);
    poller.raise();
}

void TramloAudioProcessorEditor::handleAsyncUpdate()
{
    if (isDestroying)
        return;
    // Each flag is cleared by exchange before its work, so a flag set again during the work is
    // handled on the next pass.
    if (bypassChangePending.exchange (false))
    {
        const bool target = bypassTarget.load();
        if (target != bypassShown)
        {
            bypassShown = target;
            // While a dialog is open the overlay stays hidden even when bypassed.
            // syncBypassDisplay shows it again once the last dialog is unregistered.
            if (target && dialogCount == 0)
                bypassOverlay.show (overlayOpacity);
            else
                bypassOverlay.hide();
        }
        restackOverlays();
    }
    if (clipModePending.exchange (false))
        updateClipModeButton();
    if (channelModePending.exchange (false))
        updateChannelModeButton();
    if (dirtyRecheckPending.exchange (false))
    {
        const auto slot = (size_t) activeSlot();
        const bool dirty = audioProcessor.isSlotDirty ((int) slot);
        if (slotHasBaseline[slot].load() && slotDirty[slot].exchange (dirty) != dirty)
            presetDisplayPending.store (true);
    }
    // Runs last, so it includes the recheck's result from the same pass.
    if (presetDisplayPending.exchange (false))
        updatePresetDisplay();
}

void TramloAudioProcessorEditor::timerCallback()
{
    if (isDestroying)
        return;
    // Relabels the mode button only when the input crosses two channels in either direction.
    if (monoInputShown != (audioProcessor.getTotalNumInputChannels() < 2))
        updateChannelModeButton();
    showSampleRateNotice();
}

void TramloAudioProcessorEditor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // Finished user-IR loads leave their messages queued while a dialog is
    // open; closing the last dialog comes back here.
    if (! isDestroying && dialogCount == 0)
        showPendingUserIrMessages();
    // The check above runs first because closing the last dialog comes back here.
    if (isDestroying)
        return;
    showSampleRateNotice();
    if (source == &audioProcessor)
    {
        syncBypassDisplay();
        updateClipModeButton();
        updateChannelModeButton();
        repaint();
    }
    else if (source == &animator)
    {
        // When the links panel's fade-out has ended, the click-away overlay is hidden with it.
        if (! linksPanel.isVisible() && ! animator.isAnimating (&linksPanel))
            clickAwayOverlay.setVisible (false);
    }
}

void TramloAudioProcessorEditor::componentVisibilityChanged (juce::Component& component)
{
    // Only hiding events matter here.
    if (isDestroying || component.isVisible())
        return;
    if (&component == presetBrowser.getComponent())
        releaseMenuHoverLocks();
    // A list that the framework has hidden (Escape) is closed from now on, not
    // only once its box is deleted a moment later: a click on the selector
    // then opens a new one.
    if (&component == cabIrMenuBox)
        if (auto* selector = cabIrMenuSelector.getComponent())
            selector->setMenuOpen (false);
}

void TramloAudioProcessorEditor::componentBeingDeleted (juce::Component& component)
{
    if (isDestroying)
        return;
    // Each owned pointer is cleared as its component goes. A later close or restack then does not
    // touch freed memory.
    if (&component == presetBrowser.getComponent())
    {
        presetBrowser = nullptr;
        releaseMenuHoverLocks();
    }
    if (&component == stateMenu.getComponent())
        stateMenu = nullptr;
    if (&component == cabIrMenuBox)
    {
        cabIrMenuBox = nullptr;
        cabIrMenu = nullptr;
        if (auto* selector = cabIrMenuSelector.getComponent())
            selector->setMenuOpen (false);
        cabIrMenuSelector = nullptr;
    }
}

//==============================================================================
int TramloAudioProcessorEditor::activeSlot() const noexcept
{
    // 0 means slot A and 1 means slot B, the indices the processor's slot calls use.
    return audioProcessor.isStateAActive() ? 0 : 1;
}

void TramloAudioProcessorEditor::suppressDirtyTracking (int milliseconds)
{
    // Sets a quiet window of at least 1 ms from the UI clock's current time.
    // isDirtyTrackingSuppressed is true until that window passes.
    dirtySuppressedUntil.raise (Kestrix::ui::Clock::millisecondCounter(), (juce::uint32) juce::jmax (1, milliseconds));
}

bool TramloAudioProcessorEditor::isDirtyTrackingSuppressed() const
{
    return dirtySuppressedUntil.isAhead (Kestrix::ui::Clock::millisecondCounter());
}

void TramloAudioProcessorEditor::ensureSlotBaseline (int slot)
{
    if (slot < 0 || slot > 1)
        return;
    // A slot that already has a baseline only refreshes the display.
    if (slotHasBaseline[(size_t) slot].load())
    {
        updatePresetDisplay();
        return;
    }
    // A slot without an id first gets the list's default. The id is also pushed to the processor
    // before the baseline is captured.
    if (slotPresetIds[(size_t) slot].trim().isEmpty())
    {
        if (! presetListBuilt)
            refreshPresetList();
        auto id = defaultPresetIdFromList (presetList).trim();
        // Guards against an empty id coming from the list's first entry.
        if (id.isEmpty())
            id = "Factory/Default";
        slotPresetIds[(size_t) slot] = id;
        audioProcessor.setSlotPresetId (slot, id);
    }
    // The processor captures only if the slot has no baseline. Then baseline, dirty flag and
    // has-baseline are copied back into the mirror.
    audioProcessor.captureSlotBaselineIfMissing (slot);
    std::vector<float> values;
    audioProcessor.getSlotBaseline (slot, values);
    for (size_t i = 0; i < values.size() && i < (size_t) ParamIds::numTracked; ++i)
        slotBaselines[slot][i] = values[i];
    slotDirty[(size_t) slot].store (audioProcessor.isSlotDirty (slot));
    slotHasBaseline[(size_t) slot].store (audioProcessor.slotHasBaselineSet (slot));
    updatePresetDisplay();
}

void TramloAudioProcessorEditor::recaptureSlotBaseline (int slot)
{
    if (slot < 0 || slot > 1)
        return;
    // Captures whether or not a baseline exists, then mirrors the result. The display is refreshed
    // on the next poller tick.
    audioProcessor.captureSlotBaseline (slot);
    refreshSlotMirror (slot);
    presetDisplayPending.store (true);
    poller.raise();
}

void TramloAudioProcessorEditor::refreshSlotMirror (int slot)
{
    if (slot < 0 || slot > 1)
        return;
    const auto index = (size_t) slot;
    std::vector<float> values;
    audioProcessor.getSlotBaseline (slot, values);
    for (size_t i = 0; i < values.size() && i < (size_t) ParamIds::numTracked; ++i)
        slotBaselines[index][i] = values[i];
    slotDirty[index].store (audioProcessor.isSlotDirty (slot));
    slotHasBaseline[index].store (audioProcessor.slotHasBaselineSet (slot));
    const auto id = audioProcessor.getSlotPresetId (slot).trim();
    // An empty id from the processor keeps the editor's current one.
    if (id.isNotEmpty())
        slotPresetIds[index] = id;
    // Shown at once here; the next tick looks again in case a change is
    // still on its way through the listeners.
    updatePresetDisplay();
    presetDisplayPending.store (true);
    poller.raise();
}

void TramloAudioProcessorEditor::resendProcessorChange()
{
    // Replays a processor change as if it had been broadcast; unregisterDialog uses it on a later
    // message-loop turn.
    if (! isDestroying)
        changeListenerCallback (&audioProcessor);
}

void TramloAudioProcessorEditor::showPendingUserIrMessages()
{
    const auto text = audioProcessor.getUserCabLibraries().takePendingMessages();
    // With nothing queued, no dialog opens.
    if (text.isNotEmpty())
        KexDialog::showConfirmDialog (this, "User IRs", text, "OK", {}, [] (int) {});
}

void TramloAudioProcessorEditor::showSampleRateNotice()
{
    const auto refused = audioProcessor.getRefusedSampleRate();
    if (! refused.has_value())
    {
        // Once no rate is refused, the memory is cleared, so the same rate refused again later
        // gets a new notice.
        sampleRateNoticeShownFor.reset();
        return;
    }
    // NaN never equals itself, so two NaN rates are counted as the same here; otherwise a NaN rate
    // would bring a new notice every second.
    const auto sameRate = [] (double a, double b) { return a == b || (std::isnan (a) && std::isnan (b)); };
    // While a dialog is open nothing is recorded, so the notice comes on a later timer or change
    // callback.
    if (dialogCount != 0 || (sampleRateNoticeShownFor.has_value() && sameRate (*sampleRateNoticeShownFor, *refused)))
        return;
    sampleRateNoticeShownFor = refused;
    KexDialog::showConfirmDialog (this, "Sample Rate", SampleRates::notSupportedText (*refused) + ". The audio passes through unchanged.",
                                  "OK", {}, [] (int) {});
}

void TramloAudioProcessorEditor::refreshPresetList()
{
    // With no preset manager, presetListBuilt stays false and the list stays empty.
    if (presetManager == nullptr)
        return;
    presetList = buildPresetList (*presetManager);
    presetListBuilt = true;
}

void TramloAudioProcessorEditor::updatePresetDisplay()
{
    const auto slot = (size_t) activeSlot();
    auto id = slotPresetIds[slot].trim();
    // The display never shows a blank name; an empty slot id is replaced by the list's default and
    // kept.
    if (id.isEmpty())
    {
        if (! presetListBuilt)
            refreshPresetList();
        id = defaultPresetIdFromList (presetList);
        slotPresetIds[slot] = id;
    }
    juce::String folder, name;
    if (! splitPresetId (id, folder, name))
        name = id;
    if (slotDirty[slot].load())
        name << " *";
    presetDisplay.setButtonText (" " + name + " ");
}

//==============================================================================
void TramloAudioProcessorEditor::fadePanel (juce::Component& panel, bool show)
{
    if (show)
    {
        // Raised before the fade-in so the panel is not hidden under later siblings; false leaves
        // the keyboard focus where it is.
        panel.toFront (false);
        animator.fadeIn (&panel, panelFadeMs);
    }
    else
    {
        animator.fadeOut (&panel, panelFadeMs);
    }
}

void TramloAudioProcessorEditor::toggleLinksPanel()
{
    if (linksPanel.isVisible())
    {
        fadePanel (linksPanel, false);
        // If the fade-out is not running, the overlay is hidden now. Otherwise
        // changeListenerCallback hides it when the animator reports the end.
        if (! animator.isAnimating (&linksPanel))
            clickAwayOverlay.setVisible (false);
    }
    else
    {
        clickAwayOverlay.setVisible (true);
        fadePanel (linksPanel, true);
    }
    restackOverlays();
}

void TramloAudioProcessorEditor::toggleInfoPanel()
{
    // The toggle has already flipped by the time this runs, so on means the panel opens and the
    // button shows "-".
    const bool on = infoButton.getToggleState();
    infoButton.setButtonText (on ? "-" : "+");
    fadePanel (infoPanel, on);
    restackOverlays();
}

// Each toFront lifts a component above all before it. The result, bottom to top, is: bypass
// overlay, logo hitbox, info panel, open menus, click-away overlay, links panel, then the top
// dialog.
void TramloAudioProcessorEditor::restackOverlays()
{
    if (dialogCount > 0)
    {
        // Hidden at once: a hidden overlay's hide stops any fade it runs.
        bypassOverlay.setVisible (false);
        bypassOverlay.hide();
    }
    if (bypassOverlay.isVisible())
        bypassOverlay.toFront (false);
    logoHitbox.toFront (false);
    if (infoPanel.isVisible())
        infoPanel.toFront (false);
    for (auto* box : { presetBrowser.getComponent(), stateMenu.getComponent(), cabIrMenu.getComponent() })
        if (box != nullptr && box->isShowing())
            box->toFront (true);
    if (clickAwayOverlay.isVisible())
        clickAwayOverlay.toFront (false);
    if (linksPanel.isVisible())
    {
        linksPanel.toFront (false);
        // The click-away overlay sits just below the links panel, so clicks on the panel reach it
        // and clicks elsewhere close it.
        if (clickAwayOverlay.isVisible())
            clickAwayOverlay.toBehind (&linksPanel);
    }
    if (dialogCount > 0)
        raiseTopDialog();
}

void TramloAudioProcessorEditor::syncBypassDisplay()
{
    const bool target = bypassTarget.load();
    bypassShown = target;
    // No notification is sent, so no button listener runs and nothing is written back to the
    // parameter.
    bypassButton.setToggleState (target, juce::dontSendNotification);
    if (dialogCount == 0 && target)
        bypassOverlay.show (overlayOpacity);
    else
        bypassOverlay.hide();
    restackOverlays();
}

//==============================================================================
void TramloAudioProcessorEditor::updateClipModeButton()
{
    // Index 0, 1 and 2 show OFF, SAFE and AGGRO. Only OFF uses the normal colours; the others use
    // the active fill.
    const int index = getChoiceParameterIndex (audioProcessor.apvts, ParamIds::clipMode);
    static const char* const texts[] { "OFF", "SAFE", "AGGRO" };
    clipModeButton.setButtonText (texts[index]);
    applyColours (clipModeButton, index == 0 ? normalColours : activeColours);
    clipModeButton.getProperties().remove ("hoverTextARGB");
}

void TramloAudioProcessorEditor::updateChannelModeButton()
{
    const bool sum = isOn (audioProcessor.apvts.getParameter (ParamIds::monoStereoMode));
    // A mono input disables the button and shows MONO whatever the parameter holds. monoInputShown
    // lets timerCallback notice when this changes.
    const bool mono = audioProcessor.getTotalNumInputChannels() < 2;
    monoInputShown = mono;
    channelModeButton.setEnabled (! mono);
    // Full alpha is kept, so the dim look comes from monoInputColours alone.
    channelModeButton.setAlpha (1.0f);
    channelModeButton.setButtonText (mono ? "MONO" : (sum ? "SUM" : "DUAL"));
    applyColours (channelModeButton, mono ? monoInputColours : (sum ? activeColours : normalColours));
}

void TramloAudioProcessorEditor::updateShortcutsButton()
{
    const bool on = (audioProcessor.getUiShortcutState() & kexUiShortcuts::enabledBit) != 0;
    shortcutsButton.setToggleState (on, juce::dontSendNotification);
    applyColours (shortcutsButton, on ? shortcutsOnColours : shortcutsOffColours);
}

void TramloAudioProcessorEditor::flashButton (juce::Button& button, float peak)
{
    flashButton (button, peak, 1);
}

void TramloAudioProcessorEditor::flashButton (juce::Button& button, float peak, int flashes)
{
    // A single flash component is shared by all buttons. It is moved to the button's parent, given
    // the button's shape and bounds, and put on top, so a new flash takes it from any earlier
    // button.
    clickFlash.colour = 0xFFFFFFFF;
    if (auto* bar = dynamic_cast<BarButton*> (&button))
    {
        clickFlash.cornerRadius = bar->cornerRadius;
        clickFlash.roundedCorners = bar->getRoundedCorners();
    }
    else
    {
        clickFlash.cornerRadius = 12.0f;
        clickFlash.setRoundedCorners (true, true, true, true);
    }
    if (auto* parent = button.getParentComponent())
    {
        if (auto* previous = clickFlash.getParentComponent())
            previous->removeChildComponent (&clickFlash);
        parent->addAndMakeVisible (clickFlash);
        clickFlash.setBounds (button.getBounds());
        clickFlash.toFront (false);
        clickFlash.setInterceptsMouseClicks (false, false);
    }
    clickFlash.flash (peak, 60, 260, flashes);
    // Keeps an open dialog above the flash.
    if (dialogCount > 0)
        raiseTopDialog();
}

void TramloAudioProcessorEditor::flashSlotButton (int slot)
{
    // A slot above 1 means the inactive slot: B when A is active, otherwise A.
    if (slot > 1)
        slot = audioProcessor.isStateAActive() ? 1 : 0;
    flashButton (slot == 0 ? slotAButton : slotBButton, 0.4f, 2);
}

void TramloAudioProcessorEditor::copyActiveSlot()
{
    copySlotToOther (activeSlot());
}

bool TramloAudioProcessorEditor::copySlotToOther (int slot)
{
    // The slot is clamped, so -1 copies A to B and 5 copies B to A.
    const int from = juce::jlimit (0, 1, slot), to = 1 - from;
    // On failure the mirror, display and flash are left untouched.
    if (! audioProcessor.copySlot (from, to))
        return false;
    refreshSlotMirror (to);
    flashSlotButton (to);
    return true;
}

//==============================================================================
void TramloAudioProcessorEditor::alignCabs (int a, int b, bool rando)
{
    if (cabView == nullptr)
        return;
    if (! rando)
        cabView->clearPendingDelayText();
    auto& libraries = audioProcessor.getUserCabLibraries();
    // The align call is passed as a function, so planAlignDisplay decides whether it runs, using
    // whether each cab's user library reports progress at or above 0. The result says which
    // selector shows which message.
    lastAlignDisplay = planAlignDisplay (rando, libraries.getProgress (1) >= 0.0f, libraries.getProgress (2) >= 0.0f,
                                         [this, a, b] { return audioProcessor.alignCabs (a, b); });
    const auto& shown = lastAlignDisplay;
    for (int cab = 1; cab <= 2; ++cab)
        if (shown.loading[cab - 1])
            cabView->getSelector (cab).flashMessage ("LOADING");
    // A selector number of 0 means no selector gets that message.
    if (shown.noIrSelector != 0)
        cabView->getSelector (shown.noIrSelector).flashMessage ("NO IR");
    if (shown.maxSelector != 0)
        cabView->getSelector (shown.maxSelector).flashMessage ("MAX 2 ms");
    if (shown.delayTextCab != 0)
        cabView->getDelayReadout (shown.delayTextCab).showTemporaryText (shown.delayText);
    if (shown.showResult)
        cabView->showAlignResult (shown.resultDelayMs[0], shown.resultDelayMs[1]);
}

//==============================================================================
void TramloAudioProcessorEditor::dropDeadDialogs()
{
    // Removes entries whose host has already been deleted, since SafePointers compare equal to
    // null once their component is gone.
    dialogStack.erase (std::remove_if (dialogStack.begin(), dialogStack.end(), [] (const auto& host) { return host == nullptr; }),
                       dialogStack.end());
}

void TramloAudioProcessorEditor::raiseTopDialog()
{
    if (auto* top = topDialog.getComponent())
    {
        // The top dialog is stretched over the whole editor and raised, so it covers everything
        // behind it.
        top->setBounds (getLocalBounds());
        top->toFront (false);
        focusTopDialog();
    }
}

void TramloAudioProcessorEditor::focusTopDialog()
{
    auto* top = topDialog.getComponent();
    if (top == nullptr || ! top->isShowing())
        return;
    // Focus already inside the dialog (its name field, say) stays there.
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if (focused != nullptr && (focused == top || top->isParentOf (focused)))
        return;
    auto* target = dialogFocus.getComponent();
    if (target == nullptr || ! top->isParentOf (target) || ! target->isShowing())
        target = findTextField (*top);
    if (target != nullptr)
        target->grabKeyboardFocus();
    else
        top->grabKeyboardFocus();
}

void TramloAudioProcessorEditor::registerDialog (juce::Component* host)
{
    // Dead entries are dropped first, so dialogCount counts only live hosts.
    dropDeadDialogs();
    dialogStack.emplace_back (host);
    topDialog = host;
    dialogCount = (int) dialogStack.size();
    raiseTopDialog();
    // Hides the bypass overlay now that dialogCount is above zero.
    syncBypassDisplay();
}

void TramloAudioProcessorEditor::unregisterDialog (juce::Component* host)
{
    dropDeadDialogs();
    // Removes the host wherever it sits in the stack, not only at the top. The newest host left
    // becomes the top.
    dialogStack.erase (std::remove_if (dialogStack.begin(), dialogStack.end(),
                                       [host] (const auto& entry) { return entry.getComponent() == host; }),
                       dialogStack.end());
    topDialog = dialogStack.empty() ? nullptr : dialogStack.back().getComponent();
    dialogCount = (int) dialogStack.size();
    raiseTopDialog();
    // Replays a processor change on a later message-loop turn. Once the last dialog is gone, that
    // shows queued user-IR messages and any sample-rate notice.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<TramloAudioProcessorEditor> (this)]
    {
        if (safe != nullptr)
            safe->resendProcessorChange();
    });
    if (! isDestroying)
        syncBypassDisplay();
}
