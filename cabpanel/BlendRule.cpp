/*
 * Turns the two cab on/off switches and the blend value into a slider position, a percentage text
 * and side markers. applyBlendRule and updateBlendReadout both force the position while a cab is
 * off. BlendSplitLabel draws the text with a triangle on the side of each audible cab.
 */
#include "BlendRule.h"

#include <cmath>

namespace tlo
{
double blendPositionFor (bool cab1On, bool cab2On, double value) noexcept
{
    // Both cabs off puts the slider in the middle (0.5), only cab 2 on gives 1.0, and only cab 1
    // on gives 0.0.
    if (! cab1On)
        return cab2On ? 1.0 : 0.5;
    if (! cab2On)
        return 0.0;
    return value;
}

BlendSplit blendSplitFor (double position)
{
    BlendSplit split;
    split.cab1Audible = position < 1.0;
    split.cab2Audible = position > 0.0;

    if (! (split.cab1Audible && split.cab2Audible))
    {
        split.text = "100%";
        return split;
    }

    // The share is truncated, and cab 2 gets the rest, so the two always sum to 100: position
    // 0.333 gives 66.7, then "66% | 34%".
    const float share = (1.0f - (float) position) * 100.0f;
    const int cab1Share = (int) share;
    split.text = juce::String (cab1Share) + "% | " + juce::String (100 - cab1Share) + "%";
    return split;
}

void applyBlendRule (juce::Slider& slider, bool cab1On, bool cab2On, double blendValue)
{
    // Without notification the callback would not run, so it is called by hand, and it runs even
    // when the value did not change.
    slider.setValue (blendPositionFor (cab1On, cab2On, blendValue), juce::dontSendNotification);
    if (slider.onValueChange)
        slider.onValueChange();
    slider.setEnabled (blendSliderEnabled (cab1On, cab2On));
}

void updateBlendReadout (juce::Slider& slider, BlendSplitLabel& label, bool cab1On, bool cab2On)
{
    double position = slider.getValue();
    // With a cab off, the slider itself is pushed to the forced position so the slider and the
    // label agree.
    if (! (cab1On && cab2On))
    {
        position = blendPositionFor (cab1On, cab2On, position);
        slider.setValue (position, juce::dontSendNotification);
    }
    label.showPosition (position);
}

void BlendSplitLabel::showPosition (double position)
{
    auto split = blendSplitFor (position);
    // A new text repaints the label by itself; new triangles need a repaint.
    const bool markersChanged = cab1Audible != split.cab1Audible || cab2Audible != split.cab2Audible;
    cab1Audible = split.cab1Audible;
    cab2Audible = split.cab2Audible;
    setText (split.text, juce::dontSendNotification);
    if (markersChanged)
        repaint();
}

void BlendSplitLabel::paint (juce::Graphics& g)
{
    const auto font = getFont();
    const auto text = getText();
    const float gap = font.getStringWidthFloat (" ") + 4.0f;
    const float textWidth = std::ceil (font.getStringWidthFloat (text));
    const float leftPart = cab1Audible ? gap + markerWidth : 0.0f;
    const float rightPart = cab2Audible ? gap + markerWidth : 0.0f;
    // Centres the text plus both marker parts in the label's width.
    const float x0 = ((float) getWidth() - textWidth - leftPart - rightPart) / 2.0f;

    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    const auto bounds = glyphs.getBoundingBox (0, -1, true);
    // Centres the glyphs' ink box inside the rounded-up text slot and across the label's height.
    glyphs.moveRangeOfGlyphs (0, -1, x0 + leftPart + (textWidth - bounds.getWidth()) / 2.0f - bounds.getX(),
                              ((float) getHeight() - bounds.getHeight()) / 2.0f - bounds.getY());

    const auto colour = findColour (juce::Label::textColourId);
    g.setColour (colour);
    glyphs.draw (g);

    juce::Path outline;
    glyphs.createPath (outline);
    // The markers line up with the ink of the text, 1 px higher, falling back to half the height
    // when the text has no outline.
    const float centreY = outline.isEmpty() ? (float) getHeight() / 2.0f : outline.getBounds().getCentreY() - 1.0f;

    if (cab1Audible)
        drawMarker (g, x0 + markerWidth, x0, centreY);
    if (cab2Audible)
    {
        // The right marker's base sits after the text and a gap, so its apex points outward to the
        // right.
        const float base = x0 + leftPart + textWidth + gap;
        drawMarker (g, base, base + markerWidth, centreY);
    }
}

void BlendSplitLabel::drawMarker (juce::Graphics& g, float baseX, float apexX, float centreY) const
{
    juce::Path triangle;
    triangle.addTriangle (apexX, centreY, baseX, centreY - markerHeight / 2.0f, baseX, centreY + markerHeight / 2.0f);
    g.fillPath (triangle);
}
} // namespace tlo
