/*
 * Checks how BarButton paints and reacts by rendering it into off-screen images and probing single
 * pixels: the fill at a point clear of text, and the text colour inside the stem of a centred bold
 * "I". Each case builds a fresh button, so style flags, properties and hover never carry over
 * between cases. Hover and text fades are driven by a ManualClock stepped by hand plus explicit
 * timerCallback calls, which makes every fade value exact, and a repaint recorder counts repaints.
 * Mouse events are built by hand at a fixed point to drive right clicks and the hover lock.
 */
#include "PixelProbes.h"
#include "RepaintProbes.h"
#include "uikit/BarButton.h"
#include "uikit/ThemeFonts.h"
#include "uikit/UiClock.h"
#include "uikit/UiPalette.h"

#include <gtest/gtest.h>

#include <optional>

using Kestrix::ui::ManualClock;

namespace
{
constexpr int buttonWidth = 80;
constexpr int buttonHeight = 40;
constexpr int stemX = 40, stemY = 20;  // inside the stem of a centred "I"
constexpr int fillX = 12, fillY = 20;  // fill only

// Calls paintButton straight into an image the size of the button, so no parent, window or cached
// image takes part; the button is never painted as pressed.
juce::Image paintButton (BarButton& button, bool highlighted = false)
{
    return pixels::render (button.getWidth(), button.getHeight(),
                           [&] (juce::Graphics& g) { button.paintButton (g, highlighted, false); });
}

std::unique_ptr<BarButton> makeButton (const juce::String& text = "I")
{
    // A 36 high bold "I" centred in 80 x 40 has a stem wide enough to cover the probe at (40, 20).
    auto button = std::make_unique<BarButton> (text, ThemeFonts::bold (36.0f));
    button->setSize (buttonWidth, buttonHeight);
    return button;
}

juce::MouseEvent mouseEvent (juce::Component& target, juce::ModifierKeys mods)
{
    const juce::Point<float> position (10.0f, 10.0f);
    const auto now = juce::Time::getCurrentTime();
    // Pressure 1; orientation, rotation and both tilts 0; the target as both event component and
    // originator; one click and no drag; the down position and time equal the event's own.
    return { juce::Desktop::getInstance().getMainMouseSource(), position, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
             &target, &target, now, position, now, 1, false };
}

const auto leftButton = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
const auto rightButton = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
} // namespace

