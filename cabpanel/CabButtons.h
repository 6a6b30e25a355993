// The cab panel's own buttons, each a rounded 40 x 40 tile whose colour
// follows the hover fade: RANDO and ALIGN (an icon, and a short white flash
// when clicked), the cab power switches ("ON", or "OFF" in red) and the
// polarity switches ("PH", red when flipped). The power and polarity buttons
// only read their parameter for text and colour; a button attachment binds
// them. Message thread only.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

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
    // The time of the last click, 0 while no flash runs.
    juce::uint32 getLastClickTime() const noexcept { return lastClickTime; }

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    static void drawAlignIcon (juce::Graphics&, juce::Rectangle<float> box);
    static void drawRandoIcon (juce::Graphics&, juce::Rectangle<float> box);

private:
    int icon;
    juce::uint32 lastClickTime = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CabIconButton)
};

class OnOffButton : public juce::TextButton
{
public:
    OnOffButton (juce::AudioProcessorValueTreeState& parameters, const juce::String& parameterId);
    ~OnOffButton() override;

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    juce::AudioProcessorValueTreeState* parameters;
    juce::String parameterId;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OnOffButton)
};

class PhaseFlipButton : public juce::TextButton
{
public:
    PhaseFlipButton (juce::AudioProcessorValueTreeState& parameters, const juce::String& parameterId);
    ~PhaseFlipButton() override;

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    juce::AudioProcessorValueTreeState* parameters;
    juce::String parameterId;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PhaseFlipButton)
};
} // namespace tlo
