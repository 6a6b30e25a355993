// The product's look-and-feels: the base one that maps every font to the
// embedded typefaces, its dialog variant and the knob look-and-feel.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>

// The base look-and-feel: the framework's V4 look with the product's
// typefaces behind every font that names no typeface of its own.
class KexGlobalLNF : public juce::LookAndFeel_V4
{
public:
    KexGlobalLNF() = default;

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;
};

// The look of the embedded dialogs: rounded text fields with a white outline
// while they hold the keyboard focus, no window border, no title bar.
class KexDialogLookAndFeel : public KexGlobalLNF
{
public:
    KexDialogLookAndFeel() = default;

    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawResizableWindowBorder (juce::Graphics&, int width, int height, const juce::BorderSize<int>&,
                                    juce::ResizableWindow&) override;
    void drawDocumentWindowTitleBar (juce::DocumentWindow&, juce::Graphics&, int width, int height,
                                     int titleSpaceX, int titleSpaceWidth, const juce::Image* icon,
                                     bool drawTitleTextOnLeft) override;
};

// The main editor's look-and-feel: rotary sliders drawn as the knob image
// their "knob_type" property names ("blue", "green", "yellow", "pink",
// "black", "white"), turned about its own centre.
class PhatLookAndFeel : public juce::LookAndFeel_V4
{
public:
    PhatLookAndFeel();

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    // Knob type name (case-sensitive) to its image.
    std::map<juce::String, juce::Image> knobImages;
};

// Makes one process-wide KexGlobalLNF the framework's default look-and-feel
// while at least one of these exists, and puts the previous default back when
// the last one goes. Fonts that carry no typeface are resolved by the default
// look-and-feel only, so every editor holds one. Message thread only.
class ScopedGlobalLookAndFeel
{
public:
    ScopedGlobalLookAndFeel();
    ~ScopedGlobalLookAndFeel();

    // The shared look-and-feel while any holder exists, else null.
    static KexGlobalLNF* current() noexcept;

    ScopedGlobalLookAndFeel (const ScopedGlobalLookAndFeel&) = delete;
    ScopedGlobalLookAndFeel& operator= (const ScopedGlobalLookAndFeel&) = delete;
};

// The look of the editor's tooltips: the theme's text on the raised fill in
// a rounded box, placed beside the pointer (below right of it in the upper
// left of the editor, flipped towards the middle elsewhere).
class KexTooltipLookAndFeel : public KexGlobalLNF
{
public:
    KexTooltipLookAndFeel() = default;

    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

    static constexpr float fontHeight = 14.0f;
    static constexpr float maxTextWidth = 320.0f;
    static constexpr int paddingX = 10, paddingY = 6;
    // From the pointer to the tip's near corner.
    static constexpr int offsetX = 12, offsetY = 20;
};