TEST (BarButton, FillAndTextColoursByStyleAndState)
{
    struct Case
    {
        const char* what;
        std::function<void (BarButton&)> setUp;
        juce::uint32 fill;
        std::optional<juce::uint32> text;
    };
    // Used with half hover: the expected fill is halfway from controlFill to blue, so the hover
    // amount is the mix factor. The signed-int case after it shows a negative int property giving
    // the same ARGB as its unsigned bits.
    static constexpr juce::uint32 blue = 0xFF0000FFu;
    // Plain buttons keep the hoverFill background whatever their hover, and their text is barFill
    // until active, toggled on or lightText. Accent buttons paint controlFill with white text and
    // tint on hover only with setHoverTintAlways or a hoverARGB property. Raised buttons go from
    // raisedFill to hoverFill on hover, and a disabled one ignores hover, active and lightText
    // alike.
    const Case cases[] = {
        { "plain", [] (BarButton&) {}, UiPalette::hoverFill, UiPalette::barFill },
        { "plain active", [] (BarButton& b) { b.setActive (true); }, UiPalette::hoverFill, UiPalette::text },
        { "plain toggled on", [] (BarButton& b) { b.setToggleState (true, juce::dontSendNotification); }, UiPalette::hoverFill, UiPalette::text },
        { "plain light text", [] (BarButton& b) { b.lightText = true; }, UiPalette::hoverFill, UiPalette::text },
        { "plain hovered", [] (BarButton& b) { b.hover = 1.0f; }, UiPalette::hoverFill, UiPalette::barFill },

        { "accent", [] (BarButton& b) { b.useAccentHoverStyle(); }, UiPalette::controlFill, 0xFFFFFFFF },
        { "accent hovered, no tint asked for", [] (BarButton& b) { b.useAccentHoverStyle(); b.hover = 1.0f; }, UiPalette::controlFill, 0xFFFFFFFF },
        { "accent hovered, tint always", [] (BarButton& b) { b.useAccentHoverStyle(); b.setHoverTintAlways (true); b.hover = 1.0f; }, UiPalette::accentAlt, 0xFFFFFFFF },
        { "accent half hovered, hoverARGB",
          [] (BarButton& b) { b.useAccentHoverStyle(); b.getProperties().set ("hoverARGB", static_cast<juce::int64> (blue)); b.hover = 0.5f; },
          juce::Colour (UiPalette::controlFill).interpolatedWith (juce::Colour (blue), 0.5f).getARGB(), 0xFFFFFFFF },
        { "accent hoverARGB as a signed int",
          [] (BarButton& b) { b.useAccentHoverStyle(); b.getProperties().set ("hoverARGB", static_cast<int> (0xFF00FF00u)); b.hover = 1.0f; },
          0xFF00FF00, 0xFFFFFFFF },
        { "accent custom colours",
          [] (BarButton& b) { b.useAccentHoverStyle(); b.setColourOverride (juce::Colour (0xFF102030u), juce::Colour (0xFF00FF00u)); },
          0xFF102030, 0xFF00FF00 },
        { "accent hover text",
          [] (BarButton& b) { b.useAccentHoverStyle(); b.getProperties().set ("hoverTextARGB", static_cast<juce::int64> (0xFFFF0000u)); b.hover = 1.0f; },
          UiPalette::controlFill, 0xFFFF0000 },
        { "accent hover text, light text wins",
          [] (BarButton& b) { b.useAccentHoverStyle(); b.lightText = true; b.getProperties().set ("hoverTextARGB", static_cast<juce::int64> (0xFFFF0000u)); b.hover = 1.0f; },
          UiPalette::controlFill, 0xFFFFFFFF },
        { "accent wins over raised", [] (BarButton& b) { b.useRaisedStyle(); b.useAccentHoverStyle(); }, UiPalette::controlFill, 0xFFFFFFFF },

        { "raised", [] (BarButton& b) { b.useRaisedStyle(); }, UiPalette::raisedFill, UiPalette::barFill },
        { "raised hovered", [] (BarButton& b) { b.useRaisedStyle(); b.hover = 1.0f; }, UiPalette::hoverFill, UiPalette::barFill },
        { "raised active", [] (BarButton& b) { b.useRaisedStyle(); b.setActive (true); }, UiPalette::raisedFill, UiPalette::text },
        { "raised disabled, hovered and active",
          [] (BarButton& b) { b.useRaisedStyle(); b.setEnabled (false); b.hover = 1.0f; b.setActive (true); b.lightText = true; },
          UiPalette::raisedFill, UiPalette::barFill },
    };

    for (const auto& c : cases)
    {
        auto button = makeButton();
        c.setUp (*button);
        const auto image = paintButton (*button);
        EXPECT_TRUE (pixels::near (image.getPixelAt (fillX, fillY), juce::Colour (c.fill)))
            << c.what << ": fill " << image.getPixelAt (fillX, fillY).toDisplayString (true);
        // Cases with no text colour check only the fill.
        if (c.text)
        {
            EXPECT_TRUE (pixels::near (image.getPixelAt (stemX, stemY), juce::Colour (*c.text), 6))
                << c.what << ": text " << image.getPixelAt (stemX, stemY).toDisplayString (true);
        }
    }
}

