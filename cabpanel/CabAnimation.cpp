/*
 * Implements the meter ballistics and LED brightness curves as plain functions of their inputs and
 * the meter's own state, with no component or timer involved.
 */
#include "CabAnimation.h"

#include <algorithm>
#include <cmath>

namespace tlo
{
float UnmudMeterBallistics::update (int sequence, float reductionDb) noexcept
{
    float input = reductionDb;
    if (sequence == lastSequence)
    {
        // Capped at staleLimit so the count stops growing; from the sixth tick with an unchanged
        // sequence the reduction is read as 0, and the held peak starts to fall.
        staleTicks = std::min (staleTicks + 1, staleLimit);
        if (staleTicks >= staleLimit)
            input = 0.0f;
    }
    else
        staleTicks = 0;
    lastSequence = sequence;

    input = (! std::isfinite (input) || input < 0.0f) ? 0.0f : std::min (input, maxDb);

    hold = input >= hold ? input : std::max (hold - fallPerTick, input);

    // Example: display 0 with hold 10 gives 4.5 after one tick, while display 10 with hold 0 gives
    // 8.5.
    display += (hold - display) * (display < hold ? 0.45f : 0.15f);
    if (std::abs (display - hold) <= 0.002f)
        display = hold;
    return display;
}

LedLook ledLookFor (float level, bool on) noexcept
{
    const float v = std::clamp (std::isfinite (level) ? level : 0.0f, 0.0f, 1.0f);
    if (on)
    {
        const float rest = 1.0f - v;
        // At level 0.5 a switching-on LED has brightness 1 - 0.125 = 0.875 and glow 0.5 x 1.3 =
        // 0.65.
        return { 1.0f - rest * rest * rest, v * (1.0f + 0.3f * std::sin (3.14159265f * v)) };
    }
    return { v * v * v, v * std::sqrt (v) };
}

float approachLinearly (float value, float target, float step) noexcept
{
    return value < target ? std::min (target, value + step) : std::max (target, value - step);
}
} // namespace tlo
