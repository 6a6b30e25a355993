/*
 * Draws a label's text as a wrapped, centred text layout and scrolls it with its own scroll bar
 * when it is taller than the component. Height queries lay the text out into a throwaway layout.
 * resized() rebuilds the stored layout that paint() draws, and text and colour changes go through
 * resized(). The scroll bar's range start is the scroll offset in pixels, which paint() and the
 * wheel handler both use.
 */
#include "ModalMessageLabel.h"

namespace Kestrix::ui
{
namespace
{
    // Height limit handed to the layout, large enough that no message is cut off vertically.
    constexpr float maxLayoutHeight = 10000000.0f;
    constexpr double smoothWheelStep = 512.0;
    constexpr double notchedWheelStep = 140.0;

    // At least 1 px, so a component narrower than the 14 px inset still gets a usable layout
    // width.
    int textWidthFor (int width) { return juce::jmax (width - ModalMessageLabel::textInset, 1); }
} // namespace

juce::String breakOverWideWords (const juce::String& text, const juce::Font& font, float maxWidth)
{
    juce::String result;
    juce::String word;

    // Appends the pending word whole if it fits. Otherwise the word is split greedily into lines
    // holding as many characters as fit, each line but the last ending in a newline. A single
    // character wider than maxWidth still goes on a line alone, because a line is never left
    // empty.
    auto flushWord = [&]
    {
        if (word.isEmpty())
            return;

        if (font.getStringWidthFloat (word) <= maxWidth)
        {
            result += word;
            word.clear();
            return;
        }

        juce::String line;
        for (auto p = word.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = juce::String::charToString (p.getAndAdvance());
            if (line.isNotEmpty() && font.getStringWidthFloat (line + c) > maxWidth)
            {
                result += line + "\n";
                line = c;
            }
            else
            {
                line += c;
            }
        }
        result += line;
        word.clear();
    };

    // Whitespace ends a word and is copied through unchanged, so the text's own spaces and line
    // breaks survive.
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (juce::CharacterFunctions::isWhitespace (c))
        {
            flushWord();
            result += juce::String::charToString (c);
        }
        else
        {
            word += juce::String::charToString (c);
        }
    }
    // Flushes the last word, which has no trailing whitespace to trigger it.
    flushWord();
    return result;
}

ModalMessageLabel::ModalMessageLabel()
{
    setMinimumHorizontalScale (1.0f);
    setEditable (false, false, false);

    addChildComponent (scrollBar);
    scrollBar.setAutoHide (true);
    scrollBar.setColour (juce::ScrollBar::thumbColourId, juce::Colour (0x80FFFFFFu));
    scrollBar.setColour (juce::ScrollBar::trackColourId, juce::Colours::transparentBlack);
    scrollBar.setSingleStepSize (20.0);
    scrollBar.addListener (this);
}

ModalMessageLabel::~ModalMessageLabel()
{
    scrollBar.removeListener (this);
}

void ModalMessageLabel::layOut (juce::TextLayout& target, int width) const
{
    const auto font = getFont();
    const auto maxWidth = static_cast<float> (textWidthFor (width));

    // The text layout here does not wrap inside words, so words that cannot
    // fit on a line are broken up first.
    juce::AttributedString text;
    text.append (breakOverWideWords (getText(), font, maxWidth), font, findColour (juce::Label::textColourId));
    text.setJustification (juce::Justification::centred);
    text.setLineSpacing (0.0f);
    text.setWordWrap (juce::AttributedString::byChar);

    target.createLayout (text, maxWidth, maxLayoutHeight);
}

int ModalMessageLabel::getHeightForWidth (int width) const
{
    juce::TextLayout measured;
    layOut (measured, width);

    // Text with no lines gets just the 4 px of padding that is added below.
    if (measured.getNumLines() == 0)
        return 4;

    // The union of all line bounds spans from the top of the first line to the bottom of the last.
    // For example, lines at 0–17 and 17–34 give ceil(34) + 4 = 38.
    auto bounds = measured.getLine (0).getLineBounds();
    for (int i = 1; i < measured.getNumLines(); ++i)
        bounds = bounds.getUnion (measured.getLine (i).getLineBounds());

    return static_cast<int> (std::ceil (bounds.getHeight())) + 4;
}

void ModalMessageLabel::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();

    layOut (layout, w);
    const auto textHeight = static_cast<double> (layout.getHeight());

    scrollBar.setBounds (w - scrollBarWidth, 0, scrollBarWidth, h);
    // The range covers the text plus 4 px, but never less than the view, so the thumb fills the
    // track when everything fits. For example, text 300 high in a 200 px label gives a range of
    // 0–304 with 200 visible.
    scrollBar.setRangeLimits (0.0, juce::jmax (textHeight + 4.0, static_cast<double> (h)));
    // Keeps the scroll position and sets the visible span to the component's height; the scroll
    // bar keeps the start within the new limits.
    scrollBar.setCurrentRange (scrollBar.getCurrentRangeStart(), static_cast<double> (h));
    scrollBar.setVisible (textHeight + 4.0 > h);
}

void ModalMessageLabel::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = static_cast<float> (getHeight());
    const auto textHeight = layout.getHeight();

    // While scrolling, the text moves up by the scroll offset; while it fits, it is centred
    // vertically but never placed above the top.
    const float y = scrollBar.isVisible() ? -static_cast<float> (scrollBar.getCurrentRangeStart())
                                          : juce::jmax ((h - textHeight) * 0.5f, 0.0f);

    juce::Graphics::ScopedSaveState saved (g);
    // The clip keeps the text out of the right-hand column where the scroll bar sits.
    g.reduceClipRegion (0, 0, juce::jmax (w - textInset, 0), getHeight());
    layout.draw (g, { 0.0f, y, static_cast<float> (textWidthFor (w)), textHeight });
}

void ModalMessageLabel::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    if (! scrollBar.isVisible())
        return;

    const auto step = wheel.isSmooth ? smoothWheelStep : notchedWheelStep;
    // A positive deltaY (wheel up) moves towards the top. Smooth deltas are scaled by 512, notched
    // ones by 140.
    scrollBar.setCurrentRangeStart (scrollBar.getCurrentRangeStart() - wheel.deltaY * step);
}

void ModalMessageLabel::textWasChanged()
{
    // A new message starts scrolled to the top before the layout is rebuilt.
    scrollBar.setCurrentRange (0.0, scrollBar.getCurrentRangeSize());
    resized();
    repaint();
}

void ModalMessageLabel::colourChanged()
{
    // The layout carries the text colour inside its attributed string, so a colour change needs a
    // new layout.
    resized();
    repaint();
}

void ModalMessageLabel::scrollBarMoved (juce::ScrollBar*, double)
{
    // paint() reads the scroll offset, so any movement of the bar only needs a repaint.
    repaint();
}
} // namespace Kestrix::ui