TEST (BarButton, DisabledParentMakesARaisedButtonDead)
{
    juce::Component parent;
    auto button = makeButton();
    button->useRaisedStyle();
    button->setActive (true);
    button->hover = 1.0f;
    parent.addAndMakeVisible (*button);
    // A disabled parent makes the button count as disabled too, so it paints exactly like the
    // disabled raised case even though its own enabled flag is still on.
    parent.setEnabled (false);
    const auto image = paintButton (*button);
    EXPECT_TRUE (pixels::near (image.getPixelAt (fillX, fillY), juce::Colour (UiPalette::raisedFill)));
    EXPECT_TRUE (pixels::near (image.getPixelAt (stemX, stemY), juce::Colour (UiPalette::barFill), 6));
}

TEST (BarButton, CornersOutlinesAndTheHoverOutline)
{
    struct Case
    {
        const char* what;
        float radius;
        bool tl, tr, bl, br;
        bool rounded;
        bool topLeftPainted, topRightPainted;
    };
    const Case cases[] = {
        { "all rounded", 12.0f, true, true, true, true, true, false, false },
        { "top left only", 12.0f, true, false, false, false, true, false, true },
        { "radius 0", 0.0f, true, true, true, true, false, true, true },
        { "no corner flags", 12.0f, false, false, false, false, false, true, true },
    };
    for (const auto& c : cases)
    {
        auto button = makeButton ("");
        button->setCornerRadius (c.radius);
        button->setRoundedCorners (c.tl, c.tr, c.bl, c.br);
        // Rounded only with a radius above 0 and at least one corner flag: radius 0 with every
        // flag set, or no flags at radius 12, both report false.
        EXPECT_EQ (button->hasRoundedCorners(), c.rounded) << c.what;
        const auto corners = button->getRoundedCorners();
        EXPECT_EQ (corners.topLeft, c.tl);
        EXPECT_EQ (corners.bottomRight, c.br);

        const auto image = paintButton (*button);
        // Pixels (0, 0) and (79, 0) sit in the cut-away of a rounded corner, so a high alpha there
        // means that corner was drawn square.
        EXPECT_EQ (pixels::alphaAt (image, 0, 0) > 240, c.topLeftPainted) << c.what;
        EXPECT_EQ (pixels::alphaAt (image, buttonWidth - 1, 0) > 240, c.topRightPainted) << c.what;

        // The dark inner border.
        button->setOutlined (true);
        const auto outlined = paintButton (*button);
        // One pixel in from the left and bottom edges the outline shows barFill, while the middle
        // keeps the hoverFill.
        EXPECT_TRUE (pixels::near (outlined.getPixelAt (1, 20), juce::Colour (UiPalette::barFill), 4)) << c.what;
        EXPECT_TRUE (pixels::near (outlined.getPixelAt (40, 38), juce::Colour (UiPalette::barFill), 4)) << c.what;
        EXPECT_TRUE (pixels::near (outlined.getPixelAt (40, 20), juce::Colour (UiPalette::hoverFill))) << c.what;

        // The plain style's hover outline: white at the hover's alpha along
        // the edge (a path stroke on the pixel edge when rounded, a framework
        // rectangle straddling two pixels when not).
        button->setOutlined (false);
        button->hover = 1.0f;
        const auto hovered = paintButton (*button);
        const auto edge = c.rounded ? 0xFFFFFFFFu : juce::Colour (UiPalette::hoverFill).interpolatedWith (juce::Colours::white, 0.5f).getARGB();
        EXPECT_TRUE (pixels::near (hovered.getPixelAt (0, 20), juce::Colour (edge), 6)) << c.what;
        EXPECT_TRUE (pixels::near (hovered.getPixelAt (40, 0), juce::Colour (edge), 6)) << c.what;
        EXPECT_TRUE (pixels::near (hovered.getPixelAt (40, 20), juce::Colour (UiPalette::hoverFill))) << c.what;
        button->hover = 0.0f;
        // With hover back at 0 the edge pixel is plain fill, so the outline's alpha follows the
        // hover amount.
        EXPECT_TRUE (pixels::near (paintButton (*button).getPixelAt (0, 20), juce::Colour (UiPalette::hoverFill))) << c.what;
    }

    // The raised and accent styles draw no hover outline.
    auto raised = makeButton ("");
    raised->useRaisedStyle();
    raised->hover = 1.0f;
    // At full hover the raised edge pixel is just the hoverFill body colour, with no white on it.
    EXPECT_TRUE (pixels::near (paintButton (*raised).getPixelAt (0, 20), juce::Colour (UiPalette::hoverFill)));
}

