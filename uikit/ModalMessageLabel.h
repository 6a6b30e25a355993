// A multi-line message: always centred, wrapped inside its width (a word too
// long for a line is broken between characters), vertically centred while it
// fits and scrollable with a thin bar and the mouse wheel when it does not.
// The text area is the width minus 14 px: 10 for the scroll bar and a 4 px gap.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Kestrix::ui
{
class ModalMessageLabel : public juce::Label,
                          private juce::ScrollBar::Listener
{
public:
    static constexpr int scrollBarWidth = 10;
    static constexpr int textInset = 14;

    ModalMessageLabel();
    ~ModalMessageLabel() override;

    // The height the message needs at this width (4 for an empty message).
    int getHeightForWidth (int width) const;

    void resized() override;
    void paint (juce::Graphics& g) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

    bool isScrollBarShown() const noexcept { return scrollBar.isVisible(); }
    const juce::ScrollBar& getScrollBar() const noexcept { return scrollBar; }

protected:
    void textWasChanged() override;
    void colourChanged() override;

private:
    void scrollBarMoved (juce::ScrollBar*, double) override;
    void layOut (juce::TextLayout& target, int width) const;

    juce::TextLayout layout;
    juce::ScrollBar scrollBar { true };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModalMessageLabel)
};

// The text with every word that is wider than maxWidth at this font broken
// onto lines of its own that fit (line breaks inserted between characters).
juce::String breakOverWideWords (const juce::String& text, const juce::Font& font, float maxWidth);
} // namespace Kestrix::ui
