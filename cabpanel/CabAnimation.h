// The moving parts of the cab view's 16 ms tick that need no component: the
// UNMUD meter's ballistics and the brightness laws of the two LEDs.
#pragma once

namespace tlo
{
// Turns the processor's UNMUD gain reduction into the value the meter shows.
// The reduction counts only while the audio thread keeps publishing it (a
// new sequence number within 6 ticks); it is limited to 0..12 dB (not finite
// counts as 0). A peak is held and falls by at most 1.3125 dB a tick; the
// display rises toward it by 0.45 and falls by 0.15 of the distance a tick.
class UnmudMeterBallistics
{
public:
    static constexpr float maxDb = 12.0f;
    static constexpr float fallPerTick = 1.3125f;
    static constexpr int staleLimit = 6;

    // One tick; returns the display value.
    float update (int sequence, float reductionDb) noexcept;

    float getDisplay() const noexcept { return display; }
    float getHold() const noexcept { return hold; }

private:
    int lastSequence = 0;
    int staleTicks = 0;
    float hold = 0.0f;
    float display = 0.0f;
};

// How an LED at level 0..1 of its change looks: a switching-on LED brightens
// along an ease-out cube with a glow boosted by up to 30 % mid-change; a
// switching-off LED dims along a cube with a glow that follows level^1.5.
struct LedLook
{
    float brightness = 0.0f;
    float glow = 0.0f;
};

LedLook ledLookFor (float level, bool on) noexcept;

// Moves value toward target by at most step, never past it.
float approachLinearly (float value, float target, float step) noexcept;
} // namespace tlo
