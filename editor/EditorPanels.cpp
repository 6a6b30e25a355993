/*
 * Paints the shadowed info panel, animates the logo hit area's highlight and draws it through a
 * look-and-feel, and formats the knobs' value texts. Mouse events on the logo button pick a fade
 * target; fadeTo records the start level and time and starts a 16 ms timer, whose callback eases
 * hoverAmount toward the target and stops after 250 ms. KestrixHitboxLNF reads hoverAmount for the
 * logo button and uses full level for any other highlighted or pressed button.
 */
#include "EditorPanels.h"

#include "engine/MillisecondCounter.h"
#include "uikit/SoftShadow.h"
#include "uikit/UiClock.h"
#include "uikit/UiPalette.h"

void InfoPanel::paint (juce::Graphics& g)
{
    auto style = SoftShadow::defaultPanelStyle();
    style.cornerRadius = 12.0f;
    SoftShadow::drawPanel (g, getLocalBounds().toFloat(), style);
}

//==============================================================================
void LogoHitboxButton::mouseEnter (const juce::MouseEvent& e)
{
    juce::TextButton::mouseEnter (e);
    fadeTo (1.0f);
}

void LogoHitboxButton::mouseExit (const juce::MouseEvent& e)
{
    juce::TextButton::mouseExit (e);
    fadeTo (0.0f);
}

void LogoHitboxButton::mouseDown (const juce::MouseEvent& e)
{
    juce::TextButton::mouseDown (e);
    fadeTo (1.0f);
}

void LogoHitboxButton::mouseUp (const juce::MouseEvent& e)
{
    // Release sets no new target, so the highlight stays until the pointer leaves.
    juce::TextButton::mouseUp (e);
}

void LogoHitboxButton::fadeTo (float target)
{
    // Starting from the current level, not the old target, lets a fade reversed half-way continue
    // without a jump.
    fadeFrom = hoverAmount;
    fadeTarget = juce::jlimit (0.0f, 1.0f, target);
    fadeStart = Kestrix::ui::Clock::millisecondCounter();
    startTimer (16);
}

void LogoHitboxButton::timerCallback()
{
    const auto elapsed = (float) Kestrix::rt::millisecondsSince (fadeStart, Kestrix::ui::Clock::millisecondCounter());
    const auto t = juce::jlimit (0.0f, 1.0f, elapsed / 250.0f);
    const auto before = hoverAmount;
    // Smoothstep easing: at 125 ms t is 0.5 and the level is halfway; at t = 0.25 it has moved
    // 15.6% of the way.
    hoverAmount = fadeFrom + (fadeTarget - fadeFrom) * t * t * (3.0f - 2.0f * t);
    if (t >= 1.0f)
        stopTimer();
    if (hoverAmount != before)
        repaint();
}

//==============================================================================
PanelClickAwayOverlay::PanelClickAwayOverlay()
{
    setOpaque (false);
    setInterceptsMouseClicks (true, false);
    setMouseClickGrabsKeyboardFocus (false);
}

void PanelClickAwayOverlay::mouseDown (const juce::MouseEvent&)
{
    if (onClick)
        onClick();
}

//==============================================================================
void KestrixHitboxLNF::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool highlighted, bool down)
{
    float level = 0.0f;
    if (auto* logo = dynamic_cast<LogoHitboxButton*> (&button))
        level = logo->getHoverAmount();
    else if (highlighted || down)
        level = 1.0f;
    if (level <= 0.001f)
        return;

    // The highlight peaks at 80% opacity: a level of 1 gives alpha 0.8, byte 204.
    const auto alpha = level * 0.8f;
    const auto alphaByte = alpha <= 0.0f ? 0 : (alpha >= 1.0f ? 255 : juce::roundToInt (alpha * 255.0f));
    g.setColour (juce::Colour (UiPalette::barFill).withAlpha ((juce::uint8) alphaByte));
    g.fillRoundedRectangle (button.getLocalBounds().toFloat(), 12.0f);
}

std::unique_ptr<KestrixHitboxLNF> makeHitboxLookAndFeel()
{
    return std::make_unique<KestrixHitboxLNF>();
}

//==============================================================================
juce::String formatOutputGainText (double value)
{
    auto text = juce::String (value, 2);
    // A small negative value such as -0.001 prints as "-0.00", which is shown as "0.00" instead.
    return text == "-0.00" ? juce::String ("0.00") : text;
}

juce::String formatPercentText (double value)
{
    return juce::String (juce::roundToInt (value)) + "%";
}
