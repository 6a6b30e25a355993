/*
 * Checks the confirm and preset-name dialog contents against fixed pixel layouts, and the message
 * label they share. For that label it checks how its height follows its text, when its scroll bar
 * shows, how the wheel moves it and how over-wide words are broken. A confirmation grows with its
 * message until it reaches 360 px, and past that the label scrolls instead. Each test builds its
 * own components, so no state passes from one test to the next.
 */
#include "DialogTestSupport.h"
#include "PixelProbes.h"
#include "uikit/DialogContents.h"
#include "uikit/ThemeFonts.h"

#include <gtest/gtest.h>

using juce::Rectangle;
using Kestrix::ui::ModalMessageLabel;

namespace
{
// A message of n short lines.
juce::String linesOfText (int n)
{
    juce::StringArray lines;
    for (int i = 0; i < n; ++i)
        lines.add ("Line " + juce::String (i + 1));
    // With no trailing newline, n gives exactly n text lines, numbered from 1; n = 0 gives an
    // empty string.
    return lines.joinIntoString ("\n");
}
} // namespace

TEST (DialogContents, AOneLineConfirmationIs480By180WithItsPartsWhereTheyBelong)
{
    KexDialog::ConfirmContent two ("Delete preset", "Delete \"Crunch\"?", "Delete", "keep");
    // Both button texts are empty, so the OK button falls back to "OK" and the cancel button is
    // hidden, as the checks further down show.
    KexDialog::ConfirmContent one ("User IRs", "Loaded 3 IRs", "", "");

    for (auto* c : { &two, &one })
    {
        EXPECT_EQ (c->getBounds(), Rectangle<int> (0, 0, 480, 180));
        EXPECT_EQ (c->getMessageLabel().getBounds(), Rectangle<int> (14, 46, 452, 68));
        // The width is zeroed because the brand label is as wide as its measured text; only its
        // position and height are fixed here, and its right edge meets the title's left edge.
        EXPECT_EQ (c->getBrandLabel().getBounds().withWidth (0), Rectangle<int> (12, 6, 0, 28));
        EXPECT_EQ (c->getBrandLabel().getRight(), c->getTitleLabel().getX());
        EXPECT_EQ (c->getTitleLabel().getRight(), 468);
        EXPECT_EQ (c->getBrandLabel().getText(), "Kestrix  |");
        EXPECT_FALSE (c->getMessageLabel().isScrollBarShown());
    }

    // Two 128-px buttons with a 20-px gap are centred in 480: (480 - 276) / 2 = 102, and the
    // second starts at 102 + 148 = 250.
    EXPECT_EQ (two.getOkButton().getBounds(), Rectangle<int> (102, 126, 128, 32));
    EXPECT_EQ (two.getCancelButton().getBounds(), Rectangle<int> (250, 126, 128, 32));
    EXPECT_EQ (two.getOkButton().getButtonText(), "DELETE");
    EXPECT_EQ (two.getCancelButton().getButtonText(), "KEEP");

    // A lone button is centred alone: (480 - 128) / 2 = 176.
    EXPECT_EQ (one.getOkButton().getBounds(), Rectangle<int> (176, 126, 128, 32));
    EXPECT_EQ (one.getOkButton().getButtonText(), "OK");
    EXPECT_FALSE (one.getCancelButton().isVisible());

    // Only the OK text is empty, so OK falls back to "OK" while the cancel button, given "x",
    // stays visible.
    KexDialog::ConfirmContent fallback ("t", "m", "", "x");
    EXPECT_EQ (fallback.getOkButton().getButtonText(), "OK");
    EXPECT_TRUE (fallback.getCancelButton().isVisible());
}

