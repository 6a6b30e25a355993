// Shared pieces of tramlo-bench: clocks, the looped test signal, the result of
// one measured run, and the two baselines the plug-in is compared against
// (four bare juce::dsp::Convolution engines and four zita-convolver engines).
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace bench
{
// CPU time of the calling thread, CPU time of the whole process (all its
// threads), and a monotonic wall clock; all in seconds.
double threadCpuSeconds() noexcept;
double processCpuSeconds() noexcept;
double wallSeconds() noexcept;

// The median of the values (0 for none).
double median (std::vector<double> values);

// How far the work raises the process's resident memory, in bytes (Linux):
// free heap memory is handed back to the system and the kernel's resident
// peak reset to the resident size first (/proc/self/clear_refs), then the
// peak after the work less the size before. -1 where it cannot be measured.
double residentPeakBytes (const std::function<void()>& work);

// A mono impulse response of white noise (seeded) under an exponential decay
// of 60 dB over its length, so the whole length stays above the user-IR
// preparation's silence threshold and is kept.
juce::AudioBuffer<float> makeDecayingNoiseIr (int length, unsigned seed);

// One measured stretch of processing.
struct Measurement
{
    double audioSeconds = 0.0;
    double cpuSeconds = 0.0;
    double wallSeconds = 0.0;
    bool valid = false;

    // CPU seconds per second of audio, in % of one core.
    double cpuPercent() const noexcept { return valid && audioSeconds > 0.0 ? 100.0 * cpuSeconds / audioSeconds : 0.0; }
    // How many times faster than real time: audio seconds per wall second.
    double realTimeFactor() const noexcept { return valid && wallSeconds > 0.0 ? audioSeconds / wallSeconds : 0.0; }
};

// A stereo, noise-like, guitar-level signal (band-limited to roughly
// 80 Hz..4 kHz, about -20 dBFS RMS, peaks near -6 dBFS) that the runs read in
// a loop. Its length is a multiple of 2048, so no call of up to 2048 samples
// ever wraps.
class TestSignal
{
public:
    explicit TestSignal (double sampleRate);

    // Copies the next n samples of both channels to left and right.
    void read (float* left, float* right, int n) noexcept;
    void rewind() noexcept { position = 0; }

private:
    juce::AudioBuffer<float> audio;
    int position = 0;
};

// Two mono impulse responses (cab 1 and cab 2) at one sample rate.
struct IrPair
{
    std::array<juce::AudioBuffer<float>, 2> irs;
    double sampleRate = 0.0;
};

// Four bare juce::dsp::Convolution engines (zero latency, default uniform
// partitioning, one channel each) on one shared message queue: left cab 1,
// left cab 2, right cab 1, right cab 2.
class BareJuceEngines
{
public:
    BareJuceEngines (const IrPair& irs, double sampleRate, int preparedBlockSize);

    // Each engine convolves its own copy of its input channel, in place.
    void process (const float* left, const float* right, int n) noexcept;
    int irSize (int engine) const noexcept;

private:
    juce::dsp::ConvolutionMessageQueue queue;  // declared first: outlives the engines
    std::array<std::unique_ptr<juce::dsp::Convolution>, 4> engines;
    juce::AudioBuffer<float> scratch;
};

// Four zita-convolver engines (Convproc, one input and one output each),
// driven synchronously (process (true)). The processing quantum is the call
// size; the smallest partition is the call size, or 64 (zita's minimum) for
// calls below 64; the largest partition is 8192 (zita's maximum), so long IRs
// are partitioned non-uniformly as zita is meant to run. Partitions larger
// than the quantum run on zita's own threads (SCHED_OTHER): measure it with
// the process CPU clock.
class ZitaEngines
{
public:
    // irs must already be at the processing rate.
    ZitaEngines (const IrPair& irs, int callSize);
    ~ZitaEngines();

    bool isAvailable() const noexcept { return available; }
    const std::string& error() const noexcept { return problem; }
    int minPartition() const noexcept { return minPart; }
    int maxPartition() const noexcept { return maxPart; }

    void process (const float* left, const float* right, int n) noexcept;

    static bool isCompiledIn() noexcept;
    static std::string versionString();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
    bool available = false;
    std::string problem;
    int minPart = 0, maxPart = 0, quantum = 0;
    std::array<std::vector<float>, 4> outputs;
};
} // namespace bench
