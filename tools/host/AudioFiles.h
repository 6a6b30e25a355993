// Reading and writing the WAV files the host tool works on.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

namespace tramlo::host
{
struct AudioFileData
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;
    int bitsPerSample = 0;
};

// Reads a whole mono or stereo WAV file; anything else throws HostError.
AudioFileData readWav (const juce::String& path);

// Writes integer PCM (16, 24 or 32 bits), creating the folder if needed;
// throws HostError on failure. Samples beyond full scale are clipped.
void writeWav (const juce::String& path, const juce::AudioBuffer<float>& audio, double sampleRate, int bitsPerSample = 24);
} // namespace tramlo::host
