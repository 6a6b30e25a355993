/*
 * Drives a slider's label through caption, value and fade states. The slider's drag and value
 * callbacks switch it to the value, tick steps a ReadoutFade and copies its phase into the
 * read-out's own state, and once the fade runs out the label returns to the caption (fading it in
 * over the fade-out time) or hides. A temporary text uses the same fade but starts straight in
 * holding, and value changes leave the label alone while that text is set. The replaced slider
 * callbacks are kept, called first and put back by the destructor.
 */
#include "ValueReadout.h"

#include "engine/MillisecondCounter.h"
#include "uikit/ThemeFonts.h"
#include "uikit/UiClock.h"

namespace tlo
{
namespace
{
juce::uint32 now() { return Kestrix::ui::Clock::millisecondCounter(); }

// A fade given in seconds, in milliseconds; 250 when it rounds below 1.
int fadeMilliseconds (double seconds)
{
    const auto ms = juce::roundToInt (seconds * 1000.0);
    // A fade of 0.0004 s rounds to 0 ms and becomes 250, so tick's caption fade never divides by
    // zero.
    return ms < 1 ? 250 : ms;
}
} // namespace

ValueReadout::ValueReadout (juce::Slider& s, juce::Label& l, std::function<juce::String()> format, bool withCaption,
                            const juce::String& captionToShow, double holdSeconds, double fadeSeconds)
    : slider (&s),
      label (&l),
      formatter (std::move (format)),
      hasCaption (withCaption),
      captionText (captionToShow),
      holdMs (juce::jmax (0, juce::roundToInt (holdSeconds * 1000.0))),
      fadeOutMs (fadeMilliseconds (fadeSeconds)),
      fade (fadeInMs, holdMs, fadeOutMs, ReadoutFade::FadeOutFrom::step),
      font (ThemeFonts::medium (18.0f))
{
    // The label takes no clicks, so clicks fall through to the component beneath it.
    l.setInterceptsMouseClicks (false, false);
    l.setFont (font);
    l.setColour (juce::Label::textColourId, textColour);

    if (hasCaption)
    {
        l.setVisible (true);
        l.setAlpha (1.0f);
        l.setText (captionText, juce::dontSendNotification);
        state = caption;
    }
    else
    {
        l.setText ({}, juce::dontSendNotification);
        l.setAlpha (0.0f);
        l.setVisible (false);
        state = hidden;
    }

    // Keeps the slider's own handlers so the wrappers can call them first and the destructor can
    // restore them.
    previousValueChange = std::move (s.onValueChange);
    previousDragStart = std::move (s.onDragStart);
    previousDragEnd = std::move (s.onDragEnd);
    // These lambdas capture this; the destructor swaps them out, so a surviving slider is not left
    // calling into a destroyed read-out.
    s.onValueChange = [this]
    {
        if (previousValueChange)
            previousValueChange();
        valueChanged();
    };
    s.onDragStart = [this]
    {
        if (previousDragStart)
            previousDragStart();
        beginShowValue();
    };
    s.onDragEnd = [this]
    {
        if (previousDragEnd)
            previousDragEnd();
        dragEnded();
    };
}

ValueReadout::~ValueReadout()
{
    // The SafePointer is null once the slider has been deleted, and then there is nothing to
    // restore.
    if (slider != nullptr)
    {
        slider->onValueChange = std::move (previousValueChange);
        slider->onDragStart = std::move (previousDragStart);
        slider->onDragEnd = std::move (previousDragEnd);
    }
}

juce::String ValueReadout::formattedValue() const { return formatter ? formatter() : juce::String(); }

void ValueReadout::setAlpha (float alpha)
{
    if (label != nullptr)
        label->setAlpha (juce::jlimit (0.0f, 1.0f, alpha));
}

void ValueReadout::valueChanged()
{
    // Value changes outside a drag or hold, or while a temporary text holds the label, leave the
    // text alone.
    if (label != nullptr && active && temporaryText.isEmpty())
        label->setText (formattedValue(), juce::dontSendNotification);
}

void ValueReadout::dragEnded()
{
    // A drag end that arrives after the value has already finished does nothing.
    if (label == nullptr || ! active)
        return;
    fade.hold (now());
    state = holding;
}

void ValueReadout::showFrom (const juce::String& text, bool wasActive, juce::uint32 t)
{
    label->setVisible (true);
    label->setText (text, juce::dontSendNotification);
    // A hidden label or one showing the caption starts from 0, so the value does not inherit the
    // caption's full opacity.
    const float alpha = wasActive ? label->getAlpha() : 0.0f;
    setAlpha (alpha);
    fade.show (t, alpha);
}

void ValueReadout::beginShowValue()
{
    if (label == nullptr)
        return;
    const bool wasActive = active;
    active = true;
    temporaryText.clear();
    showFrom (formattedValue(), wasActive, now());
    state = valueFadingIn;
}

void ValueReadout::showTemporaryText (const juce::String& text)
{
    if (label == nullptr || text.isEmpty())
        return;
    const bool wasActive = active;
    active = true;
    temporaryText = text;
    const auto t = now();
    showFrom (text, wasActive, t);
    // The temporary text goes straight to holding, so it stays for holdMs and then fades out
    // without a shown phase.
    fade.hold (t);
    state = holding;
}

void ValueReadout::fadeOutTemporaryText()
{
    // Does nothing while already fading out, so the running fade keeps its start time.
    if (label == nullptr || temporaryText.isEmpty() || state == fadingOut)
        return;
    fade.fadeOut (now(), label->getAlpha());
    state = fadingOut;
}

void ValueReadout::finishValue (juce::uint32 t)
{
    active = false;
    temporaryText.clear();
    // The alpha drops to 0 before the caption is set, so tick fades the caption in from nothing.
    setAlpha (0.0f);
    if (hasCaption)
    {
        label->setVisible (true);
        label->setText (captionText, juce::dontSendNotification);
        state = captionFadingIn;
        captionFadeStart = t;
    }
    else
    {
        label->setVisible (false);
        label->setText ({}, juce::dontSendNotification);
        state = hidden;
    }
}

void ValueReadout::tick (juce::uint32 t)
{
    if (label == nullptr)
        return;

    switch (state)
    {
        case valueFadingIn:
        case valueShown:
        case holding:
        case fadingOut:
        {
            const auto alpha = fade.advance (t);
            // Copies the fade's phase into state, so getState follows the fade.
            switch (fade.getPhase())
            {
                case ReadoutFade::Phase::idle:
                    finishValue (t);
                    return;
                case ReadoutFade::Phase::fadingIn: state = valueFadingIn; break;
                case ReadoutFade::Phase::shown: state = valueShown; break;
                case ReadoutFade::Phase::holding: state = holding; break;
                case ReadoutFade::Phase::fadingOut: state = fadingOut; break;
            }
            setAlpha (alpha);
            break;
        }
        case captionFadingIn:
        {
            // The caption comes back over the fade-out time.
            const auto alpha = (float) Kestrix::rt::millisecondsSince (captionFadeStart, t) / (float) fadeOutMs;
            setAlpha (alpha >= 0.999f ? 1.0f : alpha);
            if (alpha >= 0.999f)
                state = caption;
            break;
        }
        // hidden and caption need no animation.
        default:
            break;
    }
}
} // namespace tlo
