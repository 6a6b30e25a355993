#include "ValueReadout.h"

#include "uikit/ThemeFonts.h"
#include "uikit/UiClock.h"

namespace tlo
{
namespace
{
juce::uint32 now() { return Kestrix::ui::Clock::millisecondCounter(); }

// Milliseconds from start to t, negative when t is earlier.
float elapsed (juce::uint32 t, juce::uint32 start) { return (float) (juce::int32) (t - start); }
} // namespace

ValueReadout::ValueReadout (juce::Slider& s, juce::Label& l, std::function<juce::String()> format, bool withCaption,
                            const juce::String& captionToShow, double holdSeconds, double fadeSeconds)
    : slider (&s),
      label (&l),
      formatter (std::move (format)),
      hasCaption (withCaption),
      captionText (captionToShow),
      holdMs (juce::jmax (0, juce::roundToInt (holdSeconds * 1000.0))),
      fadeOutMs (juce::roundToInt (fadeSeconds * 1000.0)),
      font (ThemeFonts::medium (18.0f))
{
    if (fadeOutMs < 1)
        fadeOutMs = 250;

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

    previousValueChange = std::move (s.onValueChange);
    previousDragStart = std::move (s.onDragStart);
    previousDragEnd = std::move (s.onDragEnd);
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
    if (label != nullptr && active && temporaryText.isEmpty())
        label->setText (formattedValue(), juce::dontSendNotification);
}

void ValueReadout::dragEnded()
{
    if (label == nullptr || ! active)
        return;
    state = holding;
    stateTime = now();
}

void ValueReadout::showFrom (const juce::String& text, bool wasActive, juce::uint32 t)
{
    label->setVisible (true);
    label->setText (text, juce::dontSendNotification);
    const float alpha = wasActive ? label->getAlpha() : 0.0f;
    setAlpha (alpha);
    fadeStart = t - (juce::uint32) juce::roundToInt ((float) fadeInMs * alpha);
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
    state = holding;
    stateTime = t;
}

void ValueReadout::fadeOutTemporaryText()
{
    if (label == nullptr || temporaryText.isEmpty() || state == fadingOut)
        return;
    state = fadingOut;
    stateTime = now() - (juce::uint32) juce::roundToInt ((float) fadeOutMs * (1.0f - label->getAlpha()));
}

void ValueReadout::tick (juce::uint32 t)
{
    if (label == nullptr)
        return;

    auto fadeInAlpha = [&] { return fadeInMs < 1 ? 1.0f : elapsed (t, fadeStart) / (float) fadeInMs; };
    // A fade in that is all but complete ends in the next state.
    auto fadeIn = [this] (float alpha, State next)
    {
        alpha = juce::jlimit (0.0f, 1.0f, alpha);
        setAlpha (alpha >= 0.999f ? 1.0f : alpha);
        if (alpha >= 0.999f)
            state = next;
    };

    switch (state)
    {
        case valueFadingIn:
            fadeIn (fadeInAlpha(), valueShown);
            break;
        case holding:
            if (label->getAlpha() < 1.0f)
                setAlpha (fadeInAlpha());
            if (elapsed (t, stateTime) >= (float) holdMs)
            {
                state = fadingOut;
                stateTime = t;
            }
            break;
        case fadingOut:
        {
            const float alpha = juce::jlimit (0.0f, 1.0f, 1.0f - elapsed (t, stateTime) / (float) fadeOutMs);
            if (alpha > 0.001f)
            {
                setAlpha (alpha);
                break;
            }
            active = false;
            temporaryText.clear();
            setAlpha (0.0f);
            if (hasCaption)
            {
                label->setVisible (true);
                label->setText (captionText, juce::dontSendNotification);
                state = captionFadingIn;
                stateTime = t;
            }
            else
            {
                label->setVisible (false);
                label->setText ({}, juce::dontSendNotification);
                state = hidden;
            }
            break;
        }
        case captionFadingIn:
            fadeIn (elapsed (t, stateTime) / (float) fadeOutMs, caption);
            break;
        default:
            break;
    }
}
} // namespace tlo
