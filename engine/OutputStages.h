// The stages after the cab make-up: output clip (and, with the tone stages,
// PUSH, SIZE and the limiter).
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Non-finite or runaway samples (above 32 in magnitude) become silence; any
// other sample is bounded to plus or minus 4.
void sanitiseOutput (juce::AudioBuffer<float>& buffer, int channels, int samples) noexcept;
