// Pixel probes of the cab panel's knobs, sliders, buttons and painted-over
// switch areas, rendered without a window.
#include "DesktopTestSupport.h"
#include "PixelProbes.h"

#include "cabpanel/CabButtons.h"
#include "cabpanel/CabPanelLookAndFeels.h"
#include "cabpanel/HoverFadeRegistry.h"
#include "engine/ParameterStoreHost.h"
#include "uikit/ThemeFonts.h"
#include "uikit/UiClock.h"
#include "uikit/UiPalette.h"

#include <gtest/gtest.h>

using Kestrix::ui::ManualClock;

namespace
{
// Colour c at alpha a (0..255) drawn over what is there.
juce::Colour over (juce::Colour top, juce::Colour below) { return below.overlaidWith (top); }

// Loose thresholds so anti-aliased glyph pixels still count as red.
bool isRed (juce::Colour c) { return c.getAlpha() > 200 && c.getRed() > 150 && c.getGreen() < 60 && c.getBlue() < 90; }
bool isWhite (juce::Colour c) { return c.getAlpha() > 200 && c.getRed() > 230 && c.getGreen() > 230 && c.getBlue() > 230; }

// A 64 x 64 rotary slider with no text box, drawn by MasterKnobLookAndFeel, so its centre is at
// (32, 32).
struct Knob
{
    Knob()
    {
        slider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        slider.setRange (0.0, 1.0);
        slider.setSize (64, 64);
        slider.setLookAndFeel (&lookAndFeel);
    }
    // The destructor body runs before either member is destroyed, so the slider lets go of the
    // look-and-feel first.
    ~Knob() { slider.setLookAndFeel (nullptr); }

    tlo::MasterKnobLookAndFeel lookAndFeel;
    juce::Slider slider;
};
} // namespace