TEST (DialogContents, ALongMessageStopsTheDialogAt360AndScrolls)
{
    ModalMessageLabel probe;
    probe.setFont (ThemeFonts::medium (16.0f));
    int lines = 1;
    // The loop adds lines until the text height (height for width less the 4-px padding) reaches
    // 300 px, giving the first line count that cannot fit without scrolling.
    while (probe.getHeightForWidth (452) - 4 < 300)
        probe.setText (linesOfText (++lines), juce::dontSendNotification);

    KexDialog::ConfirmContent tall ("t", linesOfText (lines), "OK", "");
    // At the 360-px cap the label keeps 248 px from y 46, which leaves 66 px below it; the button
    // sits 12 px under the label, at 306.
    EXPECT_EQ (tall.getHeight(), 360);
    auto& label = tall.getMessageLabel();
    EXPECT_EQ (label.getBounds(), Rectangle<int> (14, 46, 452, 248));
    EXPECT_TRUE (label.isScrollBarShown());
    // The bar takes the rightmost 10 px of the 452-px label.
    EXPECT_EQ (label.getScrollBar().getBounds(), Rectangle<int> (442, 0, 10, 248));
    EXPECT_EQ (tall.getOkButton().getY(), 306);

    // A message that just fits grows the dialog instead.
    KexDialog::ConfirmContent fits ("t", linesOfText (6), "OK", "");
    // Above the label there are 46 px and below it 66 px, 112 px in all, the same chrome as in the
    // capped layout and as 180 - 68 for one line.
    EXPECT_EQ (fits.getHeight(), fits.getMessageLabel().getHeightForWidth (452) + 112);
    EXPECT_FALSE (fits.getMessageLabel().isScrollBarShown());
}

TEST (DialogContents, TheMessageScrollBarShowsOnlyWhileTheTextIsTallerAndTheWheelScrollsIt)
{
    ModalMessageLabel label;
    label.setFont (ThemeFonts::medium (16.0f));
    label.setText (linesOfText (12), juce::dontSendNotification);
    const auto needed = label.getHeightForWidth (300);

    label.setSize (300, needed);
    EXPECT_FALSE (label.isScrollBarShown()) << "text plus 4 px fits exactly";
    label.mouseWheelMove (dialogtest::mouseAt (label, { 10, 10 }), dialogtest::wheel (-1.0f, false));
    EXPECT_EQ (label.getScrollBar().getCurrentRangeStart(), 0.0) << "no scrolling without the bar";

    label.setSize (300, 100);
    ASSERT_TRUE (label.isScrollBarShown());
    label.mouseWheelMove (dialogtest::mouseAt (label, { 10, 10 }), dialogtest::wheel (-0.25f, false));
    // These positions pin the scale of each wheel kind: a -0.25 step that isn't smooth moves 35
    // px, and a smooth -0.05 step moves 25.6 px more.
    EXPECT_DOUBLE_EQ (label.getScrollBar().getCurrentRangeStart(), 35.0);
    label.mouseWheelMove (dialogtest::mouseAt (label, { 10, 10 }), dialogtest::wheel (-0.05f, true));
    EXPECT_NEAR (label.getScrollBar().getCurrentRangeStart(), 35.0 + 25.6, 1e-3);

    // Setting new text resets the scroll position and re-checks whether the bar is needed.
    label.setText ("Another message", juce::dontSendNotification);
    EXPECT_FALSE (label.isScrollBarShown());
    EXPECT_EQ (label.getScrollBar().getCurrentRangeStart(), 0.0) << "a new text starts at the top";

    label.setText (linesOfText (12), juce::dontSendNotification);
    EXPECT_TRUE (label.isScrollBarShown());
    label.setSize (300, needed + 20);
    EXPECT_FALSE (label.isScrollBarShown()) << "resizing back hides it";

    ModalMessageLabel empty;
    // An empty label still reports the 4 px of padding.
    EXPECT_EQ (empty.getHeightForWidth (300), 4);
}

