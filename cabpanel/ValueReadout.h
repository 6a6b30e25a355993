// The label under a cab panel slider: a caption while idle, the slider's value
// while it is dragged and for a hold time after, then a fade back to the
// caption. The same label can show a temporary text for the hold time.
//
// The read-out hooks itself into the slider's onValueChange, onDragStart and
// onDragEnd (calling the handlers it replaced first) and gives them back when
// it goes. Its owner calls tick on every animation step. The fade-in, hold and
// fade-out are a ReadoutFade on the UI clock's millisecond counter. Message
// thread only.
#pragma once

#include "ReadoutFade.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tlo
{
class ValueReadout
{
public:
    enum State
    {
        hidden = 0,        // no caption; the label is invisible
        caption = 1,       // the caption is shown
        valueFadingIn = 2, // the value fades in
        valueShown = 3,    // a drag is running
        holding = 4,       // the value or a temporary text is held
        fadingOut = 5,
        captionFadingIn = 6
    };

    ValueReadout (juce::Slider& slider, juce::Label& label, std::function<juce::String()> formatter, bool hasCaption,
                  const juce::String& caption, double holdSeconds, double fadeSeconds);
    ~ValueReadout();

    // One step of the animation at the given time.
    void tick (juce::uint32 now);

    // Shows a text in place of the caption or value for the hold time.
    void showTemporaryText (const juce::String& text);
    // Fades a temporary text out now, from its current opacity.
    void fadeOutTemporaryText();
    // What the start of a drag does: the value replaces the caption at once,
    // or continues from the opacity it still has.
    void beginShowValue();

    bool isActive() const noexcept { return active; }
    const juce::String& getTemporaryText() const noexcept { return temporaryText; }
    int getState() const noexcept { return state; }

private:
    juce::String formattedValue() const;
    void valueChanged();
    void dragEnded();
    // Shows text in the label, from the opacity it has when a value or text
    // was already showing, else from 0.
    void showFrom (const juce::String& text, bool wasActive, juce::uint32 now);
    void setAlpha (float alpha);
    // The value's fade has run out: back to the caption, or hidden.
    void finishValue (juce::uint32 now);

    juce::Component::SafePointer<juce::Slider> slider;
    juce::Component::SafePointer<juce::Label> label;
    std::function<juce::String()> formatter;
    bool hasCaption;
    juce::String captionText;
    int holdMs;
    int fadeOutMs;
    int fadeInMs = 50;
    ReadoutFade fade;
    juce::Colour textColour { 0xFFFFFFFF };
    juce::Font font;
    std::function<void()> previousValueChange, previousDragStart, previousDragEnd;
    int state = hidden;
    juce::uint32 captionFadeStart = 0;
    bool active = false;
    juce::String temporaryText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ValueReadout)
};
} // namespace tlo
