// Writes small WAV and AIFF files for the user-IR tests, and makes the
// folders they go in (under HOME, which the test main points at a temporary
// folder).
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <functional>

namespace testing_support
{
enum class IrFormat { wav, aiff };

// What a test IR file holds and how it is written.
struct IrFileSettings
{
    int channels = 1;
    double sampleRate = 48000.0;
    int samples = 16;
    int bits = 16;                       // 32 writes floating-point WAV
    IrFormat format = IrFormat::wav;
    // Sample value by (channel, index); the default is a decaying click.
    std::function<float (int, int)> value;
};

// A fresh, empty folder under HOME.
juce::File makeTestFolder (const juce::String& name);

// Writes the file and returns it; fails the current test when it cannot.
juce::File writeIr (const juce::File& file, const IrFileSettings& spec = {});

// A file of plain bytes (text, or anything that is not audio).
juce::File writeBytes (const juce::File& file, const juce::String& text);

// A silent IR and an IR of the given length in seconds, both at 8 kHz mono.
IrFileSettings silentIr();
IrFileSettings irOfSeconds (double seconds, double rate = 8000.0);
} // namespace testing_support
