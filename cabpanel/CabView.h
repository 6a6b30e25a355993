// The cabinet area of the editor: everything below the top bar. Two cab
// columns (selector, VOL, ON, PH, DELAY), the blend and ROOM sliders, RANDO
// and ALIGN, the invisible switches over the painted EQ and UNMUD levers and
// the EQ card. Every control is bound to its parameter; the view's 16 ms timer
// turns parameter changes made elsewhere into screen changes.
//
// All coordinates are pixels of the view at the design size (992 x 576); the
// layout is fixed and does not depend on the view's size.
#pragma once

#include "CabButtons.h"
#include "CabPanelLookAndFeels.h"
#include "CabSelector.h"
#include "InteractiveSlider.h"
#include "ValueReadout.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

class TramloAudioProcessor;

namespace tlo
{
// The rectangle of the EQ card; its centre x, 494, is the panel's axis.
inline const juce::Rectangle<float> cabPanelDesignArea { 44.0f, 236.0f, 900.0f, 308.0f };

class CabView : public juce::Component,
                public juce::Timer,
                public juce::AudioProcessorValueTreeState::Listener
{
public:
    using NoDrawLookAndFeel = tlo::NoDrawLookAndFeel;
    using MasterKnobLookAndFeel = tlo::MasterKnobLookAndFeel;
    using CabViewLNF = tlo::CabViewLNF;
    using XYSliderLookAndFeel = tlo::XYSliderLookAndFeel;

    explicit CabView (TramloAudioProcessor& processor);
    ~CabView() override;

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    // Set by the main editor: called after RANDO has applied its picks, and by
    // the ALIGN button.
    std::function<void (int, int)> onRandomized;
    std::function<void()> onAlign;

    // The handler a click on a cab selector goes to (the editor's cab IR list).
    void setSelectorClickHandler (std::function<void (CabSelector&)> handler);
    bool hasSelectorClickHandler() const noexcept { return static_cast<bool> (selectorClickHandler); }

    void clearPendingDelayText() { pendingDelayText.clear(); }
    // An alignment result for a DELAY read-out that is busy now; the status
    // step shows it when it can.
    void setPendingDelayText (int cab, const juce::String& text)
    {
        pendingDelayCab = cab == 2 ? 2 : 1;
        pendingDelayText = text;
    }
    const juce::String& getPendingDelayText() const noexcept { return pendingDelayText; }

    // The blend slider follows the two cabs' power: with one cab off it shows
    // the position at which only the other is heard and cannot be moved.
    void applyBlendRule();
    void updateBlendReadout();

    // The levers and LEDs move toward the EQ and UNMUD states; snap puts them
    // at their ends at once.
    void animateSwitches (float dtSeconds, bool snap);
    // The selectors, read-outs and click flashes: one step at the given time.
    void tickStatus (juce::uint32 now);
    void syncEqButton();
    void syncEqCardState();
    void handleEqSwitchClick();

    static juce::String formatVolReadout (const juce::AudioProcessorValueTreeState& store, const juce::String& id);
    static juce::String formatDelayReadout (const juce::AudioProcessorValueTreeState& store, const juce::String& id);
    juce::String formatRoomReadout() const;

    bool isEqActive() const noexcept;
    bool isUnmudOn() const noexcept;

    // The card that holds the EQ faders and the UNMUD meter; it dims while the
    // EQ is bypassed.
    class EqCard : public juce::Component
    {
    public:
        void paint (juce::Graphics& g) override;
        void setStates (bool eqActive, bool unmudOn);
        bool eqActive = false;
        bool unmudOn = false;
    };

    // The blend split text; the two flags tell which cabs are audible.
    class BlendValueLabel : public juce::Label
    {
    public:
        bool cab1Audible = true;
        bool cab2Audible = true;
    };

    // The controls, for the editor and the tests.
    CabSelector& getSelector (int cab) noexcept { return cab == 2 ? *selector2 : *selector1; }
    juce::ComboBox& getSelectorBox (int cab) noexcept { return getSelector (cab).getComboBox(); }
    ValueReadout& getDelayReadout (int cab) noexcept { return *knobReadouts[cab == 2 ? 3u : 1u]; }
    ValueReadout& getKnobReadout (int index) noexcept { return *knobReadouts[(size_t) index]; }
    ValueReadout& getRoomReadout() noexcept { return *roomReadout; }
    InteractiveSlider& getVolKnob (int cab) noexcept { return cab == 2 ? cab2Vol : cab1Vol; }
    InteractiveSlider& getDelayKnob (int cab) noexcept { return cab == 2 ? cab2Delay : cab1Delay; }
    juce::Button& getOnButton (int cab) noexcept { return cab == 2 ? cab2OnButton : cab1OnButton; }
    juce::Button& getPhaseButton (int cab) noexcept { return cab == 2 ? cab2Phase : cab1Phase; }
    juce::Label& getKnobLabel (int index) noexcept { return knobLabels[(size_t) index]; }
    InteractiveSlider& getBlendSlider() noexcept { return blendSlider; }
    InteractiveSlider& getRoomSlider() noexcept { return roomSlider; }
    BlendValueLabel& getBlendLabel() noexcept { return blendLabel; }
    juce::Label& getRoomLabel() noexcept { return roomLabel; }
    juce::Button& getEqSwitch() noexcept { return eqSwitch; }
    juce::Button& getUnmudSwitch() noexcept { return unmudSwitch; }
    CabIconButton& getRandoButton() noexcept { return randoButton; }
    CabIconButton& getAlignButton() noexcept { return alignButton; }
    EqCard& getEqCard() noexcept { return *eqCard; }
    const juce::Image& getCachedPanelImage() const noexcept { return cabPanelImage; }
    float getEqLever() const noexcept { return eqLever; }
    float getUnmudLever() const noexcept { return unmudLever; }
    float getEqLed() const noexcept { return eqLed; }
    float getUnmudLed() const noexcept { return unmudLed; }

private:
    void setupKnob (InteractiveSlider& knob, juce::Label& label, const juce::String& caption);
    void setupLinearSlider (InteractiveSlider& slider);
    static void installDragTracking (juce::Slider& slider);
    void setupPanelButton (juce::Button& button);
    void layoutCabColumn (const juce::Component& selector, juce::Slider& vol, juce::Button& on, juce::Button& phase,
                          juce::Slider& delay, juce::Label& volLabel, juce::Label& delayLabel);
    void tagForAutomation (juce::Component& component, const juce::String& id);
    void renderPanelImage();
    void randomizeCabs();
    juce::Rectangle<int> switchRepaintArea (const juce::Component& sw) const { return sw.getBounds().expanded (24); }

    TramloAudioProcessor& processor;
    juce::AudioProcessorValueTreeState& store;
    NoDrawLookAndFeel noDrawLookAndFeel;
    MasterKnobLookAndFeel knobLookAndFeel;
    CabViewLNF viewLookAndFeel;
    XYSliderLookAndFeel sliderLookAndFeel;

    std::unique_ptr<EqCard> eqCard;
    juce::TextButton eqSwitch, unmudSwitch;
    CabIconButton randoButton { CabIconButton::rando }, alignButton { CabIconButton::align };
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> unmudAttachment;
    juce::AudioParameterBool* eqBypassParameter = nullptr;
    std::atomic<float>* cab1OnValue = nullptr;
    std::atomic<float>* cab2OnValue = nullptr;
    std::atomic<float>* unmudOnValue = nullptr;
    std::atomic<float>* blendValue = nullptr;
    std::unique_ptr<CabSelector> selector1, selector2;
    InteractiveSlider cab1Vol, cab1Delay, cab2Vol, cab2Delay;
    PhaseFlipButton cab1Phase, cab2Phase;
    OnOffButton cab1OnButton, cab2OnButton;
    InteractiveSlider blendSlider, roomSlider;
    std::array<juce::Label, 4> knobLabels; // cab 1 VOL, cab 1 DELAY, cab 2 VOL, cab 2 DELAY
    juce::Label roomLabel;
    BlendValueLabel blendLabel;
    // Destroyed before the sliders and labels they refer to.
    std::array<std::unique_ptr<ValueReadout>, 4> knobReadouts; // as the knob labels
    std::unique_ptr<ValueReadout> roomReadout;
    juce::String pendingDelayText;
    int pendingDelayCab = 0;
    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>, 6> sliderAttachments;
    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>, 4> buttonAttachments;
    std::atomic<bool> eqChanged { true }, blendChanged { true };
    juce::Image cabPanelImage;
    std::unique_ptr<juce::Drawable> wordmark;
    std::function<void (CabSelector&)> selectorClickHandler;
    juce::uint32 lastTickTime = 0;
    float eqLever = 0.0f, unmudLever = 0.0f, eqLed = 0.0f, unmudLed = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CabView)
};
} // namespace tlo
