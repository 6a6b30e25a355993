#include "EqCard.h"

#include "CabAnimation.h"
#include "PanelArt.h"
#include "PanelGeometry.h"
#include "engine/MillisecondCounter.h"
#include "engine/PluginProcessor.h"
#include "uikit/AaxAutomation.h"
#include "uikit/ThemeFonts.h"

#include <algorithm>
#include <cmath>

namespace tlo
{
namespace
{
struct FaderSpec
{
    const char* parameterId;
    const char* caption;
    const char* tooltip;
};

const FaderSpec faderSpecs[EqCardComponent::numFaders] = {
    { ParamIds::cabEqHPF, "HPF", "High-pass cutoff (post-cab)" },
    { ParamIds::eq60, "60 Hz", "60 Hz bell" },
    { ParamIds::eq125, "125 Hz", "125 Hz bell" },
    { ParamIds::eq250, "250 Hz", "250 Hz bell" },
    { ParamIds::eq500, "500 Hz", "500 Hz bell" },
    { ParamIds::eq1k, "1 kHz", "1 kHz bell" },
    { ParamIds::eq2k, "2 kHz", "2 kHz bell" },
    { ParamIds::eq4k, "4 kHz", "4 kHz bell" },
    { ParamIds::eq8k, "8 kHz", "8 kHz bell" },
    { ParamIds::cabEqLPF, "LPF", "Low-pass cutoff (post-cab)" },
    { ParamIds::unmudThresh, "UNMUD", "UNMUD threshold (-48 to 0 dB); maximum reduction 24 dB" },
};

const juce::Colour eqGlow { 0xFF6BBE6B };
const juce::Colour unmudGlow { 0xFFBE1E2E };
const juce::Colour meterColour { 0xFFC63B49 };
const juce::Colour captionColour { 0xFF3A1F2E };

// The meter strip in panel coordinates: the bar's column with room for its glow.
const juce::Rectangle<int> meterStrip { (int) panel::unmudLeverX - 12, (int) panel::faderTopY - 8, 24, (int) panel::faderTravel + 16 };

// The UNMUD fader's column in panel coordinates: all its pill can draw at
// any position.
const juce::Rectangle<int> unmudColumn = bandPillArea (panel::faderColumnX (EqCardComponent::unmudFader), panel::faderTopY)
                                             .getUnion (bandPillArea (panel::faderColumnX (EqCardComponent::unmudFader), panel::faderBottomY))
                                             .getSmallestIntegerContainer();

// The card covers the panel's design area; its children are placed in panel
// coordinates less this origin.
juce::Point<int> cardOrigin() { return cabPanelDesignArea.getPosition().toInt(); }

// The height of the meter's bar as painted for a reduction; 0 when too short
// to be drawn.
float meterBarHeight (float reductionDb)
{
    const float h = panel::faderTravel * juce::jlimit (0.0f, 1.0f, reductionDb / EqCardComponent::maxReductionDb);
    return h >= 0.5f ? h : 0.0f;
}

// From this length on the bar's glow is at full strength and width.
constexpr float meterFullGlowLength = 24.0f;

// The glow's strength and width follow the bar's length up to its full
// length.
float meterGlowLevel (float h) { return juce::jlimit (0.15f, 1.0f, h / meterFullGlowLength); }

// The part of the meter strip (panel coordinates) whose pixels differ
// between a bar of height h1 and one of height h2: from the shorter bar's
// end to the longer one's, with the rounded ends and the glow (at most 8 px
// past an end); from the top when a glow changes strength.
juce::Rectangle<int> meterChange (float h1, float h2)
{
    const float shorter = std::min (h1, h2), longer = std::max (h1, h2);
    const float top = panel::faderTopY + (shorter >= meterFullGlowLength ? shorter - 8.0f : -8.0f);
    const float bottom = panel::faderTopY + longer + 8.0f;
    const auto rows = juce::Rectangle<float> ((float) meterStrip.getX(), top, (float) meterStrip.getWidth(), bottom - top);
    return rows.getSmallestIntegerContainer().getIntersection (meterStrip);
}

// Writes a switch parameter inside its own change gesture, when it exists
// and is not at the wanted state yet.
void switchOn (juce::AudioProcessorValueTreeState& store, const char* id, float onValue)
{
    auto* parameter = store.getParameter (id);
    if (parameter == nullptr)
        return;
    const bool alreadyOn = onValue > 0.5f ? parameter->getValue() >= 0.5f : parameter->getValue() < 0.5f;
    if (alreadyOn)
        return;
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (onValue);
    parameter->endChangeGesture();
}
} // namespace

EqCardComponent::EqCardComponent (TramloAudioProcessor& p, juce::LookAndFeel& noDrawLookAndFeel) : processor (p)
{
    setInterceptsMouseClicks (false, true);

    for (int i = 0; i < numFaders; ++i)
    {
        const auto& spec = faderSpecs[i];

        auto* fader = faders.add (new InteractiveSlider());
        fader->setDragDistances (500, 4000);
        fader->setSliderStyle (juce::Slider::LinearBarVertical);
        fader->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        fader->setSliderSnapsToMousePosition (false);
        fader->setLookAndFeel (&noDrawLookAndFeel);
        // A bar slider without a text box draws an outline of its own.
        fader->setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
        fader->setWantsKeyboardFocus (false);
        fader->setTooltip (spec.tooltip);
        addAndMakeVisible (fader);

        auto* caption = captions.add (new juce::Label());
        caption->setText (spec.caption, juce::dontSendNotification);
        caption->setJustificationType (juce::Justification::centred);
        caption->setColour (juce::Label::textColourId, juce::Colour (0xFF161616));
        caption->setFont (ThemeFonts::bold (18.0f));
        addAndMakeVisible (caption);

        attachments.add (new juce::AudioProcessorValueTreeState::SliderAttachment (processor.apvts, spec.parameterId, *fader));
        kexAaxAutomation::tagAutomationParameter (*fader, processor.apvts, spec.parameterId);

        fader->onValueChange = [this] { markEqCoefficientsDirty(); };
        fader->onReset = [this, i] { autoEnableOnReset (i); };
        fader->onDragStart = [this, i, previous = std::move (fader->onDragStart)]
        {
            if (previous)
                previous();
            if (i == unmudFader)
                autoEnableUnmudOnDrag();
            else
                autoEnableEqOnDrag();
        };

        readouts.push_back (std::make_unique<ValueReadout> (*fader, *caption, [this, i] { return formatFaderReadout (i); }, true,
                                                            spec.caption, 2.5, 0.25));

        // The read-out sets its own font; the captions keep theirs.
        caption->setFont (ThemeFonts::bold (18.0f));
        caption->getProperties().set ("kexKeepFont", true);
    }
}

EqCardComponent::~EqCardComponent()
{
    readouts.clear();
    attachments.clear();
    for (auto* fader : faders)
        fader->setLookAndFeel (nullptr);
    captions.clear();
    faders.clear();
}

void EqCardComponent::markEqCoefficientsDirty()
{
    processor.markEqCoefficientsDirty();
    repaint();
}

void EqCardComponent::autoEnableEqOnDrag() { switchOn (processor.apvts, ParamIds::cabEqBypass, 0.0f); }

void EqCardComponent::autoEnableUnmudOnDrag() { switchOn (processor.apvts, ParamIds::unmudOn, 1.0f); }

void EqCardComponent::autoEnableOnReset (int index)
{
    if (index == unmudFader)
        autoEnableUnmudOnDrag();
    else
        autoEnableEqOnDrag();
}

juce::String EqCardComponent::formatFaderReadout (int index) const
{
    if (auto* parameter = processor.apvts.getParameter (faderSpecs[index].parameterId))
        return parameter->getCurrentValueAsText();
    return {};
}

//==============================================================================
void EqCardComponent::resized()
{
    const auto origin = cardOrigin();
    for (int i = 0; i < juce::jmin (numFaders, faders.size()); ++i)
    {
        const int x = (int) panel::faderColumnX (i);
        faders[i]->setBounds (juce::Rectangle<int> (x - 24, (int) panel::faderTopY - 24, 48, (int) panel::faderTravel + 48) - origin);
        captions[i]->setBounds (juce::Rectangle<int> (x - 56, 492 - 3, 112, 16) - origin);
    }
}

juce::Rectangle<int> EqCardComponent::getMeterStripBounds() const { return meterStrip - cardOrigin(); }

void EqCardComponent::paint (juce::Graphics& g)
{
    // Everything below is placed in panel coordinates.
    g.addTransform (juce::AffineTransform::translation (-cabPanelDesignArea.getX(), -cabPanelDesignArea.getY()));

    const float h = meterBarHeight (unmudReduction);
    if (h > 0.0f)
    {
        const juce::Rectangle<float> bar { panel::unmudLeverX - 1.5f, panel::faderTopY, 3.0f, h };
        const float l = meterGlowLevel (h);
        drawSoftGlow (g, bar, unmudGlow, 0.24f * l, 6.0f * l);
        g.setColour (meterColour);
        g.fillRoundedRectangle (bar, 1.5f);
    }

    for (int i = 0; i < faders.size(); ++i)
    {
        auto& fader = *faders[i];
        const float v = juce::jlimit (0.0f, 1.0f, (float) fader.valueToProportionOfLength (fader.getValue()));
        const bool unmud = i == unmudFader;
        const float fade = juce::jlimit (0.0f, 1.0f, unmud ? unmudFade : eqFade);
        const bool active = unmud ? unmudActive : eqActive;
        const float dim = active && fade >= 0.999f ? 0.0f : 1.0f;
        drawBandPill (g, panel::faderColumnX (i), panel::faderBottomY - v * panel::faderTravel, unmud ? unmudGlow : eqGlow, dim, fade, 0.0f);
    }
}

//==============================================================================
void EqCardComponent::tick (juce::uint32 now)
{
    for (auto& readout : readouts)
        readout->tick (now);

    if (lastTick.has_value())
    {
        const float elapsedMs = (float) std::min (Kestrix::rt::millisecondsSince (*lastTick, now), (juce::uint32) 100);
        const float step = juce::jlimit (0.0f, 1.0f, elapsedMs / 250.0f);
        auto approach = [step] (float& fade, bool on)
        {
            const float before = fade;
            fade = approachLinearly (fade, on ? 1.0f : 0.0f, step);
            return std::abs (fade - before) > 0.0001f;
        };
        const bool eqMoved = approach (eqFade, eqActive);
        const bool unmudMoved = approach (unmudFade, unmudActive);
        if (eqMoved || unmudMoved)
            applyCaptionColours();
        // The UNMUD fade changes only the UNMUD pill.
        if (eqMoved)
            repaint();
        else if (unmudMoved)
            repaint (unmudColumn - cardOrigin());
    }
    lastTick = now;
}

void EqCardComponent::setEqActive (bool on)
{
    eqActive = on;
    if (! lastTick.has_value())
        eqFade = on ? 1.0f : 0.0f;
    applyCaptionColours();
}

void EqCardComponent::setUnmudActive (bool on)
{
    const bool changed = unmudActive != on;
    unmudActive = on;
    if (! lastTick.has_value())
    {
        unmudFade = on ? 1.0f : 0.0f;
        applyCaptionColours();
    }
    else if (changed)
        applyCaptionColours();
}

void EqCardComponent::setUnmudReduction (float dB)
{
    const float value = juce::jlimit (0.0f, maxReductionDb, std::isfinite (dB) ? dB : 0.0f);
    if (value == unmudReduction)
        return;
    // Only the rows where the bar changes are repainted; the tail of a fall,
    // below what the bar draws, repaints nothing.
    const float before = meterBarHeight (unmudReduction), after = meterBarHeight (value);
    unmudReduction = value;
    if (before != after)
        repaint (meterChange (before, after) - cardOrigin());
}

void EqCardComponent::applyCaptionColours()
{
    for (int i = 0; i < captions.size(); ++i)
    {
        const float fade = juce::jlimit (0.0f, 1.0f, i == unmudFader ? unmudFade : eqFade);
        captions[i]->setColour (juce::Label::textColourId, captionColour.withAlpha ((juce::uint8) juce::jmin (255, juce::roundToInt (255.0f * fade))));
    }
}
} // namespace tlo
