// The rotary knob of the editor's info panel: a slider with a fine drag while
// Shift is held, a reset to the default by Alt-click or double-click, and a
// value read-out drawn over the knob that fades in on a touch, holds 2.5 s
// after the last interaction and fades out.
//
// Component properties: "integerDisplay" (whole-number text), "percentDisplay"
// (per cent of a range within 0..1), "knob_type" ("black" or "white" pick the
// medium font for the read-out, anything else the black display face).
#pragma once

#include "cabpanel/ReadoutFade.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

class InteractiveSlider : public juce::Slider, private juce::Timer
{
public:
    InteractiveSlider();
    ~InteractiveSlider() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    double getValueFromText (const juce::String& text) override;
    juce::String getTextFromValue (double value) override;

    void setReadoutFontHeight (float height) noexcept { readoutFontHeight = height; }
    float getReadoutOpacity() const noexcept { return readoutOpacity; }

    // Reads a typed number the same way under every C locale: digits with at
    // most one '.' or one ',' as the decimal point and an optional leading
    // sign; nothing else.
    static std::optional<double> parseNumber (const juce::String& text);

    // The read-out's clock tick (public for the tests that step the clock).
    void timerCallback() override;

private:
    void beginReadoutFadeIn();
    void holdReadout();
    juce::Font readoutFont() const;
    double displayScale() const;
    void applyDragSensitivity (const juce::MouseEvent& e);
    juce::MouseEvent withDragOffset (const juce::MouseEvent& e) const;
    float dragDistance (const juce::MouseEvent& e) const;
    bool dragsAlongY() const;
    void resetToDefault();

    // Fades in over 50 ms, holds 2.5 s after the last interaction and fades
    // out over 250 ms; the timer sleeps through the hold.
    tlo::ReadoutFade readoutFade { 50, 2500, 250, tlo::ReadoutFade::FadeOutFrom::holdEnd };
    bool altClick = false;
    float readoutOpacity = 0.0f;
    int normalDragPixels = 500;
    int fineDragPixels = 4000;
    float readoutFontHeight = 18.0f;

    // A change of sensitivity in the middle of a drag carries on from where
    // the knob is, so the value never jumps: the framework measures from the
    // press, and this offset shifts what it sees.
    float dragOffsetPixels = 0.0f;
    double proportionOnMouseDown = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InteractiveSlider)
};
