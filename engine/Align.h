// Cab alignment: cross-correlates the two cabinets' prepared impulse
// responses over a short range of lags and works out the cab delays and cab
// 2's polarity that make the two cabinets sum fully. Message thread only.
#pragma once

#include "content/UserIRBank.h"

#include <juce_audio_basics/juce_audio_basics.h>

// The outcome of an alignment. Everything stays 0 or false unless set.
struct AlignResult
{
    bool applied = false;           // the cab parameters were set
    int lagSamples = 0;             // best lag of cab 2 against cab 1, within -L..+L (positive: cab 1 is delayed)
    bool polarityInverted = false;  // the correlation at the best lag is negative
    float cab1DelayMs = 0.0f;       // cab 1 delay after the change
    float cab2DelayMs = 0.0f;       // cab 2 delay after the change
    bool beyondMaximum = false;     // the best lag lies beyond L
    int failure = 0;                // 0 none, 1 cab 1's IR could not be rendered, 2 cab 2's
};

namespace align
{
// The largest delay the alignment applies: 2 ms.
inline constexpr double maximumDelayMs = 2.0;
// Only the first 100 ms of each IR are compared.
inline constexpr double windowSeconds = 0.1;

// L, the largest applied lag in samples: 2 ms rounded up (96 at 48 kHz,
// 89 at 44.1 kHz). The search runs over -2L..+2L.
int lagLimitFor (double sampleRate) noexcept;

// Where a cab's IR comes from: the factory cabinet factoryIndex (1-based,
// clamped to the table) when userIndex < 1, else user IR userIndex (1-based)
// of the slot's bank.
struct CabSource
{
    int factoryIndex = 1;
    int userIndex = 0;
    const CabCore::UserIRBank::Record* bank = nullptr;
};

// The source's IR prepared exactly as the convolvers play it (trimmed,
// level-matched), at the given rate. False when there is no usable IR.
bool renderSource (const CabSource& source, double sampleRate, juce::AudioBuffer<float>& out);

// Correlates two prepared IRs at one sample rate and fills in the lag, the
// polarity, the beyond-maximum flag and the two delays (in ms, before any
// parameter snapping); never sets applied or failure. False, with the result
// left empty, when there is nothing to apply: the IRs do not correlate at any
// lag in the search range, an input is empty or the rate is not positive.
// Identical IRs give true with lag 0 and no delays, which is still applied.
bool computeAlignment (const float* ir1, int n1, const float* ir2, int n2, double sampleRate, AlignResult& result);

// Renders both sources at the sample rate (48 kHz when it is not positive)
// and correlates them. True when the result is to be applied; false when it
// is not, with failure 1 or 2 naming the cab whose IR could not be rendered,
// or with the result empty. Reads the banks through atomic snapshots and
// takes no lock.
bool alignSources (const CabSource& cab1, const CabSource& cab2, double sampleRate, AlignResult& result);
} // namespace align
