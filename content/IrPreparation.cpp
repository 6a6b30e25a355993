/*
 * Turns an IR source into a mono buffer ready to convolve. decodeEmbeddedWav or the user bank
 * supplies the samples. normaliseIr trims silence, scales to a fixed root-sum-square, then applies
 * a clamped correction towards the A-weighted target level that measureIrWeightedLevel reads from
 * an FFT. renderCabIr resamples the result when the rates differ. Factory IRs are cached per index
 * in a process-wide map under a lock; a user bank keeps only its last prepared IR.
 */
#include "IrPreparation.h"

#include "FactoryCabs.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <map>
#include <vector>

bool decodeEmbeddedWav (const void* data, std::size_t size, juce::AudioBuffer<float>& out, double& sampleRate)
{
    if (data == nullptr || size == 0)
        return false;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (new juce::MemoryInputStream (data, size, false), true));
    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->numChannels <= 0)
        return false;

    // Longer files are cut to their first 2^20 samples.
    const int count = (int) std::min<juce::int64> (reader->lengthInSamples, irprep::maxEmbeddedSamples);
    juce::AudioBuffer<float> all ((int) reader->numChannels, count);
    reader->read (&all, 0, count, 0, true, true);

    out.setSize (1, count);
    // Only the first channel is kept; a stereo file's second channel is dropped, not mixed in.
    out.copyFrom (0, 0, all, 0, 0, count);
    sampleRate = reader->sampleRate;
    return sampleRate > 0.0;
}

void trimIrSilence (juce::AudioBuffer<float>& buffer)
{
    // A buffer with no channels counts as empty, so x stays null and neither loop runs.
    const int n = buffer.getNumChannels() > 0 ? buffer.getNumSamples() : 0;
    const float* x = n > 0 ? buffer.getReadPointer (0) : nullptr;

    int first = -1, last = -1;
    for (int i = 0; i < n; ++i)
        if (std::abs (x[i]) >= irprep::silenceThreshold)
        {
            first = i;
            break;
        }
    // The backward scan runs only when a first sample was found, so last ends at or after first.
    for (int i = n - 1; i >= 0 && first >= 0; --i)
        if (std::abs (x[i]) >= irprep::silenceThreshold)
        {
            last = i;
            break;
        }

    if (first < 0)
    {
        // A silent IR becomes one zero sample, which normaliseIr then rejects by its energy check.
        buffer.setSize (1, 1);
        buffer.clear();
        return;
    }

    // Samples above the threshold at 3 and 10 give an 8-sample result.
    juce::AudioBuffer<float> trimmed (1, last - first + 1);
    trimmed.copyFrom (0, 0, x + first, last - first + 1);
    buffer = std::move (trimmed);
}

double aWeightingSquared (double f)
{
    const double f2 = f * f;
    const double a = (12194.0 * 12194.0 * f2 * f2)
                     / ((f2 + 20.6 * 20.6) * std::sqrt ((f2 + 107.7 * 107.7) * (f2 + 737.9 * 737.9)) * (f2 + 12194.0 * 12194.0));
    return a * a;
}

float measureIrWeightedLevel (const float* samples, int count, double sampleRate)
{
    if (samples == nullptr || count < 1 || sampleRate <= 0.0)
        return irprep::targetWeightedLevelDb;

    // The FFT is at least 2^13 points and doubles until it covers the IR, up to 2^20: 10000
    // samples give order 14, size 16384.
    int order = 13;
    while ((1 << order) < count && order < 20)
        ++order;
    const int size = 1 << order;

    // The frequency-only transform needs twice the FFT size; the unused part zero-pads the IR.
    std::vector<float> work ((size_t) size * 2, 0.0f);
    std::copy (samples, samples + juce::jmin (size, count), work.begin());

    juce::dsp::FFT fft (order);
    fft.performFrequencyOnlyForwardTransform (work.data());

    double weightedPower = 0.0, weightSum = 0.0;
    for (int i = 1; i <= size / 2; ++i)
    {
        const double f = i * sampleRate / size;
        if (f < irprep::bandLowHz || f > irprep::bandHighHz)
            continue;
        // Dividing by f spreads the evenly spaced bins' weight as over log frequency.
        const double w = aWeightingSquared (f) / f;
        const double magnitude = work[(size_t) i];
        weightedPower += magnitude * magnitude * w;
        weightSum += w;
    }

    // With nothing in the band or no power, the result is the target level, so normaliseIr's
    // correction is 0 dB.
    if (weightSum <= 0.0 || weightedPower <= 1.0e-30)
        return irprep::targetWeightedLevelDb;
    return (float) (10.0 * std::log10 (weightedPower / weightSum));
}

bool normaliseIr (juce::AudioBuffer<float>& buffer, double sampleRate)
{
    if (buffer.getNumChannels() < 1 || buffer.getNumSamples() < 1)
        return false;

    trimIrSilence (buffer);

    const float* x = buffer.getReadPointer (0);
    double energy = 0.0;
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        energy += (double) x[i] * x[i];
    // Near-silent IRs are rejected before the gain below could divide by almost zero.
    if (energy < irprep::minimumEnergy)
        return false;

    // Energy 4 gives a gain of 0.125 / 2 = 0.0625, leaving a root-sum-square of 0.125.
    buffer.applyGain ((float) (irprep::targetRootSumSquare / std::sqrt (energy)));

    const float level = measureIrWeightedLevel (buffer.getReadPointer (0), buffer.getNumSamples(), sampleRate);
    // A level 20 dB below the target is raised by only 12 dB.
    const float correction = juce::jlimit (-irprep::maxLevelCorrectionDb, irprep::maxLevelCorrectionDb,
                                           irprep::targetWeightedLevelDb - level);
    buffer.applyGain (std::pow (10.0f, correction / 20.0f));
    return true;
}

