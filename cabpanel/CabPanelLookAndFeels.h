// The look-and-feels of the cab panel's knobs, sliders and painted switches,
// and the tile colours its buttons and selectors share. The panel's controls
// light up through the hover-fade registry; no look-and-feel keeps a timer.
//
// Component properties read here:
//   "kexKeepFont"         bool on a label: keep the label's own font
//   "kexHideProgressFill" bool on a linear slider: no white fill up to the thumb
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tlo
{
// The tile of a cab panel button or selector part: raised fill lit toward the
// hover fill by the fade amount.
juce::Colour cabTileColour (float hoverFade);
// The tile while pressed: the hover fill brightened by 0.05 (0xFF545454).
juce::Colour cabPressedTileColour();
// The white click flash over a control: a rounded rectangle (corner radius 12)
// at 0.4 times the envelope, clamped to 0..1.
void fillClickFlash (juce::Graphics&, juce::Rectangle<float> bounds, float envelope);

// Draws nothing: the control keeps its behaviour while the panel paints its
// picture (the EQ and UNMUD switch areas, the EQ card's faders).
class NoDrawLookAndFeel : public juce::LookAndFeel_V4
{
public:
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool, bool) override {}
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool, bool) override {}
    void drawLinearSlider (juce::Graphics&, int, int, int, int, float, float, float, juce::Slider::SliderStyle, juce::Slider&) override {}
};

// The cab view's own fonts: its labels, buttons, combo boxes and menus.
class CabViewLNF : public juce::LookAndFeel_V4
{
public:
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    juce::Font getPopupMenuFont() override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    juce::Font getLabelFont (juce::Label&) override;
};

// The VOL and DELAY knobs: a thin track arc, a white value arc, a round body
// lit by the hover fade, and a pointer dot.
class MasterKnobLookAndFeel : public juce::LookAndFeel_V4
{
public:
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosition,
                           float startAngle, float endAngle, juce::Slider&) override;
};

// The BLEND and ROOM sliders: a dark track, an optional white fill up to the
// thumb and a white thumb that grows with the hover fade, with soft shadows.
class XYSliderLookAndFeel : public juce::LookAndFeel_V4
{
public:
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosition,
                           float minSliderPosition, float maxSliderPosition, juce::Slider::SliderStyle,
                           juce::Slider&) override;
    int getSliderThumbRadius (juce::Slider&) override { return 17; }
};
} // namespace tlo