TEST (CabKnobDrawing, TrackValueArcBodyAndDotEnabledAndDisabled)
{
    const juce::Colour track (0xFF5A5A5A);
    // The track at nine o'clock: (32 - 28.2, 32), two pixels fully covered.
    const juce::Point<int> onTrack (3, 32);
    const juce::Point<int> centre (32, 32);
    // The dot at the end of a full value arc (angle 2.8 pi, 14.744 px out).
    const juce::Point<int> dotAtMax (40, 43);

    struct Case
    {
        const char* what;
        bool enabled;
        double value;
        juce::Colour atTrack, atDot;
    };
    const juce::Colour body (UiPalette::raisedFill);
    // Disabled knobs draw the track and value arc translucent, the track at alpha 89 and the white
    // arc at alpha 128 over it. At minimum there is no arc, so the dot probe reads the body
    // colour.
    const Case cases[] = {
        { "enabled, at minimum", true, 0.0, track, body },
        { "enabled, at maximum", true, 1.0, juce::Colours::white, juce::Colours::white },
        { "disabled, at minimum", false, 0.0, track.withAlpha ((juce::uint8) 89), body },
        { "disabled, at maximum", false, 1.0, over (juce::Colours::white.withAlpha ((juce::uint8) 128), track.withAlpha ((juce::uint8) 89)),
          over (juce::Colours::white.withAlpha ((juce::uint8) 128), body) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Knob knob;
        knob.slider.setValue (c.value, juce::dontSendNotification);
        knob.slider.setEnabled (c.enabled);
        const auto image = pixels::snapshot (knob.slider);
        // Translucent pixels lose a little colour precision to premultiplication.
        EXPECT_NEAR ((int) image.getPixelAt (onTrack.x, onTrack.y).getAlpha(), (int) c.atTrack.getAlpha(), 1);
        EXPECT_TRUE (pixels::near (image.getPixelAt (onTrack.x, onTrack.y), c.atTrack, 3))
            << image.getPixelAt (onTrack.x, onTrack.y).toDisplayString (true);
        EXPECT_TRUE (pixels::near (image.getPixelAt (dotAtMax.x, dotAtMax.y), c.atDot, 1))
            << image.getPixelAt (dotAtMax.x, dotAtMax.y).toDisplayString (true);
        // The centre reads the exact raisedFill in every case, enabled or not, and the corner of
        // the 64 x 64 image stays transparent.
        EXPECT_EQ (pixels::argbAt (image, centre.x, centre.y), UiPalette::raisedFill);
        EXPECT_EQ (pixels::alphaAt (image, 0, 0), 0);
    }
}

TEST (CabKnobDrawing, TheBodyFollowsTheHoverFadeOnlyWhileEnabled)
{
    Knob knob;
    registerHoverFade (knob.slider, true);
    // A full hover fade paints the body in hoverFill; half of it gives cabTileColour (0.5), the
    // same blend the cab tiles are checked against.
    findHoverFade (knob.slider)->amount = 1.0f;
    EXPECT_EQ (pixels::argbAt (pixels::snapshot (knob.slider), 32, 32), UiPalette::hoverFill);
    findHoverFade (knob.slider)->amount = 0.5f;
    EXPECT_EQ (pixels::argbAt (pixels::snapshot (knob.slider), 32, 32), tlo::cabTileColour (0.5f).getARGB());
    removeHoverFadesUnder (knob.slider);
}

TEST (CabSliderDrawing, ProgressFillUnlessHiddenAndAThumbThatGrowsWithHover)
{
    struct Case
    {
        const char* what;
        bool hideFill, enabled;
        float hover;
        juce::uint32 leftOfThumb;
        bool wideThumb;
    };
    // The progress fill left of the thumb is white unless kexHideProgressFill is set or the slider
    // is disabled, and the track right of it stays controlFill. A disabled slider keeps the small
    // thumb even at full hover.
    const Case cases[] = {
        { "room slider", false, true, 0.0f, 0xFFFFFFFF, false },
        { "blend slider", true, true, 0.0f, UiPalette::controlFill, false },
        { "room slider disabled", false, false, 1.0f, UiPalette::controlFill, false },
        { "room slider hovered", false, true, 1.0f, 0xFFFFFFFF, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        tlo::XYSliderLookAndFeel lookAndFeel;
        juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
        slider.setLookAndFeel (&lookAndFeel);
        slider.setRange (0.0, 1.0);
        slider.setValue (0.5, juce::dontSendNotification);
        slider.setSize (204, 34);
        slider.setEnabled (c.enabled);
        slider.getProperties().set ("kexHideProgressFill", c.hideFill);
        registerHoverFade (slider, false);
        findHoverFade (slider)->amount = c.hover;

        const auto image = pixels::snapshot (slider);
        // The thumb is centred at x 102, half of 204, for the value 0.5; the track row is y 16.
        const int thumbX = 102, trackY = 16;
        EXPECT_EQ (pixels::argbAt (image, 40, trackY), c.leftOfThumb);
        EXPECT_EQ (pixels::argbAt (image, 170, trackY), UiPalette::controlFill);
        EXPECT_EQ (pixels::argbAt (image, thumbX, 17), 0xFFFFFFFFu);
        // 16 px across at rest, 24 px with a full hover.
        EXPECT_EQ (isWhite (image.getPixelAt (thumbX + 10, 8 + 9)), c.wideThumb);
        EXPECT_EQ (isWhite (image.getPixelAt (thumbX, 17 - 10)), c.wideThumb);
        // The shadow darkens the track's surroundings beside the thumb.
        EXPECT_GT (pixels::alphaAt (image, thumbX - 12, 11), 0);
        // The radius the look-and-feel reports stays 17 whatever the hover.
        EXPECT_EQ (lookAndFeel.getSliderThumbRadius (slider), 17);

        removeHoverFadesUnder (slider);
        slider.setLookAndFeel (nullptr);
    }
}

TEST (CabPanelFonts, LabelsKeepTheirFontOnlyWhenAsked)
{
    tlo::CabViewLNF lookAndFeel;
    juce::Label label;
    label.setFont (ThemeFonts::bold (30.0f));
    // Without kexKeepFont every label is given medium at 18, whatever font it was set with; with
    // it, the 30 high bold font stands.
    EXPECT_EQ (lookAndFeel.getLabelFont (label).getHeight(), 18.0f);
    EXPECT_EQ (lookAndFeel.getLabelFont (label).getTypefacePtr(), ThemeFonts::medium (18.0f).getTypefacePtr());
    label.getProperties().set ("kexKeepFont", true);
    EXPECT_EQ (lookAndFeel.getLabelFont (label).getHeight(), 30.0f);
    EXPECT_EQ (lookAndFeel.getPopupMenuFont().getTypefacePtr(), ThemeFonts::montserratLightTypeface());
    EXPECT_EQ (lookAndFeel.getPopupMenuFont().getHeight(), 18.0f);
}

//==============================================================================
namespace
{
struct ButtonFixture : ::testing::Test
{
    ParameterStoreHost host;
    ManualClock clock { 50000.0 };

    template <typename CabButton>
    juce::Image paint (CabButton& button, bool highlighted = false, bool down = false)
    {
        // Paints a 40 x 40 tile straight through paintButton with highlighted and down passed in,
        // so hover and press can be set without a mouse.
        return pixels::render (40, 40, [&] (juce::Graphics& g) { button.paintButton (g, highlighted, down); });
    }
    void setParameter (const char* id, float value)
    {
        // Goes through setValueNotifyingHost so attachments and other listeners on the parameter
        // see the change.
        host.apvts.getParameter (id)->setValueNotifyingHost (value);
    }
};

// A point of the tile clear of its text and icon.
constexpr int tileX = 3, tileY = 20;
} // namespace

TEST_F (ButtonFixture, PowerButtonShowsOffInRedWhenTheHostSwitchesTheCabOff)
{
    tlo::OnOffButton power (host.apvts, "cab1On");
    power.setSize (40, 40);
    juce::AudioProcessorValueTreeState::ButtonAttachment attachment (host.apvts, "cab1On", power);
    EXPECT_TRUE (power.getToggleState());
    auto image = pixels::snapshot (power);
    EXPECT_GT (pixels::countPixels (image, isWhite), 10);
    EXPECT_EQ (pixels::countPixels (image, isRed), 0);

    // Turned off by the host, the attachment flips the toggle and the tile shows red with no
    // white, on an unchanged raisedFill tile.
    setParameter ("cab1On", 0.0f);
    EXPECT_FALSE (power.getToggleState());
    image = pixels::snapshot (power);
    EXPECT_GT (pixels::countPixels (image, isRed), 10);
    EXPECT_EQ (pixels::countPixels (image, isWhite), 0);
    EXPECT_EQ (pixels::argbAt (image, tileX, tileY), UiPalette::raisedFill);
    EXPECT_EQ (pixels::alphaAt (image, 0, 0), 0); // rounded corner

    // A power button whose parameter is unknown reads "OFF" in red.
    tlo::OnOffButton unknown (host.apvts, "cab9On");
    unknown.setSize (40, 40);
    EXPECT_GT (pixels::countPixels (pixels::snapshot (unknown), isRed), 10);
}

TEST_F (ButtonFixture, PolarityButtonTurnsRedWhenFlipped)
{
    tlo::PhaseFlipButton polarity (host.apvts, "cab2PhaseFlip");
    // No attachment here, so the red after the parameter changes comes from the button's own link
    // to "cab2PhaseFlip".
    polarity.setSize (40, 40);
    EXPECT_EQ (pixels::countPixels (paint (polarity), isRed), 0);
    setParameter ("cab2PhaseFlip", 1.0f);
    EXPECT_GT (pixels::countPixels (paint (polarity), isRed), 10);
    EXPECT_EQ (pixels::countPixels (paint (polarity), isWhite), 0);
}

TEST_F (ButtonFixture, TilesFadeWithHoverAndJumpWhenPressed)
{
    tlo::OnOffButton power (host.apvts, "cab1On");
    tlo::PhaseFlipButton polarity (host.apvts, "cab1PhaseFlip");
    tlo::CabIconButton align (tlo::CabIconButton::align);
    // For each tile button the highlighted flag alone leaves the tile unchanged, the tile follows
    // the hover-fade amount instead, and a pressed paint jumps to cabPressedTileColour whatever
    // the fade.
    auto check = [this] (auto& button)
    {
        SCOPED_TRACE (button.getName().toStdString());
        button.setSize (40, 40);
        ASSERT_NE (findHoverFade (button), nullptr);
        // The fade is registered for the button alone, not its children.
        EXPECT_FALSE (findHoverFade (button)->includeChildren);
        EXPECT_EQ (pixels::argbAt (paint (button, true), tileX, tileY), UiPalette::raisedFill); // amount still 0
        findHoverFade (button)->amount = 0.5f;
        EXPECT_EQ (pixels::argbAt (paint (button), tileX, tileY), tlo::cabTileColour (0.5f).getARGB());
        EXPECT_EQ (pixels::argbAt (paint (button, true, true), tileX, tileY), 0xFF545454u);
    };
    check (power);
    check (polarity);
    check (align);
    EXPECT_EQ (tlo::cabPressedTileColour().getARGB(), 0xFF545454u);
    // Power and polarity toggle on click; the align icon button does not.
    EXPECT_TRUE (power.getClickingTogglesState());
    EXPECT_TRUE (polarity.getClickingTogglesState());
    EXPECT_FALSE (align.getClickingTogglesState());
    EXPECT_EQ (align.getName(), "ALIGN");
    EXPECT_EQ (tlo::CabIconButton (tlo::CabIconButton::rando).getName(), "RANDO");
}

TEST_F (ButtonFixture, IconButtonsFlashWhenClickedAndRestartOnASecondClick)
{
    tlo::CabIconButton rando (tlo::CabIconButton::rando);
    rando.setSize (40, 40);
    const auto tile = juce::Colour (UiPalette::raisedFill);
    auto flashAt = [&] (double ms)
    {
        clock.set (ms);
        return paint (rando).getPixelAt (tileX, tileY);
    };
    auto flashed = [&] (float envelope)
    {
        // The flash adds white at up to 40 percent alpha, scaled by the envelope, over the plain
        // tile.
        return over (juce::Colours::white.withAlpha ((juce::uint8) juce::roundToInt (0.4f * envelope * 255.0f)), tile);
    };

    // The icon is drawn in white inside its 20 x 20 box.
    EXPECT_GT (pixels::countPixels (paint (rando), isWhite), 20);
    // Every white pixel of the whole image lies in the 20 x 20 box at (10, 10).
    EXPECT_EQ (pixels::countPixels (paint (rando), [] (juce::Colour c) { return isWhite (c); }),
               pixels::countPixels (paint (rando).getClippedImage ({ 10, 10, 20, 20 }), isWhite));

    clock.set (60000.0);
    rando.flashClick();
    // The envelope rises linearly over 60 ms and falls over the next 260 ms: 30 ms gives 0.5, 60
    // ms the peak of 1, and 190 ms gives 1 − 130 / 260 = 0.5.
    EXPECT_TRUE (pixels::near (flashAt (60030.0), flashed (0.5f), 1));
    EXPECT_TRUE (pixels::near (flashAt (60060.0), flashed (1.0f), 1));
    EXPECT_TRUE (pixels::near (flashAt (60190.0), flashed (0.5f), 1));

    // A second click 100 ms after the first rises again from nothing.
    clock.set (60100.0);
    rando.flashClick();
    EXPECT_TRUE (pixels::near (flashAt (60130.0), flashed (0.5f), 1));
    // 319 ms after the second click, 259 ms into the fall, leaves 1/260; at 320 ms the tile is
    // plain and that paint clears the stored click time.
    EXPECT_TRUE (pixels::near (flashAt (60419.0), flashed (1.0f - 259.0f / 260.0f), 1));
    EXPECT_TRUE (rando.getLastClickTime().has_value());
    EXPECT_EQ (flashAt (60420.0).getARGB(), tile.getARGB());
    EXPECT_FALSE (rando.getLastClickTime().has_value()); // over 320 ms after the last click
    EXPECT_EQ (flashAt (60430.0).getARGB(), tile.getARGB());
}

TEST (CabIconDrawing, AlignIconAndRandoGlyphStayInsideTheirBox)
{
    for (int icon : { 0, 1 })
    {
        SCOPED_TRACE (icon);
        // Icon 0 draws the rando glyph and 1 the align icon, each into the 20 x 20 box at (10,
        // 10); more than 60 pixels must be covered inside the box and none outside it.
        const auto image = pixels::render (40, 40, [icon] (juce::Graphics& g) {
            g.setColour (juce::Colours::white);
            const juce::Rectangle<float> box (10.0f, 10.0f, 20.0f, 20.0f);
            if (icon == 0)
                tlo::CabIconButton::drawRandoIcon (g, box);
            else
                tlo::CabIconButton::drawAlignIcon (g, box);
        });
        const int inside = pixels::countPixels (image.getClippedImage ({ 10, 10, 20, 20 }), [] (juce::Colour c) { return c.getAlpha() > 0; });
        EXPECT_GT (inside, 60);
        EXPECT_EQ (pixels::countPixels (image, [] (juce::Colour c) { return c.getAlpha() > 0; }), inside);
    }
}

//==============================================================================
TEST (NoDrawLookAndFeel, SwitchAreasAndFadersDrawNothing)
{
    tlo::NoDrawLookAndFeel lookAndFeel;
    juce::TextButton button ("EQ");
    button.setLookAndFeel (&lookAndFeel);
    button.setSize (115, 40);
    button.setToggleState (true, juce::dontSendNotification);
    juce::Slider fader (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
    fader.setLookAndFeel (&lookAndFeel);
    fader.setSize (30, 120);

    auto anyPixel = [] (juce::Colour c) { return c.getAlpha() > 0; };
    // Even toggled on, and with its background asked for in red while highlighted and pressed, the
    // button leaves every pixel transparent; so does the fader.
    EXPECT_EQ (pixels::countPixels (pixels::snapshot (button), anyPixel), 0);
    const auto pressed = pixels::render (115, 40, [&] (juce::Graphics& g) {
        lookAndFeel.drawButtonBackground (g, button, juce::Colours::red, true, true);
        lookAndFeel.drawButtonText (g, button, true, true);
    });
    EXPECT_EQ (pixels::countPixels (pressed, anyPixel), 0);
    EXPECT_EQ (pixels::countPixels (pixels::snapshot (fader), anyPixel), 0);

    button.setLookAndFeel (nullptr);
    fader.setLookAndFeel (nullptr);
}

TEST (NoDrawLookAndFeel, InvisibleControlsStillTakeClicksAndDrags)
{
    TRAMLO_REQUIRE_DESKTOP();
    tlo::NoDrawLookAndFeel lookAndFeel;
    juce::Component panel;
    panel.setSize (200, 150);
    juce::TextButton button;
    button.setClickingTogglesState (true);
    button.setLookAndFeel (&lookAndFeel);
    panel.addAndMakeVisible (button);
    button.setBounds (0, 0, 115, 40);
    juce::Slider fader (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
    fader.setLookAndFeel (&lookAndFeel);
    fader.setRange (0.0, 1.0);
    panel.addAndMakeVisible (fader);
    fader.setBounds (150, 10, 30, 130);

    {
        // The window exists only inside this block, so it is gone before the look-and-feels are
        // detached.
        desktop::Window window (panel);
        // A move, a left press and a release through a real window toggle the undrawn button.
        window.mouse (button, { 50, 20 });
        window.mouse (button, { 50, 20 }, desktop::leftButton);
        window.mouse (button, { 50, 20 });
        EXPECT_TRUE (button.getToggleState());

        window.mouse (fader, { 15, 120 });
        window.mouse (fader, { 15, 120 }, desktop::leftButton);
        // Dragging from y 120 up to y 20 on a 130 px high vertical fader raises its value past the
        // middle.
        window.mouse (fader, { 15, 20 }, desktop::leftButton);
        window.mouse (fader, { 15, 20 });
        EXPECT_GT (fader.getValue(), 0.5);
    }
    button.setLookAndFeel (nullptr);
    fader.setLookAndFeel (nullptr);
}