TEST (BarButton, TextAreaInsetLabelAndPresetDisplay)
{
    // An inset wider than half the button leaves no room: no text at all.
    auto inset = makeButton ("WWWW");
    inset->textInset = 41;
    const auto withText = paintButton (*inset);
    inset->setButtonText ("");
    const auto withoutText = paintButton (*inset);
    // Counts every pixel that changes when the text is removed; zero means the text drew nothing.
    int differing = 0;
    for (int y = 0; y < buttonHeight; ++y)
        for (int x = 0; x < buttonWidth; ++x)
            differing += withText.getPixelAt (x, y) != withoutText.getPixelAt (x, y) ? 1 : 0;
    EXPECT_EQ (differing, 0);

    // The preset display ignores the inset and centres its text.
    auto preset = makeButton();
    preset->textInset = 41;
    preset->justification = juce::Justification::centredLeft;
    preset->getProperties().set ("isPresetDisplay", true);
    // The centre stem probe finds text despite the inset of 41 and the left justification.
    EXPECT_TRUE (pixels::near (paintButton (*preset).getPixelAt (stemX, stemY), juce::Colour (UiPalette::barFill), 6));

    // The label replaces the text only while highlighted.
    auto labelled = makeButton();
    // An empty label takes over only when highlighted: then the stem probe finds bare fill, while
    // unhighlighted it still finds the "I".
    labelled->labelProvider = [] { return juce::String(); };
    EXPECT_TRUE (pixels::near (paintButton (*labelled, false).getPixelAt (stemX, stemY), juce::Colour (UiPalette::barFill), 6));
    EXPECT_TRUE (pixels::near (paintButton (*labelled, true).getPixelAt (stemX, stemY), juce::Colour (UiPalette::hoverFill)));

    // Left justification moves the text off the centre.
    auto left = makeButton();
    left->justification = juce::Justification::centredLeft;
    EXPECT_TRUE (pixels::near (paintButton (*left).getPixelAt (stemX, stemY), juce::Colour (UiPalette::hoverFill)));
}

TEST (BarButton, HoverFadesWithASmoothstepOver250Milliseconds)
{
    ManualClock clock;
    auto button = makeButton();
    button->animateHoverTo (1.0f);

    struct Step
    {
        double atMs;
        float hover;
    };
    // Smoothstep 3t² − 2t³ over 250 ms: at 50 ms t = 0.2 gives 0.12 − 0.016 = 0.104, at 125 ms t =
    // 0.5 gives 0.5, and at 200 ms t = 0.8 gives 1.92 − 1.024 = 0.896.
    const Step steps[] = { { 0.0, 0.0f }, { 50.0, 0.104f }, { 125.0, 0.5f }, { 200.0, 0.896f }, { 250.0, 1.0f } };
    const auto start = clock.now();
    for (const auto& s : steps)
    {
        clock.set (start + s.atMs);
        button->timerCallback();
        EXPECT_NEAR (button->hover, s.hover, 1.0e-3f) << s.atMs;
    }
    EXPECT_FALSE (button->isHoverAnimating());

    // Fading out from part-way starts where the hover stands.
    button->hover = 0.5f;
    button->animateHoverTo (-3.0f); // clamped to 0
    EXPECT_TRUE (button->isHoverAnimating());
    clock.advance (125.0);
    button->timerCallback();
    // The fade keeps its full 250 ms even over half the distance: 125 ms in, t = 0.5 smooths to
    // 0.5, so hover = 0.5 − 0.5 × 0.5 = 0.25.
    EXPECT_NEAR (button->hover, 0.25f, 1.0e-3f);
}

