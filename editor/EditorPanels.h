// The editor's pop-over panels and the small pieces around them: the shadowed
// side panel, the logo's fading hit area, the click-away layer behind the open
// links panel, and the look-and-feels of the logo hit area and the call-outs.
#pragma once

#include "uikit/KexLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// A rounded panel with a soft shadow; not opaque.
class InfoPanel : public juce::Component
{
public:
    void paint (juce::Graphics& g) override;
};

// A transparent button over the logo whose highlight fades in and out.
class LogoHitboxButton : public juce::TextButton, private juce::Timer
{
public:
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void timerCallback() override;

    float getHoverAmount() const noexcept { return hoverAmount; }

private:
    void fadeTo (float target);

    float hoverAmount = 0.0f;
    float fadeFrom = 0.0f;
    float fadeTarget = 0.0f;
    juce::uint32 fadeStart = 0;
};

// Catches a click anywhere outside the open links panel.
class PanelClickAwayOverlay : public juce::Component
{
public:
    PanelClickAwayOverlay();
    void mouseDown (const juce::MouseEvent&) override;

    std::function<void()> onClick;
};

// Draws the logo hit area's highlight and never any text.
class KestrixHitboxLNF : public juce::LookAndFeel_V4
{
public:
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool highlighted, bool down) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool, bool) override {}
};

std::unique_ptr<KestrixHitboxLNF> makeHitboxLookAndFeel();

// The call-out box is only a transparent carrier of its content.
class TransparentCalloutLaf_Global : public KexGlobalLNF
{
public:
    void drawCallOutBoxBackground (juce::CallOutBox&, juce::Graphics&, const juce::Path&, juce::Image&) override {}
    int getCallOutBoxBorderSize (const juce::CallOutBox&) override { return 0; }
};

// The knobs' value texts.
juce::String formatOutputGainText (double value);
juce::String formatPercentText (double value);