bool prepareFactoryIr (int factoryIndex, juce::AudioBuffer<float>& out, double& sampleRate)
{
    const auto& table = factoryCabs();
    if (table.empty())
        return false;
    // An index of 0 or below becomes 1, and one past the end becomes the last cabinet.
    const int index = juce::jlimit (1, (int) table.size(), factoryIndex);

    // The embedded IRs never change: each is decoded and prepared once per
    // process, however many engines are built from it.
    struct Prepared
    {
        juce::AudioBuffer<float> samples;
        double sampleRate = 0.0;
    };
    static juce::CriticalSection lock;
    static std::map<int, Prepared> cache;

    {
        // The lock covers only the look-up, so decoding runs unlocked; two misses at once both
        // prepare, and the later one overwrites the entry with the same result.
        const juce::ScopedLock sl (lock);
        if (const auto found = cache.find (index); found != cache.end())
        {
            out.makeCopyOf (found->second.samples);
            sampleRate = found->second.sampleRate;
            return true;
        }
    }

    const auto& cab = table[(size_t) index - 1];
    if (! decodeEmbeddedWav (cab.data, (std::size_t) cab.size, out, sampleRate) || ! normaliseIr (out, sampleRate))
        return false;

    const juce::ScopedLock sl (lock);
    auto& entry = cache[index];
    entry.samples.makeCopyOf (out);
    entry.sampleRate = sampleRate;
    return true;
}

bool prepareUserIr (const CabCore::UserIRBank::Record& bank, int userIndex, juce::AudioBuffer<float>& out, double& sampleRate)
{
    const auto list = CabCore::loadBank (bank);
    if (list == nullptr || userIndex < 1 || userIndex > (int) list->size())
        return false;

    std::shared_ptr<const juce::AudioBuffer<float>> prepared;
    {
        const juce::ScopedLock sl (bank.preparedLock);
        const auto& last = bank.prepared;
        // Reuse needs the same index and the same list the bank currently holds, so a reloaded
        // list is prepared afresh.
        if (last.samples != nullptr && last.index == userIndex && last.list.lock() == list)
        {
            prepared = last.samples;
            sampleRate = last.sampleRate;
        }
    }
    if (prepared != nullptr)
    {
        out.makeCopyOf (*prepared);
        return true;
    }

    const auto& source = (*list)[(size_t) userIndex - 1];
    if (source.samples.getNumChannels() < 1 || source.samples.getNumSamples() < 1)
        return false;

    // Copies only the first channel, so the prepared IR is mono.
    auto ir = std::make_shared<juce::AudioBuffer<float>> (1, source.samples.getNumSamples());
    ir->copyFrom (0, 0, source.samples, 0, 0, source.samples.getNumSamples());
    if (! normaliseIr (*ir, source.sampleRate))
        return false;

    out.makeCopyOf (*ir);
    sampleRate = source.sampleRate;

    const juce::ScopedLock sl (bank.preparedLock);
    // Replaces the single cached entry, so switching between two user IRs prepares each one every
    // time.
    bank.prepared = { list, userIndex, std::move (ir), source.sampleRate };
    return true;
}

bool renderCabIr (int factoryIndex, int userIndex, const CabCore::UserIRBank::Record* bank,
                  double targetSampleRate, juce::AudioBuffer<float>& out)
{
    juce::AudioBuffer<float> ir;
    double rate = 0.0;

    if (userIndex < 1)
    {
        if (! prepareFactoryIr (factoryIndex, ir, rate))
            return false;
    }
    else
    {
        if (bank == nullptr || ! prepareUserIr (*bank, userIndex, ir, rate))
            return false;
    }

    // Checked after preparation, so the caches are filled even when this call fails.
    if (targetSampleRate <= 0.0)
        return false;

    // Rates within half a hertz count as equal and skip resampling.
    if (std::abs (rate - targetSampleRate) < 0.5)
    {
        out.makeCopyOf (ir);
        return true;
    }

    resampleIr (ir, rate, targetSampleRate, out);
    return true;
}

void resampleIr (juce::AudioBuffer<float>& ir, double rate, double targetSampleRate, juce::AudioBuffer<float>& out)
{
    // A ratio above 1 shortens the IR: 96 kHz to 48 kHz gives a ratio of 2, so 48000 samples
    // become 24000.
    const double ratio = rate / targetSampleRate;
    const int length = (int) std::nearbyint (juce::jmax (1.0, ir.getNumSamples() / ratio));

    juce::MemoryAudioSource memory (ir, false, false);
    juce::ResamplingAudioSource resampler (&memory, false, 1);
    resampler.setResamplingRatio (ratio);
    // The block size is the whole output length, so one getNextAudioBlock call renders the IR in
    // full.
    resampler.prepareToPlay (length, rate);

    out.setSize (1, length);
    out.clear();
    juce::AudioSourceChannelInfo info (&out, 0, length);
    resampler.getNextAudioBlock (info);
}
