#include "Align.h"

#include "content/IrPreparation.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace align
{
int lagLimitFor (double sampleRate) noexcept
{
    return sampleRate > 0.0 ? (int) std::ceil (maximumDelayMs * sampleRate / 1000.0) : 0;
}

bool renderSource (const CabSource& source, double sampleRate, juce::AudioBuffer<float>& out)
{
    // The preparation already trims each IR's silent head, so an IR that
    // differs from another only by leading silence lines up at lag 0. The
    // prepared IR is what the convolvers play, so it is correlated as it is.
    return renderCabIr (source.factoryIndex, source.userIndex, source.bank, sampleRate, out);
}

bool computeAlignment (const float* ir1, int n1, const float* ir2, int n2, double sampleRate, AlignResult& result)
{
    result = {};
    if (ir1 == nullptr || ir2 == nullptr || n1 < 1 || n2 < 1 || ! (sampleRate > 0.0))
        return false;

    const int window = (int) (windowSeconds * sampleRate);
    const int length1 = std::min (window, n1);
    const int length2 = std::min (window, n2);
    const int limit = lagLimitFor (sampleRate);

    // r(k) = sum of ir1[j] * ir2[j + k]; a peak at k > 0 means cab 2 arrives
    // k samples after cab 1. Scanning from the most negative lag and taking
    // only strictly larger magnitudes makes the earliest lag win a tie.
    int bestLag = 0;
    double bestValue = 0.0, bestMagnitude = 0.0;
    for (int k = -2 * limit; k <= 2 * limit; ++k)
    {
        const int first = std::max (0, -k);
        const int end = std::min (length1, length2 - k);
        double sum = 0.0;
        for (int j = first; j < end; ++j)
            sum += (double) ir1[j] * (double) ir2[j + k];

        if (std::abs (sum) > bestMagnitude)
        {
            bestMagnitude = std::abs (sum);
            bestValue = sum;
            bestLag = k;
        }
    }

    if (bestMagnitude == 0.0)
        return false;

    const int lag = std::clamp (bestLag, -limit, limit);
    const auto delayMs = (float) (std::abs (lag) * 1000.0 / sampleRate);
    result.lagSamples = lag;
    result.beyondMaximum = std::abs (bestLag) > limit;
    result.polarityInverted = bestValue < 0.0;
    result.cab1DelayMs = lag > 0 ? delayMs : 0.0f;
    result.cab2DelayMs = lag < 0 ? delayMs : 0.0f;
    return true;
}

bool alignSources (const CabSource& cab1, const CabSource& cab2, double sampleRate, AlignResult& result)
{
    const double rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    result = {};

    juce::AudioBuffer<float> ir1, ir2;
    if (! renderSource (cab1, rate, ir1))
    {
        result.failure = 1;
        return false;
    }
    if (! renderSource (cab2, rate, ir2))
    {
        result.failure = 2;
        return false;
    }

    return computeAlignment (ir1.getReadPointer (0), ir1.getNumSamples(),
                             ir2.getReadPointer (0), ir2.getNumSamples(), rate, result);
}
} // namespace align
