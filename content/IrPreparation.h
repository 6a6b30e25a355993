// Impulse response preparation: every IR, factory or user, is reduced to one
// channel, trimmed of its silent head and tail, scaled to a fixed energy and
// pulled towards one A-weighted target level, so all cabinets play at a
// comparable loudness. Message thread only; never on the audio thread.
#pragma once

#include "UserIRBank.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstddef>

namespace irprep
{
inline constexpr int maxEmbeddedSamples = 1 << 20;
inline constexpr float silenceThreshold = 1.0e-4f;
inline constexpr double minimumEnergy = 1.0e-8;
inline constexpr double targetRootSumSquare = 0.125;
inline constexpr float targetWeightedLevelDb = -11.5237f;
inline constexpr float maxLevelCorrectionDb = 12.0f;
inline constexpr double bandLowHz = 80.0;
inline constexpr double bandHighHz = 6000.0;
} // namespace irprep

// Decodes an embedded WAV (not copied) into one channel holding its first
// channel, at most 2^20 samples; false when nothing usable was read.
bool decodeEmbeddedWav (const void* data, std::size_t size, juce::AudioBuffer<float>& out, double& sampleRate);

// Cuts the samples below the silence threshold from both ends of the first
// channel; an IR with nothing above it becomes a single zero sample.
void trimIrSilence (juce::AudioBuffer<float>& buffer);

// Trims, scales to the target energy and corrects the weighted level (by at
// most 12 dB either way). False for an empty or near-silent IR.
bool normaliseIr (juce::AudioBuffer<float>& buffer, double sampleRate);

// The IR's A-weighted level over 80 Hz..6 kHz, in dB; the target level when
// there is nothing to measure.
float measureIrWeightedLevel (const float* samples, int count, double sampleRate);

// Square of the A-weighting magnitude at a frequency in Hz.
double aWeightingSquared (double frequencyHz);

// The prepared IR of a cab slot at the target rate: the factory cabinet
// factoryIndex (1-based, clamped) when userIndex < 1, else user IR userIndex
// (1-based) of the bank. False when there is no usable source.
bool renderCabIr (int factoryIndex, int userIndex, const CabCore::UserIRBank::Record* bank,
                  double targetSampleRate, juce::AudioBuffer<float>& out);

// A mono IR at rate, resampled to targetSampleRate (rates above zero).
void resampleIr (juce::AudioBuffer<float>& ir, double rate, double targetSampleRate, juce::AudioBuffer<float>& out);

// Decodes and prepares factory cabinet factoryIndex (1-based, clamped) at its
// own sample rate, as the convolvers play it.
bool prepareFactoryIr (int factoryIndex, juce::AudioBuffer<float>& out, double& sampleRate);

// Prepares user IR userIndex (1-based) of the bank's current list at its own
// sample rate, as the convolvers play it. The bank keeps the last IR prepared
// from it, so the engines of both channels share one preparation. False when
// there is no usable source.
bool prepareUserIr (const CabCore::UserIRBank::Record& bank, int userIndex, juce::AudioBuffer<float>& out, double& sampleRate);
