// The strict plug-in validation through JUCE's VST3 hosting: shared pieces of
// the checks (context, instance creation, audio runs, message pumping).
#pragma once

#include "ValidationReport.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <random>
#include <string>

namespace tramlo::strict
{
struct Options
{
    std::string bundle;
    std::uint32_t seed = 20240611;
    int repeat = 1;
};

struct Context
{
    Context (validate::Report& r, juce::AudioPluginFormatManager& f, juce::PluginDescription d, std::uint32_t s)
        : report (r), formats (f), description (std::move (d)), seed (s), random (s) {}

    validate::Report& report;
    juce::AudioPluginFormatManager& formats;
    juce::PluginDescription description;
    std::uint32_t seed;
    std::mt19937 random;
    std::string suffix; // appended to check names when a run is repeated

    std::string name (const std::string& check) const { return check + suffix; }

    // Output peaks above this (about +72 dBFS) count as a blow-up.
    static constexpr float outputBound = 4096.0f;
};

enum class Signal { silence, noise, sine };

// Creates an instance; null (and error set) when that fails.
std::unique_ptr<juce::AudioPluginInstance> createInstance (Context& ctx, double rate, int block, juce::String& error);

// Runs the message loop of this (the message) thread for a while.
void pump (int milliseconds);

// Processes `total` samples in blocks of blockSize (0: seeded random sizes up to
// maxBlock), checking that every block comes out finite and bounded.
void runAudio (Context& ctx, juce::AudioPluginInstance& instance, int total, int blockSize, int maxBlock, Signal signal,
               validate::Problems& problems, bool bypassed = false);

// Fills the first `channels` channels with a signal.
void generate (juce::AudioBuffer<float>& buffer, int channels, int numSamples, Signal signal, std::mt19937& random,
               double& phase, double rate);

// Whether two normalised values of a parameter mean the same setting (the same
// step of a stepped parameter, within 1e-6 otherwise).
bool sameSavedValue (const juce::AudioProcessorParameter& parameter, float a, float b);

// Normalised tolerance of a hosted parameter for snapped values.
double quantisationTolerance (const juce::AudioProcessorParameter& parameter);

// The check groups.
void checkDescription (Context& ctx);
void checkOpenClose (Context& ctx);
void checkBuses (Context& ctx);
void checkAudio (Context& ctx);
void checkParameters (Context& ctx);
void checkState (Context& ctx);
void checkThreading (Context& ctx);
void checkPrepareRelease (Context& ctx);
void checkEditor (Context& ctx);

// Whether an X display can be opened (editor checks need one).
bool displayAvailable (std::string& why);
} // namespace tramlo::strict
