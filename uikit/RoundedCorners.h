// Which corners of a rectangle are rounded, and the path of such a shape.
#pragma once

#include <juce_graphics/juce_graphics.h>

struct RoundedCorners
{
    bool topLeft = true, topRight = true, bottomLeft = true, bottomRight = true;

    bool any() const noexcept { return topLeft || topRight || bottomLeft || bottomRight; }
    bool all() const noexcept { return topLeft && topRight && bottomLeft && bottomRight; }

    juce::Path shape (juce::Rectangle<float> bounds, float radius) const
    {
        juce::Path path;
        path.addRoundedRectangle (bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight(), radius, radius,
                                  topLeft, topRight, bottomLeft, bottomRight);
        return path;
    }
};
