/*
 * Animates the overlay's own alpha with one timer and a two-phase state. The rising phase goes
 * from fromLevel to peak over riseMs; the falling phase goes from fromLevel down to 0 over fallMs.
 * show stops after the rise and hide runs only the fall. flash alternates the two phases repeats
 * times and then hides the overlay.
 */
#include "EphemeralOverlay.h"

#include "SoftShadow.h"

namespace
{
constexpr int tickMs = 16;
// Each tick counts as 1/60 s whatever the timer's real spacing, so a 250 ms rise takes about 15
// ticks.
constexpr float tickSeconds = 1.0f / 60.0f;
} // namespace

EphemeralOverlay::EphemeralOverlay()
{
    setInterceptsMouseClicks (false, false);
    setVisible (false);
    setAlpha (0.0f);
}

EphemeralOverlay::~EphemeralOverlay() { stopTimer(); }

void EphemeralOverlay::setRoundedCorners (bool topLeft, bool topRight, bool bottomLeft, bool bottomRight)
{
    roundedCorners = { topLeft, topRight, bottomLeft, bottomRight };
    repaint();
}

void EphemeralOverlay::show (float opacity)
{
    if (isVisible() && mode == Mode::show && peak == opacity)
        return;

    mode = Mode::show;
    riseMs = 250;
    fallMs = 0;
    peak = juce::jlimit (0.0f, 1.0f, opacity);
    elapsed = 0.0f;
    falling = false;
    // The rise starts from the present alpha, so calling show during a fade-out turns around
    // without a jump.
    fromLevel = getAlpha();
    setVisible (true);
    toFront (false);
    startTimer (tickMs);
}

void EphemeralOverlay::hide()
{
    fallMs = 250;
    fromLevel = getAlpha();
    // When nothing is visible to fade, the overlay hides at once and any running animation stops.
    if (! isVisible() || getAlpha() <= 0.001f)
    {
        stopTimer();
        setAlpha (0.0f);
        setVisible (false);
        return;
    }

    mode = Mode::hide;
    elapsed = 0.0f;
    falling = true;
    startTimer (tickMs);
}

void EphemeralOverlay::flash (float peakOpacity, int riseMilliseconds, int fallMilliseconds, int count)
{
    mode = Mode::flash;
    riseMs = riseMilliseconds;
    fallMs = fallMilliseconds;
    peak = juce::jlimit (0.0f, 1.0f, peakOpacity);
    repeats = count;
    fromLevel = 0.0f;
    elapsed = 0.0f;
    falling = false;
    setAlpha (0.0f);
    setVisible (true);
    toFront (false);
    startTimer (tickMs);
}

void EphemeralOverlay::timerCallback()
{
    elapsed += tickSeconds;

    float alpha = 0.0f;
    if (! falling)
    {
        // jmax keeps a zero duration from dividing by zero: a 0 ms phase ends on its first tick. t
        // is the share of the phase elapsed, from 0 to 1.
        const auto t = juce::jlimit (0.0f, 1.0f, elapsed / (static_cast<float> (juce::jmax (riseMs, 1)) / 1000.0f));
        alpha = fromLevel + (peak - fromLevel) * t;
        if (t >= 1.0f)
        {
            if (mode == Mode::flash)
            {
                fromLevel = peak;
                falling = true;
                elapsed = 0.0f;
            }
            else
            {
                stopTimer();
            }
        }
    }
    else
    {
        const auto t = juce::jlimit (0.0f, 1.0f, elapsed / (static_cast<float> (juce::jmax (fallMs, 1)) / 1000.0f));
        alpha = (1.0f - t) * fromLevel;
        if (t >= 1.0f)
        {
            // repeats drops at the end of each fall, so a count of 1 or less stops after the first
            // flash.
            --repeats;
            if (mode == Mode::flash && repeats > 0)
            {
                elapsed = 0.0f;
                falling = false;
                fromLevel = 0.0f;
                alpha = 0.0f;
            }
            else
            {
                stopTimer();
                setVisible (false);
            }
        }
    }

    // The overlay draws the same at every opacity; a new opacity byte
    // repaints it (the framework repaints on an opacity change).
    applyAlpha (alpha);
}

void EphemeralOverlay::applyAlpha (float alpha)
{
    // Quantised to 256 steps, so 0.2 gives byte 51. Alpha is set only when that byte changes,
    // which spares repaints on ticks that would not change the image.
    const auto byte = juce::jlimit (0, 255, juce::roundToInt (alpha * 255.0f));
    if (juce::roundToInt (getAlpha() * 255.0f) != byte)
        setAlpha (static_cast<float> (byte) / 255.0f);
}

void EphemeralOverlay::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    // The shadowed panel is drawn only with all four corners rounded and a positive radius;
    // otherwise the plain colour fill is used.
    if (shadowed && cornerRadius > 0.0f && roundedCorners.all())
    {
        auto style = SoftShadow::defaultPanelStyle();
        style.cornerRadius = cornerRadius;
        SoftShadow::drawPanel (g, bounds, style);
        return;
    }

    g.setColour (juce::Colour (colour));
    if (cornerRadius > 0.0f && roundedCorners.any())
        g.fillPath (roundedCorners.shape (bounds, cornerRadius));
    else
        g.fillRect (bounds);
}
