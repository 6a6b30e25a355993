/*
 * Checks that a ManualClock fixes the time Clock reports and moves it only through advance, and
 * that the real clock returns once it is destroyed.
 */
#include "uikit/UiClock.h"

#include <gtest/gtest.h>

using Kestrix::ui::Clock;
using Kestrix::ui::ManualClock;

TEST (UiClock, AManualClockStandsStillUntilSteppedAndTheRealOneReturnsAfterwards)
{
    {
        ManualClock clock (5000.0);
        EXPECT_EQ (Clock::nowMs(), 5000.0);
        EXPECT_EQ (Clock::millisecondCounter(), 5000u);
        clock.advance (16.5);
        EXPECT_EQ (Clock::nowMs(), 5016.5);
        // The counter drops the fraction, so 5016.5 reads as 5016.
        EXPECT_EQ (Clock::millisecondCounter(), 5016u);
    }
    const auto real = juce::Time::getMillisecondCounterHiRes();
    EXPECT_NEAR (Clock::nowMs(), real, 1000.0);
}
