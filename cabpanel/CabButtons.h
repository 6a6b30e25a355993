// The cab panel's own buttons, each a rounded 40 x 40 tile whose colour
// follows the hover fade: RANDO and ALIGN (an icon, and a short white flash
// when clicked), the cab power switches ("ON", or "OFF" in red) and the
// polarity switches ("PH", red when flipped). The power and polarity buttons
// only read their parameter for text and colour; a button attachment binds
// them. Message thread only.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace tlo
{
class CabIconButton : public juce::Button
{
public:
    enum Icon
    {
        rando = 0,
        align = 1
    };

    explicit CabIconButton (int iconIndex);
    ~CabIconButton() override;

    // Starts the click flash (it rises over 60 ms and is over 320 ms later).
    void flashClick();
    // The time of the last click while its flash runs, else none.
    std::optional<juce::uint32> getLastClickTime() const noexcept { return lastClickTime; }

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    static void drawAlignIcon (juce::Graphics&, juce::Rectangle<float> box);
    static void drawRandoIcon (juce::Graphics&, juce::Rectangle<float> box);

private:
    int icon;
    std::optional<juce::uint32> lastClickTime;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CabIconButton)
};

// A text tile bound (by a button attachment) to an on/off parameter: clicking
// toggles it, and painting reads the parameter's value.
class ParameterTileButton : public juce::TextButton
{
public:
    ParameterTileButton (juce::AudioProcessorValueTreeState& parameters, const juce::String& parameterId);
    ~ParameterTileButton() override;

protected:
    // True when the parameter exists and its value is above 0.5.
    bool isParameterOn() const;
    void paintTileWithText (juce::Graphics&, bool highlighted, bool down, const juce::String& text, juce::Colour colour);

private:
    juce::AudioProcessorValueTreeState* parameters;
    juce::String parameterId;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterTileButton)
};

// "ON" in white, or "OFF" in red when the cab is switched off.
class OnOffButton : public ParameterTileButton
{
public:
    using ParameterTileButton::ParameterTileButton;
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
};

// "PH", red while the polarity is flipped.
class PhaseFlipButton : public ParameterTileButton
{
public:
    using ParameterTileButton::ParameterTileButton;
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
};
} // namespace tlo
