/*
 * Builds and runs the editor's cabinet area: the constructor creates the two cab selectors, knobs,
 * sliders and buttons, binds each to its parameter through attachments and automation tags, and
 * listens to five parameters. parameterChanged only raises one of two atomic flags. The 16 ms
 * timer reads and clears those flags, eases the EQ and UNMUD levers and LEDs toward their states,
 * feeds the UNMUD meter and, in tickStatus, refreshes the selectors, read-outs and click flashes.
 * resized places everything at fixed design coordinates. paint draws the cached panel image and
 * the wordmark, and paintOverChildren draws the levers and LEDs above the child controls.
 */
#include "CabView.h"

#include "EqCard.h"
#include "HoverFadeRegistry.h"
#include "PanelArt.h"
#include "Rando.h"
#include "content/UserCabLibraries.h"
#include "content/FactoryCabs.h"
#include "engine/MillisecondCounter.h"
#include "engine/PluginProcessor.h"
#include "uikit/AaxAutomation.h"
#include "uikit/ThemeFonts.h"
#include "uikit/UiClock.h"
#include "uikit/UiPalette.h"

#include <algorithm>
#include <cmath>

namespace tlo
{
namespace
{
// The UNMUD lever sits at the mirror of the EQ lever about the axis; resized uses this offset on
// both sides.
constexpr float panelAxis = panel::axisX;
constexpr float leverOffset = panel::axisX - panel::eqLeverX;

// The 76 px squares around the two LEDs that their changes repaint.
const juce::Rectangle<int> eqLedArea { 109, 166, 76, 76 };
const juce::Rectangle<int> unmudLedArea { 803, 166, 76, 76 };

// A missing parameter reads as off; above 0.5 counts as on, so a 0/1 boolean value works.
bool rawOn (const std::atomic<float>* value) noexcept
{
    return value != nullptr && value->load() > 0.5f;
}
} // namespace

CabView::CabView (TramloAudioProcessor& p)
    : processor (p),
      store (p.apvts),
      cab1Phase (p.apvts, ParamIds::cab1PhaseFlip),
      cab2Phase (p.apvts, ParamIds::cab2PhaseFlip),
      cab1OnButton (p.apvts, ParamIds::cab1On),
      cab2OnButton (p.apvts, ParamIds::cab2On)
{
    // The view's look-and-feel is reset in the destructor before the member look-and-feel is
    // destroyed.
    setLookAndFeel (&viewLookAndFeel);
    setOpaque (false);

    // Both selectors use the default factory table; each writes to its own index parameter.
    selector1 = std::make_unique<CabSelector> (processor, ParamIds::cab1Index);
    selector2 = std::make_unique<CabSelector> (processor, ParamIds::cab2Index);
    addAndMakeVisible (*selector1);
    addAndMakeVisible (*selector2);
    // The casts give the initializer list one element type, so the four different button classes
    // can share the loop.
    for (juce::Button* b : { (juce::Button*) &cab1OnButton, (juce::Button*) &cab2OnButton, (juce::Button*) &cab1Phase,
                             (juce::Button*) &cab2Phase })
        setupPanelButton (*b);

    // The ON buttons take slots 2 and 3; the phase buttons fill slots 0 and 1 further down.
    buttonAttachments[2] = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (store, ParamIds::cab1On, cab1OnButton);
    tagForAutomation (cab1OnButton, ParamIds::cab1On);
    buttonAttachments[3] = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (store, ParamIds::cab2On, cab2OnButton);
    tagForAutomation (cab2OnButton, ParamIds::cab2On);

    setupKnob (cab1Vol, knobLabels[0], "VOL");
    setupKnob (cab1Delay, knobLabels[1], "DELAY");
    setupKnob (cab2Vol, knobLabels[2], "VOL");
    setupKnob (cab2Delay, knobLabels[3], "DELAY");
    // The VOL knobs keep the slider's own distances.
    cab1Delay.setDragDistances (2200, 17600);
    cab2Delay.setDragDistances (2200, 17600);

    // The order here matches knobLabels and knobReadouts: cab 1 VOL, cab 1 DELAY, cab 2 VOL, cab 2
    // DELAY.
    const std::array<std::pair<InteractiveSlider*, const char*>, 4> knobs { { { &cab1Vol, ParamIds::cab1Vol },
                                                                            { &cab1Delay, ParamIds::cab1Delay },
                                                                            { &cab2Vol, ParamIds::cab2Vol },
                                                                            { &cab2Delay, ParamIds::cab2Delay } } };
    for (size_t i = 0; i < knobs.size(); ++i)
    {
        const juce::String id (knobs[i].second);
        const bool isVol = knobs[i].first == &cab1Vol || knobs[i].first == &cab2Vol;
        // Each lambda captures its own parameter id by value, so every read-out formats only its
        // knob's parameter.
        auto format = isVol ? std::function<juce::String()> ([this, id] { return formatVolReadout (store, id); })
                            : std::function<juce::String()> ([this, id] { return formatDelayReadout (store, id); });
        // The label's caption, just set by setupKnob, is handed over as the readout's own text for
        // that label.
        knobReadouts[i] = std::make_unique<ValueReadout> (*knobs[i].first, knobLabels[i], std::move (format), true,
                                                          knobLabels[i].getText(), 2.5, 0.25);
    }

    // Tracking is installed after the readouts, and it keeps any drag callbacks already set
    // because installDragTracking chains them.
    for (auto* knob : { &cab1Vol, &cab1Delay, &cab2Vol, &cab2Delay })
        installDragTracking (*knob);

    setupLinearSlider (blendSlider);
    setupLinearSlider (roomSlider);
    blendSlider.getProperties().set ("kexHideProgressFill", true);

    roomLabel.setJustificationType (juce::Justification::centred);
    roomLabel.setFont (ThemeFonts::medium (18.0f));
    roomLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    addAndMakeVisible (roomLabel);
    roomReadout = std::make_unique<ValueReadout> (roomSlider, roomLabel, [this] { return formatRoomReadout(); }, true,
                                                  "ROOM", 2.5, 0.25);

    registerHoverFade (blendSlider, false);
    registerHoverFade (roomSlider, false);
    installDragTracking (blendSlider);
    installDragTracking (roomSlider);

    blendLabel.setJustificationType (juce::Justification::centred);
    blendLabel.setFont (ThemeFonts::medium (18.0f));
    blendLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    blendLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (blendLabel);
    // The blend text follows every value change; the direct call below fills it before the first
    // change.
    blendSlider.onValueChange = [this] { updateBlendReadout(); };
    updateBlendReadout();

    // Same order as sliderAttachments; entries 0 to 3 repeat the knob table above.
    const std::array<std::pair<juce::Slider*, const char*>, 6> sliders { { { &cab1Vol, ParamIds::cab1Vol },
                                                                           { &cab1Delay, ParamIds::cab1Delay },
                                                                           { &cab2Vol, ParamIds::cab2Vol },
                                                                           { &cab2Delay, ParamIds::cab2Delay },
                                                                           { &blendSlider, ParamIds::cabBlend },
                                                                           { &roomSlider, ParamIds::shortRoomMix } } };
    for (size_t i = 0; i < sliders.size(); ++i)
    {
        sliderAttachments[i] = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (store, sliders[i].second, *sliders[i].first);
        tagForAutomation (*sliders[i].first, sliders[i].second);
    }
    buttonAttachments[0] = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (store, ParamIds::cab1PhaseFlip, cab1Phase);
    tagForAutomation (cab1Phase, ParamIds::cab1PhaseFlip);
    buttonAttachments[1] = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (store, ParamIds::cab2PhaseFlip, cab2Phase);
    tagForAutomation (cab2Phase, ParamIds::cab2PhaseFlip);

    // These are cached raw pointers to live parameter values; a null pointer means the parameter
    // does not exist, and rawOn and applyBlendRule treat that as off or as a 0.5 blend.
    cab1OnValue = store.getRawParameterValue (ParamIds::cab1On);
    cab2OnValue = store.getRawParameterValue (ParamIds::cab2On);
    unmudOnValue = store.getRawParameterValue (ParamIds::unmudOn);
    blendValue = store.getRawParameterValue (ParamIds::cabBlend);
    // Sets the blend slider's state from the current ON values before the first timer tick.
    applyBlendRule();

    eqCard = std::make_unique<EqCard> (processor, noDrawLookAndFeel);
    addAndMakeVisible (*eqCard);
    eqCard->applyCaptionColours();

    // Both switches are invisible hit areas over the painted levers: no text, a look-and-feel that
    // draws nothing, and a click flips their own toggle state.
    for (auto* sw : { &eqSwitch, &unmudSwitch })
    {
        addAndMakeVisible (*sw);
        sw->setClickingTogglesState (true);
        sw->setButtonText ({});
        sw->setLookAndFeel (&noDrawLookAndFeel);
        sw->setWantsKeyboardFocus (false);
    }
    tagForAutomation (eqSwitch, ParamIds::cabEqBypass);
    // The EQ switch has no attachment because the parameter is a bypass: on means the EQ is off.
    // handleEqSwitchClick writes the inverted value itself. The cast yields null for a non-bool
    // parameter, and isEqActive then reports false.
    eqBypassParameter = dynamic_cast<juce::AudioParameterBool*> (store.getParameter (ParamIds::cabEqBypass));
    eqSwitch.setToggleState (isEqActive(), juce::dontSendNotification);

    unmudAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (store, ParamIds::unmudOn, unmudSwitch);
    tagForAutomation (unmudSwitch, ParamIds::unmudOn);

    randoButton.setTooltip ("Picks two random cabs, then aligns them.");
    randoButton.onClick = [this]
    {
        randoButton.flashClick();
        randomizeCabs();
    };
    alignButton.setTooltip ("Lines cab 2 up with cab 1: sets the DELAY knobs and cab 2's PH for the fullest blend.");
    alignButton.onClick = [this]
    {
        alignButton.flashClick();
        // onAlign is set by the editor and may still be empty.
        if (onAlign)
            onAlign();
    };
    for (auto* b : { &randoButton, &alignButton })
    {
        b->setWantsKeyboardFocus (false);
        registerHoverFade (*b, false);
        addAndMakeVisible (*b);
    }

    eqSwitch.onClick = [this] { handleEqSwitchClick(); };
    syncEqButton();
    // Repaints beyond the switch's bounds, because the lever draws outside the button.
    repaint (switchRepaintArea (eqSwitch));

    syncEqCardState();
    // Snapping puts the levers and LEDs at their current states, so the first paint does not
    // animate from 0.
    animateSwitches (0.0f, true);

    wordmark = ThemeResources::createWordmarkDrawable();

    // A listener is added only for ids that exist; the destructor removes all five.
    for (auto* id : { ParamIds::cabEqBypass, ParamIds::unmudOn, ParamIds::cab1On, ParamIds::cab2On, ParamIds::cabBlend })
        if (store.getParameter (id) != nullptr)
            store.addParameterListener (id, this);

    // Seeding the clock keeps the first timer tick's dt near 16 ms instead of the full counter
    // value.
    lastTickTime = Kestrix::ui::Clock::millisecondCounter();
    startTimer (16);
}

CabView::~CabView()
{
    // The timer stops first, so no tick runs on a view that is half torn down.
    stopTimer();
    for (auto* id : { ParamIds::cabEqBypass, ParamIds::unmudOn, ParamIds::cab1On, ParamIds::cab2On, ParamIds::cabBlend })
        store.removeParameterListener (id, this);

    // The callbacks are cleared so that a late call cannot reach this view while it is being
    // destroyed.
    eqSwitch.onClick = nullptr;
    randoButton.onClick = nullptr;
    alignButton.onClick = nullptr;
    onRandomized = nullptr;
    onAlign = nullptr;
    selectorClickHandler = nullptr;
    selector1->onSelectorClicked = nullptr;
    selector2->onSelectorClicked = nullptr;

    removeHoverFadesUnder (*this);

    // Each component drops its pointer to a member look-and-feel before the members are destroyed;
    // JUCE asserts if a look-and-feel is deleted while still in use.
    for (auto* c : std::initializer_list<juce::Component*> { &cab1Vol, &cab1Delay, &cab2Vol, &cab2Delay, &blendSlider,
                                                              &roomSlider, &eqSwitch, &unmudSwitch, this })
        c->setLookAndFeel (nullptr);
}

void CabView::tagForAutomation (juce::Component& component, const juce::String& id)
{
    kexAaxAutomation::tagAutomationParameter (component, store, id);
}

void CabView::setupPanelButton (juce::Button& button)
{
    button.setWantsKeyboardFocus (false);
    addAndMakeVisible (button);
}

void CabView::setupKnob (InteractiveSlider& knob, juce::Label& label, const juce::String& caption)
{
    knob.setLookAndFeel (&knobLookAndFeel);
    knob.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    knob.setWantsKeyboardFocus (false);
    addAndMakeVisible (knob);
    registerHoverFade (knob, false);

    label.setText (caption, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centred);
    label.setFont (ThemeFonts::medium (18.0f));
    label.setColour (juce::Label::textColourId, juce::Colours::white);
    addAndMakeVisible (label);
}

void CabView::setupLinearSlider (InteractiveSlider& slider)
{
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    // A press does not move the thumb; a drag moves the value relative to it.
    slider.setSliderSnapsToMousePosition (false);
    slider.setLookAndFeel (&sliderLookAndFeel);
    slider.setDragDistances (425, 3400);
    slider.setWantsKeyboardFocus (false);
    addAndMakeVisible (slider);
}

// The wrappers capture the slider by reference; this is valid because a slider's callbacks never
// outlive the slider.
void CabView::installDragTracking (juce::Slider& slider)
{
    // A dragged control stays lit even when the pointer leaves it.
    auto previousStart = slider.onDragStart;
    auto previousEnd = slider.onDragEnd;
    // Start runs the earlier handler first and then lights the control; end unlights it first and
    // then runs the earlier handler.
    slider.onDragStart = [&slider, previousStart]
    {
        if (previousStart)
            previousStart();
        setHoverDragging (slider, true);
    };
    slider.onDragEnd = [&slider, previousEnd]
    {
        setHoverDragging (slider, false);
        if (previousEnd)
            previousEnd();
    };
}

// Keeps a copy so hasSelectorClickHandler can report it, and gives the same handler to both
// selectors.
void CabView::setSelectorClickHandler (std::function<void (CabSelector&)> handler)
{
    selectorClickHandler = std::move (handler);
    for (auto* selector : { selector1.get(), selector2.get() })
        if (selector != nullptr)
            selector->onSelectorClicked = selectorClickHandler;
}

//==============================================================================
bool CabView::isEqActive() const noexcept
{
    // The value is the normalised 0..1 one, read through the base class; a bypass below 0.5 means
    // the EQ is active.
    return eqBypassParameter != nullptr && static_cast<const juce::RangedAudioParameter*> (eqBypassParameter)->getValue() < 0.5f;
}

bool CabView::isUnmudOn() const noexcept
{
    return rawOn (unmudOnValue);
}

void CabView::handleEqSwitchClick()
{
    // By the time onClick runs, the toggle state has already flipped, so it is the new wish: on
    // writes bypass 0 and off writes bypass 1.
    const bool on = eqSwitch.getToggleState();
    if (eqBypassParameter != nullptr)
    {
        // The begin and end gesture calls mark the write as one user change for the host.
        eqBypassParameter->beginChangeGesture();
        eqBypassParameter->setValueNotifyingHost (on ? 0.0f : 1.0f);
        eqBypassParameter->endChangeGesture();
    }
    // Re-reads the parameter; without a bypass parameter the switch falls back to off.
    syncEqButton();
    syncEqCardState();
    repaint (switchRepaintArea (eqSwitch));
    eqCard->repaint();
}

void CabView::syncEqButton()
{
    // Sets the state only when it differs, so an unchanged tick does not touch the button.
    if (eqSwitch.getToggleState() != isEqActive())
        eqSwitch.setToggleState (isEqActive(), juce::dontSendNotification);
}

void CabView::syncEqControls()
{
    syncEqButton();
    repaint (switchRepaintArea (eqSwitch));
}

void CabView::syncEqCardState()
{
    eqCard->setEqActive (isEqActive());
    eqCard->setUnmudActive (isUnmudOn());
    eqCard->repaint();
}

void CabView::applyBlendRule()
{
    // Without a blend parameter the rule gets a middle position of 0.5.
    tlo::applyBlendRule (blendSlider, rawOn (cab1OnValue), rawOn (cab2OnValue), blendValue != nullptr ? (double) blendValue->load() : 0.5);
}

void CabView::updateBlendReadout()
{
    tlo::updateBlendReadout (blendSlider, blendLabel, rawOn (cab1OnValue), rawOn (cab2OnValue));
}

juce::String CabView::formatVolReadout (const juce::AudioProcessorValueTreeState& s, const juce::String& id)
{
    // One decimal, e.g. -3.25 gives "-3.3dB" or "-3.2dB" depending on rounding; the delay below
    // uses three, e.g. "0.125ms".
    if (auto* value = s.getRawParameterValue (id))
        return juce::String (value->load(), 1) + "dB";
    return {};
}

juce::String CabView::formatDelayReadout (const juce::AudioProcessorValueTreeState& s, const juce::String& id)
{
    if (auto* value = s.getRawParameterValue (id))
        return juce::String (value->load(), 3) + "ms";
    return {};
}

juce::String CabView::formatRoomReadout() const
{
    // The value is clamped to 0..1 and then rounded to a whole percent: 0.456 becomes 45.6 and
    // then "46%".
    const auto v = juce::jlimit (0.0, 1.0, roomSlider.getValue()) * 100.0;
    return juce::String ((int) std::nearbyint (v)) + "%";
}

void CabView::randomizeCabs()
{
    // Drops any waiting alignment text first, so an old ALIGN result never shows after new picks.
    clearPendingDelayText();
    if (selector1 == nullptr || selector2 == nullptr)
        return;

    // Each slot is passed as its count and current 1-based cab; an empty result means no picks,
    // and nothing changes.
    const auto picks = planRando (processor.getUserCabLibraries(), { selector1->getNumCabs(), selector1->getSelectedCab() },
                                  { selector2->getNumCabs(), selector2->getSelectedCab() }, randoGenerator());
    if (! picks.has_value())
        return;

    // Both selections are written before either selector starts its click flash.
    if (picks->cab1)
        selector1->selectCab (*picks->cab1);
    if (picks->cab2)
        selector2->selectCab (*picks->cab2);
    if (picks->cab1)
        selector1->markInteraction();
    if (picks->cab2)
        selector2->markInteraction();

    if (onRandomized)
        onRandomized (0, 0);
}

void CabView::showAlignResult (float cab1DelayMs, float cab2DelayMs)
{
    tlo::showAlignResult (&getDelayReadout (1), &getDelayReadout (2), cab1DelayMs, cab2DelayMs, pendingDelay);
}

//==============================================================================
void CabView::parameterChanged (const juce::String& parameterID, float)
{
    // Runs on whichever thread changed the parameter, so it only sets flags. Any id other than the
    // two EQ ones (cab 1 ON, cab 2 ON, blend) means the blend rule must be checked.
    if (parameterID == ParamIds::cabEqBypass || parameterID == ParamIds::unmudOn)
        eqChanged.store (true);
    else
        blendChanged.store (true);
}

void CabView::timerCallback()
{
    const auto now = Kestrix::ui::Clock::millisecondCounter();
    // Elapsed time is capped at 100 ms and turned into seconds: after a 500 ms stall dt is 0.1, so
    // animations do not jump.
    const auto dt = (float) std::min (Kestrix::rt::millisecondsSince (lastTickTime, now), (juce::uint32) 100) * 0.001f;
    lastTickTime = now;

    tickHoverFades (dt, *this);
    animateSwitches (dt, false);
    updateUnmudMeter();

    // exchange reads and clears the flag in one step; a change that arrives during the handling
    // sets the flag again for the next tick.
    if (eqChanged.exchange (false))
    {
        syncEqControls();
        syncEqCardState();
        repaint (eqSwitch.getBounds());
        repaint (unmudSwitch.getBounds());
    }
    if (blendChanged.exchange (false))
        applyBlendRule();

    tickStatus (now);
}

void CabView::updateUnmudMeter()
{
    // The meter value is pushed only when the shown figure changes, which avoids a repaint on
    // every tick.
    const float display = meter.update (processor.getUnmudMeterSequence(), processor.getUnmudReductionDb());
    if (display != eqCard->getUnmudReduction())
        eqCard->setUnmudReduction (display);
}

void CabView::tickStatus (juce::uint32 now)
{
    // Runs on every tick; the selectors keep what they last showed, so an unchanged refresh is
    // cheap.
    selector1->refresh();
    selector2->refresh();
    for (auto& readout : knobReadouts)
        readout->tick (now);

    // An alignment result waits while the user works on either DELAY knob.
    servePendingDelayText (&getDelayReadout (1), &getDelayReadout (2), pendingDelay);

    roomReadout->tick (now);
    eqCard->tick (now);
    selector1->tickFlash (now);
    selector2->tickFlash (now);

    // Bit 1 is slot 1 and bit 2 is slot 2; taking the flags clears them, so each request flashes
    // once.
    const int noIrFlags = processor.takeNoIrFlashFlags();
    if ((noIrFlags & 1) != 0)
        selector1->flashMessage ("NO IR");
    if ((noIrFlags & 2) != 0)
        selector2->flashMessage ("NO IR");

    // True only for a recorded time less than ms ago; repaints continue just long enough for the
    // click flashes (340 and 350 ms) to fade out.
    auto within = [now] (std::optional<juce::uint32> t, juce::uint32 ms)
    { return t.has_value() && Kestrix::rt::millisecondsSince (*t, now) < ms; };
    for (auto* button : { &randoButton, &alignButton })
        if (within (button->getLastClickTime(), 340))
            button->repaint();
    for (auto* selector : { selector1.get(), selector2.get() })
        if (within (selector->getLastInteraction(), 350))
            selector->repaint();
}

void CabView::animateSwitches (float dt, bool snap)
{
    // A lever covers its full travel in 0.08 s: at dt 0.016 it moves 0.2 per tick, so five ticks.
    // An LED moves 4·dt, 0.064 per tick, about 0.25 s in all.
    const float leverStep = snap ? 1.0f : juce::jlimit (0.0f, 1.0f, dt / 0.08f);
    const float ledStep = snap ? 1.0f : juce::jlimit (0.0f, 1.0f, 4.0f * dt);
    const float eqTarget = isEqActive() ? 1.0f : 0.0f;
    const float unmudTarget = isUnmudOn() ? 1.0f : 0.0f;

    const auto move = [this] (float& value, float target, float step, juce::Rectangle<int> area)
    {
        const auto before = value;
        value = approachLinearly (value, target, step);
        // A repaint happens only on a real move, so idle ticks repaint nothing.
        if (std::abs (value - before) > 0.0001f)
            repaint (area);
    };
    // A lever draws beyond its switch button (the ball's top, the "off" shadow).
    const auto leverArea = [] (const juce::Component& sw, float x)
    { return sw.getBounds().getUnion (toggleLeverArea (x, panel::leverY).getSmallestIntegerContainer()); };
    move (eqLever, eqTarget, leverStep, leverArea (eqSwitch, panel::eqLeverX));
    move (unmudLever, unmudTarget, leverStep, leverArea (unmudSwitch, panel::unmudLeverX));
    move (eqLed, eqTarget, ledStep, eqLedArea);
    move (unmudLed, unmudTarget, ledStep, unmudLedArea);
}

//==============================================================================
void CabView::resized()
{
    // Dropping the image makes the next paint render it again at the new size.
    cabPanelImage = {};

    selector1->setBounds (44, 24, 384, 40);
    // Selector 2's right edge sits at 944, the right edge of the EQ card (44 + 900).
    selector2->setBounds (944 - 384, 24, 384, 40);
    // RANDO sits 17 px right of selector 1, and ALIGN sits 17 px left of selector 2.
    randoButton.setBounds (selector1->getRight() + 17, 24, 40, 40);
    alignButton.setBounds (selector2->getX() - 40 - 17, 24, 40, 40);

    layoutCabColumn (*selector1, cab1Vol, cab1OnButton, cab1Phase, cab1Delay, knobLabels[0], knobLabels[1]);
    layoutCabColumn (*selector2, cab2Vol, cab2OnButton, cab2Phase, cab2Delay, knobLabels[2], knobLabels[3]);

    const int axis = (int) panelAxis;
    blendSlider.setBounds (axis - 102, 95, 204, 34);
    blendLabel.setBounds (axis - 96, 123, 192, 24);
    // The ROOM slider and its label sit just below the blend label, so they move with it.
    roomSlider.setBounds (axis - 102, blendLabel.getBottom() + 16 - 6, 204, 34);
    roomLabel.setBounds (axis - 96, blendLabel.getBottom() + 16 + 22, 192, 24);

    // The switches span lever and LED; the half-pixel edges round to even.
    const float eqLeverX = panelAxis - leverOffset, unmudLeverX = panelAxis + leverOffset;
    // eqLeverX equals panel::eqLeverX; unmudLeverX is its mirror about the axis.
    const int eqLeft = (int) eqLeverX - 20;
    const int eqRight = (int) std::nearbyint (eqLeverX + 38.0f + 21.5f + 36.0f);
    eqSwitch.setBounds (eqLeft, 184, eqRight - eqLeft, 40);
    const int unmudLeft = (int) std::nearbyint (unmudLeverX - 38.0f - 21.5f - 80.0f);
    const int unmudRight = (int) unmudLeverX + 20;
    unmudSwitch.setBounds (unmudLeft, 184, unmudRight - unmudLeft, 40);

    // The card fills the design rectangle, whose centre x is the panel axis.
    eqCard->setBounds (cabPanelDesignArea.toNearestInt());
}

void CabView::layoutCabColumn (const juce::Component& selector, juce::Slider& vol, juce::Button& on, juce::Button& phase,
                               juce::Slider& delay, juce::Label& volLabel, juce::Label& delayLabel)
{
    // The column is 256 px wide, centred under the selector: VOL 64, ON 40, PH 40 and DELAY 64,
    // with 16 px gaps (0, 80, 136, 192).
    const int x0 = selector.getBounds().getCentreX() - 128;
    vol.setBounds (x0, 80, 64, 64);
    on.setBounds (x0 + 80, 92, 40, 40);
    phase.setBounds (x0 + 136, 92, 40, 40);
    delay.setBounds (x0 + 192, 80, 64, 64);
    // Each 96 px caption is centred under its knob, directly below the knob's bottom edge.
    for (auto [knob, label] : { std::pair<juce::Slider*, juce::Label*> { &vol, &volLabel }, { &delay, &delayLabel } })
        label->setBounds (knob->getX() + knob->getWidth() / 2 - 48, knob->getBottom(), 96, 16);
}

//==============================================================================
void CabView::renderPanelImage()
{
    renderCabPanelImage (cabPanelImage, (float) getWidth(), (float) getHeight());
}

void CabView::paint (juce::Graphics& g)
{
    // The image is rendered again only when it is stale for the current width; otherwise the
    // cached copy is scaled to fit.
    if (cabPanelImageIsStale (cabPanelImage, (float) getWidth()))
        renderPanelImage();

    if (cabPanelImage.isValid())
    {
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (cabPanelImage, getLocalBounds().toFloat());
    }

    if (wordmark != nullptr)
        wordmark->drawWithin (g, { 623.71f, 184.25f, 112.79f, 31.16f }, juce::RectanglePlacement::centred, 1.0f);
}

void CabView::paintOverChildren (juce::Graphics& g)
{
    // The levers and LEDs are drawn over the children, so the invisible switches above them never
    // cover them.
    drawToggleLever (g, panel::eqLeverX, panel::leverY, eqLever);
    drawToggleLever (g, panel::unmudLeverX, panel::leverY, unmudLever);

    // The LED level (0..1) and the current state give the brightness and glow used with each LED's
    // dark and lit colours.
    const auto eqLook = ledLookFor (eqLed, isEqActive());
    drawLed (g, panel::eqLedX, panel::leverY, juce::Colour (0xFF123D14), juce::Colour (0xFF4FD24F), eqLook.brightness, eqLook.glow);
    const auto unmudLook = ledLookFor (unmudLed, isUnmudOn());
    drawLed (g, panel::unmudLedX, panel::leverY, juce::Colour (0xFF3B090E), juce::Colour (0xFFBE1E2E), unmudLook.brightness, unmudLook.glow);
}
} // namespace tlo