// A fade towards the hover the button already has (the owner fading out
// every button that is not hovered) runs its course without repainting.
TEST (BarButton, AFadeTowardsTheHoverItHasRepaintsNothing)
{
    ManualClock clock;
    auto button = makeButton();
    button->setVisible (true);
    auto& recorder = repaints::Recorder::on (*button);

    button->animateHoverTo (0.0f);
    for (int i = 0; i < 20; ++i)
    {
        clock.advance (16.0);
        button->timerCallback();
    }
    EXPECT_FALSE (button->isHoverAnimating());
    EXPECT_EQ (recorder.count(), 0);

    button->animateHoverTo (1.0f);
    for (int i = 0; i < 20; ++i)
    {
        clock.advance (16.0);
        button->timerCallback();
    }
    EXPECT_EQ (button->hover, 1.0f);
    // 250 ms in 16 ms ticks ends on the 16th tick at 256 ms, so there are 16 repaints and none for
    // the 4 ticks after.
    EXPECT_EQ (recorder.count(), 16) << "one repaint a tick until the fade ends";
    button->setCachedComponentImage (nullptr);
}

TEST (BarButton, RightButtonNeverClicksAndSwallowsItsRelease)
{
    ManualClock clock;
    auto button = makeButton();
    button->setVisible (true);
    int clicks = 0, rightClicks = 0;
    button->onClick = [&] { ++clicks; };

    // Without a right-click callback: hover lights and nothing else happens.
    button->mouseDown (mouseEvent (*button, rightButton));
    // A right press sets swallowMouseUp so the matching release, whatever its modifiers, does not
    // click; the release clears it again.
    EXPECT_TRUE (button->swallowMouseUp);
    button->mouseUp (mouseEvent (*button, juce::ModifierKeys()));
    EXPECT_FALSE (button->swallowMouseUp);
    EXPECT_EQ (clicks, 0);
    clock.advance (250.0);
    button->timerCallback();
    // The right press still starts the hover fade, which is complete 250 ms later.
    EXPECT_EQ (button->hover, 1.0f);

    // The release passed below carries no modifiers, so this expectation holds only if the
    // callback is handed an event that still has the right button down.
    button->onRightClick = [&] (const juce::MouseEvent& e) {
        ++rightClicks;
        EXPECT_TRUE (e.mods.isRightButtonDown());
    };
    button->mouseDown (mouseEvent (*button, rightButton));
    button->mouseUp (mouseEvent (*button, juce::ModifierKeys()));
    EXPECT_EQ (rightClicks, 1);
    EXPECT_EQ (clicks, 0);

    // A left click afterwards still clicks.
    button->mouseDown (mouseEvent (*button, leftButton));
    button->mouseUp (mouseEvent (*button, juce::ModifierKeys()));
    EXPECT_EQ (clicks, 1);
    EXPECT_EQ (rightClicks, 1);

    // Return does not click: the button consumes no key.
    EXPECT_FALSE (button->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_EQ (clicks, 1);
}

TEST (BarButton, MenuHoverLockKeepsTheHoverWhenTheMouseLeaves)
{
    for (const bool locked : { false, true })
    {
        ManualClock clock;
        auto button = makeButton();
        button->setVisible (true);
        button->mouseEnter (mouseEvent (*button, juce::ModifierKeys()));
        clock.advance (250.0);
        button->timerCallback();
        ASSERT_EQ (button->hover, 1.0f);

        // With menuHoverLock true, mouseExit leaves the hover at 1; with it false the hover fades
        // to 0 within 250 ms.
        button->getProperties().set ("menuHoverLock", locked);
        button->mouseExit (mouseEvent (*button, juce::ModifierKeys()));
        clock.advance (250.0);
        button->timerCallback();
        EXPECT_EQ (button->hover, locked ? 1.0f : 0.0f) << (locked ? "locked" : "unlocked");

        // The owner releases the lock and fades the button itself.
        button->getProperties().set ("menuHoverLock", false);
        // fadeHoverOut fades the button itself once the lock is off, with the mouse already gone.
        button->fadeHoverOut();
        clock.advance (250.0);
        button->timerCallback();
        EXPECT_EQ (button->hover, 0.0f);
    }
}

TEST (BarButton, TextCrossFadeRunsRestartsAndIgnoresTheSameText)
{
    ManualClock clock;
    auto button = makeButton ("A");

    // The new text takes effect at once; previousText keeps the old one and textFade runs from 0
    // to 1 over the given time, so 100 of 200 ms gives 0.5.
    button->setButtonTextFaded ("B", 200);
    EXPECT_EQ (button->getButtonText(), "B");
    EXPECT_EQ (button->previousText, "A");
    EXPECT_EQ (button->textFade, 0.0f);
    EXPECT_TRUE (button->isTextFading());

    clock.advance (100.0);
    button->timerCallback();
    EXPECT_NEAR (button->textFade, 0.5f, 1.0e-4f);

    // The same text during a fade restarts it from the current text.
    button->setButtonTextFaded ("B", 200);
    EXPECT_EQ (button->previousText, "B");
    EXPECT_EQ (button->textFade, 0.0f);
    // The restarted fade lasts a full 200 ms: at 199 ms it still runs, at 200 ms it stops with
    // textFade 1, and it never starts a hover animation.
    clock.advance (199.0);
    button->timerCallback();
    EXPECT_TRUE (button->isTextFading());
    clock.advance (1.0);
    button->timerCallback();
    EXPECT_FALSE (button->isTextFading());
    EXPECT_EQ (button->textFade, 1.0f);
    EXPECT_FALSE (button->isHoverAnimating());

    // The same text with no fade running changes nothing.
    button->previousText = "untouched";
    button->setButtonTextFaded ("B", 200);
    EXPECT_EQ (button->previousText, "untouched");
    EXPECT_FALSE (button->isTextFading());
    EXPECT_FALSE (button->isHoverAnimating());

    // 0 ms counts as 1 ms: the new text is complete on the next tick.
    button->setButtonTextFaded ("C", 0);
    clock.advance (16.0);
    button->timerCallback();
    EXPECT_FALSE (button->isTextFading());
    EXPECT_EQ (button->previousText, "C");
}

TEST (BarButton, CrossFadingTextsShareTheAlphaBetweenThem)
{
    ManualClock clock;
    auto button = makeButton ("I");
    button->lightText = true;

    // With lightText the stem is drawn in UiPalette::text; the old text fades as 1 − textFade
    // while the empty new text draws nothing, so at 100 of 200 ms the stem is half text and half
    // hoverFill, and at 200 ms plain fill.
    button->setButtonTextFaded ("", 200);
    // The old text fully shown at the start, the empty new one adds nothing.
    EXPECT_TRUE (pixels::near (paintButton (*button).getPixelAt (stemX, stemY), juce::Colour (UiPalette::text), 6));
    clock.advance (100.0);
    button->timerCallback();
    const auto half = juce::Colour (UiPalette::hoverFill).interpolatedWith (juce::Colour (UiPalette::text), 0.5f);
    EXPECT_TRUE (pixels::near (paintButton (*button).getPixelAt (stemX, stemY), half, 6));
    clock.advance (100.0);
    button->timerCallback();
    EXPECT_TRUE (pixels::near (paintButton (*button).getPixelAt (stemX, stemY), juce::Colour (UiPalette::hoverFill)));
}
