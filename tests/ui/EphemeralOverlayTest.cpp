#include "PixelProbes.h"
#include "uikit/EphemeralOverlay.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
int alphaByte (const EphemeralOverlay& overlay) { return juce::roundToInt (overlay.getAlpha() * 255.0f); }

// The opacity bytes after each of the given number of ticks.
std::vector<int> tick (EphemeralOverlay& overlay, int ticks)
{
    std::vector<int> bytes;
    for (int i = 0; i < ticks; ++i)
    {
        overlay.timerCallback();
        bytes.push_back (alphaByte (overlay));
    }
    return bytes;
}
} // namespace

TEST (EphemeralOverlay, StartsHiddenTransparentAndClickThrough)
{
    EphemeralOverlay overlay;
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_EQ (overlay.getAlpha(), 0.0f);
    bool self = true, children = true;
    overlay.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_FALSE (children);
}

TEST (EphemeralOverlay, DoubleClickFlashRisesFallsTwiceAndHides)
{
    EphemeralOverlay overlay;
    overlay.setSize (40, 20);
    overlay.flash (0.4f, 60, 260, 2);
    EXPECT_TRUE (overlay.isVisible());
    EXPECT_EQ (overlay.getMode(), EphemeralOverlay::Mode::flash);
    EXPECT_EQ (alphaByte (overlay), 0);

    // Rise: 60 ms in ticks of 1/60 s, linear to 0.4 (byte 102) on the fourth.
    const std::vector<int> rise { 28, 57, 85, 102 };
    // Fall: 260 ms, from 0.4 down to 0 on the sixteenth tick.
    const std::vector<int> fall { 95, 89, 82, 76, 69, 63, 56, 50, 43, 37, 30, 24, 17, 10, 4, 0 };

    EXPECT_EQ (tick (overlay, 4), rise);
    EXPECT_TRUE (overlay.falling);
    EXPECT_EQ (tick (overlay, 16), fall);
    // Back at 0 between the flashes, still shown, the second flash under way.
    EXPECT_TRUE (overlay.isVisible());
    EXPECT_TRUE (overlay.isAnimating());
    EXPECT_FALSE (overlay.falling);
    EXPECT_EQ (overlay.repeats, 1);

    EXPECT_EQ (tick (overlay, 4), rise);
    EXPECT_EQ (tick (overlay, 16), fall);
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_FALSE (overlay.isAnimating());
}

TEST (EphemeralOverlay, FlashCountsAndZeroTimes)
{
    for (const int count : { 0, 1 })
    {
        EphemeralOverlay overlay;
        overlay.flash (0.4f, 60, 260, count);
        tick (overlay, 20);
        EXPECT_FALSE (overlay.isVisible()) << count;
        EXPECT_FALSE (overlay.isAnimating()) << count;
    }

    // Rise and fall of 0 ms each take one tick; the peak is clamped.
    EphemeralOverlay overlay;
    overlay.flash (1.5f, 0, 0, 1);
    EXPECT_EQ (overlay.peak, 1.0f);
    EXPECT_EQ (tick (overlay, 2), (std::vector<int> { 255, 0 }));
    EXPECT_FALSE (overlay.isVisible());
}

TEST (EphemeralOverlay, ShowRisesAndStaysAndMovesToANewLevelFromWhereItIs)
{
    EphemeralOverlay overlay;
    overlay.show (0.6f);
    EXPECT_EQ (overlay.getMode(), EphemeralOverlay::Mode::show);
    EXPECT_TRUE (overlay.isVisible());
    // 250 ms: fifteen ticks.
    const auto rise = tick (overlay, 15);
    EXPECT_EQ (rise.front(), 10);
    EXPECT_EQ (rise[6], 71);
    EXPECT_EQ (rise.back(), 153);
    EXPECT_FALSE (overlay.isAnimating());
    EXPECT_EQ (tick (overlay, 3), (std::vector<int> { 153, 153, 153 }));

    // The same opacity again: nothing restarts.
    overlay.show (0.6f);
    EXPECT_FALSE (overlay.isAnimating());

    // A new opacity: from the current 0.6 to 0.3 over 250 ms.
    overlay.show (0.3f);
    EXPECT_TRUE (overlay.isAnimating());
    const auto move = tick (overlay, 15);
    EXPECT_EQ (move.front(), 148);
    EXPECT_EQ (move.back(), 76); // 0.3f x 255 just below 76.5
    EXPECT_TRUE (overlay.isVisible());
}

TEST (EphemeralOverlay, HideFallsFromTheCurrentLevelOrHidesAtOnce)
{
    EphemeralOverlay overlay;
    overlay.show (0.5f);
    tick (overlay, 15);
    overlay.hide();
    EXPECT_EQ (overlay.getMode(), EphemeralOverlay::Mode::hide);
    const auto fall = tick (overlay, 15);
    EXPECT_EQ (fall.front(), 119);
    EXPECT_EQ (fall.back(), 0);
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_FALSE (overlay.isAnimating());

    // Already hidden, or shown but fully transparent: at once, no animation.
    EphemeralOverlay hidden;
    hidden.hide();
    EXPECT_FALSE (hidden.isVisible());
    EXPECT_FALSE (hidden.isAnimating());

    EphemeralOverlay transparent;
    transparent.show (0.0f);
    tick (transparent, 15);
    ASSERT_TRUE (transparent.isVisible());
    transparent.hide();
    EXPECT_FALSE (transparent.isVisible());
    EXPECT_FALSE (transparent.isAnimating());
    EXPECT_EQ (transparent.getAlpha(), 0.0f);

    // A flash after a hide starts from 0 again.
    overlay.show (0.8f);
    tick (overlay, 5);
    overlay.flash (0.4f, 60, 260, 1);
    EXPECT_EQ (alphaByte (overlay), 0);
    EXPECT_EQ (tick (overlay, 1).front(), 28);
}

TEST (EphemeralOverlay, PaintsItsColourOrAShadowedPanel)
{
    struct Case
    {
        const char* what;
        float radius;
        bool clearTopRight;
        bool shadowed;
        bool cornerPainted;  // top-left corner pixel
        bool panel;          // the dark panel body in place of the colour
    };
    const Case cases[] = {
        { "rounded fill", 12.0f, false, false, false, false },
        { "plain fill", 0.0f, false, false, true, false },
        { "shadowed panel", 12.0f, false, true, false, true },
        { "shadowed, one corner square", 12.0f, true, true, false, false },
        { "shadowed, radius 0", 0.0f, false, true, true, false },
    };
    for (const auto& c : cases)
    {
        EphemeralOverlay overlay;
        overlay.setSize (200, 100);
        overlay.colour = 0xFFFF0000;
        overlay.cornerRadius = c.radius;
        overlay.shadowed = c.shadowed;
        overlay.setRoundedCorners (true, ! c.clearTopRight, true, true);

        const auto image = pixels::render (200, 100, [&] (juce::Graphics& g) { overlay.paint (g); });
        EXPECT_EQ (pixels::alphaAt (image, 0, 0) > 240, c.cornerPainted) << c.what;
        const auto centre = image.getPixelAt (100, 50);
        EXPECT_EQ (pixels::near (centre, juce::Colours::red), ! c.panel) << c.what << " " << centre.toDisplayString (true);
        if (c.panel)
        {
            EXPECT_LT (centre.getRed(), 40) << c.what;
        }
        if (c.clearTopRight)
        {
            EXPECT_TRUE (pixels::near (image.getPixelAt (199, 0), juce::Colours::red)) << c.what;
        }
    }
}
