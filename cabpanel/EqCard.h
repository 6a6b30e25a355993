// The EQ card of the cab panel: eleven invisible vertical faders (HPF, the
// eight EQ bells, LPF and the UNMUD threshold) over the panel art, with a pill
// at each fader's value, a caption under it that shows the value while it is
// worked on, and the UNMUD gain-reduction meter. The EQ section and the UNMUD
// fader dim while switched off; grabbing or resetting a dimmed fader switches
// its section on in the same gesture. Message thread only.
#pragma once

#include "InteractiveSlider.h"
#include "ValueReadout.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>
#include <vector>

class TramloAudioProcessor;

namespace tlo
{
class EqCardComponent : public juce::Component
{
public:
    static constexpr int numFaders = 11;
    static constexpr int unmudFader = 10;
    static constexpr float maxReductionDb = 12.0f;

    // noDrawLookAndFeel is the cab view's; it must outlive the card.
    EqCardComponent (TramloAudioProcessor& processor, juce::LookAndFeel& noDrawLookAndFeel);
    ~EqCardComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // One animation step: the read-outs and the section fades (250 ms for a
    // full fade; a late step counts as at most 100 ms).
    void tick (juce::uint32 now);

    void setEqActive (bool on);
    void setUnmudActive (bool on);
    // The meter value in dB, clamped to 0..12; repaints only the rows of the
    // meter strip where the bar as drawn changes.
    void setUnmudReduction (float dB);
    // Colours the captions from the section fades.
    void applyCaptionColours();

    bool isEqActive() const noexcept { return eqActive; }
    bool isUnmudActive() const noexcept { return unmudActive; }
    float getUnmudReduction() const noexcept { return unmudReduction; }
    float getEqFade() const noexcept { return eqFade; }
    float getUnmudFade() const noexcept { return unmudFade; }
    InteractiveSlider& getFader (int index) { return *faders[index]; }
    juce::Label& getCaption (int index) { return *captions[index]; }

    // The part of the card that the meter repaints, in card coordinates.
    juce::Rectangle<int> getMeterStripBounds() const;

private:
    void markEqCoefficientsDirty();
    void autoEnableOnReset (int index);
    void autoEnableEqOnDrag();
    void autoEnableUnmudOnDrag();
    juce::String formatFaderReadout (int index) const;

    juce::OwnedArray<InteractiveSlider> faders;
    juce::OwnedArray<juce::Label> captions;
    juce::OwnedArray<juce::AudioProcessorValueTreeState::SliderAttachment> attachments;
    std::vector<std::unique_ptr<ValueReadout>> readouts;
    TramloAudioProcessor& processor;
    bool eqActive = true;
    bool unmudActive = true;
    float eqFade = 1.0f;
    float unmudFade = 1.0f;
    std::optional<juce::uint32> lastTick;
    float unmudReduction = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EqCardComponent)
};
} // namespace tlo

#include "CabView.h"

namespace tlo
{
// The cab view's EQ card.
class CabView::EqCard : public EqCardComponent
{
public:
    using EqCardComponent::EqCardComponent;
};
} // namespace tlo