TEST (DialogContents, AWordTooLongForALineWrapsInsideTheTextArea)
{
    ModalMessageLabel label;
    label.setFont (ThemeFonts::medium (16.0f));
    label.setColour (juce::Label::textColourId, juce::Colours::white);
    label.setText ("File " + juce::String::repeatedString ("W", 120) + " was not found", juce::dontSendNotification);
    label.setSize (452, 248);

    const auto image = pixels::snapshot (label);
    int inked = 0;
    int rowsInked = 0;
    for (int y = 0; y < image.getHeight(); ++y)
    {
        bool rowHasInk = false;
        for (int x = 0; x < image.getWidth(); ++x)
        {
            if (pixels::alphaAt (image, x, y) == 0)
                continue;
            // 452 - 14 = 438: no ink may fall in the 14-px lane at the right edge.
            EXPECT_LT (x, 452 - 14) << "ink in the scroll-bar lane at y " << y;
            ++inked;
            rowHasInk = true;
        }
        rowsInked += rowHasInk ? 1 : 0;
    }
    EXPECT_GT (inked, 0);
    // More than 48 inked rows means more than three lines at the 16-px font.
    EXPECT_GT (rowsInked, 16 * 3) << "the word takes several lines";

    // At a width of 10000 the text fits on one line, so this is one line plus padding; at 452 px
    // the text must take more than three such lines.
    const auto single = label.getHeightForWidth (10000);
    EXPECT_GT (label.getHeightForWidth (452), 3 * (single - 4));

    // Text that fits is left alone; only over-wide words are broken.
    const auto font = ThemeFonts::medium (16.0f);
    EXPECT_EQ (Kestrix::ui::breakOverWideWords ("short words\nstay", font, 200.0f), "short words\nstay");
    for (const auto& line : juce::StringArray::fromLines (Kestrix::ui::breakOverWideWords (juce::String::repeatedString ("x", 80), font, 100.0f)))
        EXPECT_LE (font.getStringWidthFloat (line), 100.0f);
}

TEST (DialogContents, TheNameDialogIs640By224WithItsPartsWhereTheyBelong)
{
    KexDialog::PresetNameContent content ("Save preset", "Name your preset", "Crunch");
    EXPECT_EQ (content.getBounds(), Rectangle<int> (0, 0, 640, 224));

    const auto& brand = content.getBrandLabel().getBounds();
    EXPECT_EQ (brand.withWidth (0), Rectangle<int> (12, 6, 0, 36));
    // The brand label is its text's width plus 10 px, and the title takes the rest of the 616-px
    // row that starts at x 12.
    EXPECT_EQ (brand.getWidth(), KexDialog::measureTextWidth ("Kestrix  |", ThemeFonts::bold (16.0f)) + 10);
    EXPECT_EQ (content.getTitleLabel().getBounds(), Rectangle<int> (12 + brand.getWidth(), 6, 616 - brand.getWidth(), 36));
    EXPECT_EQ (content.getMessageLabel().getBounds(), Rectangle<int> (12, 77, 616, 24));
    EXPECT_EQ (content.getTextEditor().getBounds(), Rectangle<int> (24, 115, 592, 32));
    // The same two-button centring in 640: (640 - 276) / 2 = 182, then 182 + 148 = 330.
    EXPECT_EQ (content.getConfirmButton().getBounds(), Rectangle<int> (182, 170, 128, 32));
    EXPECT_EQ (content.getCancelButton().getBounds(), Rectangle<int> (330, 170, 128, 32));
    EXPECT_EQ (content.getConfirmButton().getButtonText(), "SAVE");
    EXPECT_EQ (content.getCancelButton().getButtonText(), "CANCEL");
    EXPECT_EQ (content.getMessageLabel().getFont().getHeight(), 15.0f);
    EXPECT_FALSE (content.getTextEditor().isMultiLine());
    EXPECT_EQ (content.getTextEditor().getText(), "Crunch");
    EXPECT_TRUE (content.acceptsReturnKey (juce::KeyPress (juce::KeyPress::returnKey)));
}
