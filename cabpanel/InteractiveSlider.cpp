/*
 * Wraps juce::Slider's mouse handling. mouseDown records the press, the Alt state and the start
 * distance. mouseDrag rewrites the position handed to the base slider, so a Shift change mid-drag
 * keeps the value where it is. mouseUp turns a non-dragging Alt-click into the base double-click
 * reset. resendValue then forces a notification even when the reset left the value unchanged.
 */
#include "InteractiveSlider.h"

namespace tlo
{
InteractiveSlider::~InteractiveSlider() = default;

void InteractiveSlider::setDragDistances (int normalPixels, int finePixels)
{
    // Clamped to at least 1, which also keeps the later division by lastDistance from hitting
    // zero.
    normalDistance = juce::jmax (1, normalPixels);
    fineDistance = juce::jmax (1, finePixels);
    setMouseDragSensitivity (normalDistance);
}

int InteractiveSlider::distanceFor (const juce::ModifierKeys& mods) const noexcept
{
    return mods.isShiftDown() ? fineDistance : normalDistance;
}

bool InteractiveSlider::dragsByDistance() const noexcept
{
    switch (getSliderStyle())
    {
        case RotaryHorizontalDrag:
        case RotaryVerticalDrag:
        case RotaryHorizontalVerticalDrag:
            return true;
        case LinearHorizontal:
        case LinearVertical:
        case LinearBar:
        case LinearBarVertical:
            // A snapping linear slider follows the pointer directly, so no rescaling applies.
            return ! getSliderSnapsToMousePosition();
        default:
            return false;
    }
}

void InteractiveSlider::mouseDown (const juce::MouseEvent& e)
{
    altHeldAtPress = e.mods.isAltDown();

    // The reset of an Alt-click happens on release, and only when the press
    // did not drag; the framework's own reset on the press stays off.
    setDoubleClickReturnValue (isDoubleClickReturnEnabled(), getDoubleClickReturnValue(), juce::ModifierKeys());

    lastDistance = distanceFor (e.mods);
    setMouseDragSensitivity (lastDistance);
    dragStart = lastRealPosition = lastPassedPosition = e.position;
    juce::Slider::mouseDown (e);
}

void InteractiveSlider::mouseDrag (const juce::MouseEvent& e)
{
    const int distance = distanceFor (e.mods);
    setMouseDragSensitivity (distance);

    // The framework measures a drag from its start; when the distance
    // changes, the part already dragged is rescaled, so the value carries on
    // from where it is instead of jumping.
    auto passed = e.position;
    if (dragsByDistance())
    {
        const auto dragged = lastPassedPosition - dragStart;
        const float scale = (float) distance / (float) juce::jmax (1, lastDistance);
        // For example, 50 px dragged at distance 500 is 10% of the range; after pressing Shift
        // (4000, scale 8) the same drag counts as 400 px, still 10%, and new pointer movement then
        // adds at the fine rate.
        passed = dragStart + dragged * scale + (e.position - lastRealPosition);
    }
    lastDistance = distance;
    lastRealPosition = e.position;
    lastPassedPosition = passed;

    if (isEnabled())
        juce::Slider::mouseDrag (e.withNewPosition (passed));
}

void InteractiveSlider::mouseUp (const juce::MouseEvent& e)
{
    juce::Slider::mouseUp (e);

    // altHeldAtPress still counts when Alt is let go before the button.
    const bool altClick = ! e.mouseWasDraggedSinceMouseDown() && (altHeldAtPress || e.mods.isAltDown());
    altHeldAtPress = false;
    if (! altClick || ! isEnabled())
        return;

    juce::Slider::mouseDoubleClick (e);
    if (onReset)
        onReset();
    resendValue();
}

void InteractiveSlider::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (! isEnabled())
        return;
    juce::Slider::mouseDoubleClick (e);
    if (onReset)
        onReset();
    resendValue();
}

void InteractiveSlider::resendValue()
{
    const double value = getValue();
    // The nudge is half an interval, or a millionth of the range for a continuous slider, so the
    // nudged value is a different value.
    double step = getInterval() * 0.5;
    if (getInterval() == 0.0)
    {
        step = (getMaximum() - getMinimum()) * 1.0e-6;
        if (step <= 0.0)
            step = 1.0e-6;
    }

    double nudged = value + step;
    if (nudged > getMaximum())
        nudged = value - step;
    // When neither direction fits inside the range, only the notifying set below runs.
    if (nudged < getMinimum())
        nudged = value;

    if (nudged != value)
        setValue (nudged, juce::dontSendNotification);
    // Coming from the nudged value, this set is a change, so listeners and the attachment receive
    // the value again.
    setValue (value, juce::sendNotificationSync);
}
} // namespace tlo
