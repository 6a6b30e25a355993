/*
 * Supplies the bench's shared tools: POSIX and steady clocks, a median, a resident-memory probe
 * read from /proc, a seeded decaying-noise impulse response, a looped stereo test signal and two
 * baseline convolver sets. TestSignal builds its whole loop in the constructor, and read() then
 * only copies from it. BareJuceEngines loads and prepares its four engines up front, so process()
 * only copies and convolves. ZitaEngines configures, fills and starts four Convproc instances in
 * its constructor, and the destructor waits for their threads before stopping them.
 */
#include "BenchSupport.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include <malloc.h>

#if TRAMLO_BENCH_HAVE_ZITA
 #include <filesystem>
 #include <set>
 #include <sched.h>
 #include <zita-convolver.h>
#endif

namespace bench
{
namespace
{
// Reads the given POSIX clock and joins its seconds and nanoseconds into one double.
double seconds (clockid_t clock) noexcept
{
    timespec ts {};
    ::clock_gettime (clock, &ts);
    return (double) ts.tv_sec + 1.0e-9 * (double) ts.tv_nsec;
}
} // namespace

double threadCpuSeconds() noexcept { return seconds (CLOCK_THREAD_CPUTIME_ID); }
double processCpuSeconds() noexcept { return seconds (CLOCK_PROCESS_CPUTIME_ID); }

double wallSeconds() noexcept
{
    using Clock = std::chrono::steady_clock;
    // The steady clock's epoch is unspecified, so only differences between two readings mean
    // anything.
    return std::chrono::duration<double> (Clock::now().time_since_epoch()).count();
}

// Takes the vector by value so sorting leaves the caller's order alone; e.g. {3,1,2,4} sorts to
// 1,2,3,4, n is even, and the result is 0.5*(2+3) = 2.5.
double median (std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort (values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

namespace
{
// A figure from /proc/self/status (VmRSS, VmHWM), in bytes; -1 if missing.
double statusBytes (const char* field)
{
    // If the file cannot be opened, getline fails at once and the function returns -1.
    std::ifstream status ("/proc/self/status");
    const std::string prefix = std::string (field) + ":";
    for (std::string line; std::getline (status, line);)
        if (line.compare (0, prefix.size(), prefix) == 0)
            return 1024.0 * std::atof (line.c_str() + prefix.size());
    return -1.0;
}
} // namespace

double residentPeakBytes (const std::function<void()>& work)
{
    // Handing free heap back first means the work has to fault its memory in again, so its growth
    // shows in the resident figures.
    malloc_trim (0);
    std::ofstream refs ("/proc/self/clear_refs");
    // Writing 5 to clear_refs makes Linux reset VmHWM to the current VmRSS.
    refs << "5";
    refs.flush();
    const bool reset = refs.good();
    const double before = statusBytes ("VmRSS");
    work();
    const double high = statusBytes ("VmHWM");
    // Returns -1 when the reset write failed, either figure is missing, or the peak is below the
    // starting size.
    return reset && before >= 0.0 && high >= before ? high - before : -1.0;
}

juce::AudioBuffer<float> makeDecayingNoiseIr (int length, unsigned seed)
{
    juce::AudioBuffer<float> ir (1, length);
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    // Chooses decay so that exp(-decay*length) = 1/1000, which is -60 dB at the end; for 48000
    // samples, decay is about 6.908/48000 ≈ 1.44e-4 per sample.
    const double decay = std::log (1000.0) / length;
    float* x = ir.getWritePointer (0);
    for (int i = 0; i < length; ++i)
        x[i] = uniform (rng) * (float) std::exp (-decay * i);
    return ir;
}

//==============================================================================
TestSignal::TestSignal (double sampleRate)
{
    constexpr int granule = 2048;
    // Rounds one second up to a multiple of the granule; at 48 kHz, 48000/2048 = 23.44 rounds up
    // to 24, giving 49152 samples.
    const int length = granule * (int) std::ceil (sampleRate / granule);
    audio.setSize (2, length);

    // White noise through a one-pole high-pass at 80 Hz and two one-pole
    // low-passes at 4 kHz: a dull, pick-less guitar-like spectrum.
    const auto coefficient = [sampleRate] (double hz) { return (float) std::exp (-2.0 * juce::MathConstants<double>::pi * hz / sampleRate); };
    const float hp = coefficient (80.0), lp = coefficient (4000.0);

    for (int ch = 0; ch < 2; ++ch)
    {
        // A fixed seed per channel makes the signal the same on every run while the two channels
        // still differ.
        std::mt19937 rng (1234u + (unsigned) ch);
        std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
        float* x = audio.getWritePointer (ch);
        float lowState1 = 0.0f, lowState2 = 0.0f, highInput = 0.0f, highOutput = 0.0f;
        // Run the filters in for a while so the loop starts settled.
        for (int i = -4096; i < length; ++i)
        {
            const float white = uniform (rng);
            // One-pole high-pass recursion: y = a·(y_prev + x − x_prev).
            const float high = hp * (highOutput + white - highInput);
            highInput = white;
            highOutput = high;
            // Two low-pass stages in cascade, each smoothing the stage before it.
            lowState1 = lp * lowState1 + (1.0f - lp) * high;
            lowState2 = lp * lowState2 + (1.0f - lp) * lowState1;
            if (i >= 0)
                x[i] = lowState2;
        }

        double sumSquares = 0.0;
        for (int i = 0; i < length; ++i)
            sumSquares += (double) x[i] * x[i];
        const double rms = std::sqrt (sumSquares / length);
        // Scales to 0.1 RMS; an all-zero channel gets a gain of 0 instead of a division by zero.
        const float gain = rms > 0.0 ? (float) (0.1 / rms) : 0.0f;  // -20 dBFS RMS
        for (int i = 0; i < length; ++i)
            x[i] = juce::jlimit (-0.5f, 0.5f, x[i] * gain);
    }
}

void TestSignal::read (float* left, float* right, int n) noexcept
{
    // Starts the loop again when the next n samples would run past the end; a call size that
    // divides the length wraps exactly at the end.
    if (position + n > audio.getNumSamples())
        position = 0;
    std::memcpy (left, audio.getReadPointer (0, position), sizeof (float) * (size_t) n);
    std::memcpy (right, audio.getReadPointer (1, position), sizeof (float) * (size_t) n);
    position += n;
}

//==============================================================================
BareJuceEngines::BareJuceEngines (const IrPair& irs, double sampleRate, int preparedBlockSize)
{
    using C = juce::dsp::Convolution;
    const juce::dsp::ProcessSpec setup { sampleRate, (juce::uint32) preparedBlockSize, 1 };
    for (size_t k = 0; k < engines.size(); ++k)
    {
        // Load, then prepare, on this thread: prepare runs the queued load
        // first, so the engine is complete when prepare returns.
        juce::AudioBuffer<float> ir;
        // The engine takes the buffer by move, so it gets a copy and the caller's IR stays
        // unchanged.
        ir.makeCopyOf (irs.irs[k % 2]);
        // Even k uses cab 1's IR and odd k uses cab 2's; every engine shares the one message
        // queue.
        engines[k] = std::make_unique<C> (queue);
        engines[k]->loadImpulseResponse (std::move (ir), irs.sampleRate, C::Stereo::no, C::Trim::no, C::Normalise::no);
        engines[k]->prepare (setup);
    }
    // One scratch channel per engine, sized to the prepared block; process() copies n samples into
    // it, so n must not exceed preparedBlockSize.
    scratch.setSize ((int) engines.size(), preparedBlockSize);
    scratch.clear();
}

void BareJuceEngines::process (const float* left, const float* right, int n) noexcept
{
    for (size_t k = 0; k < engines.size(); ++k)
    {
        float* x = scratch.getWritePointer ((int) k);
        // Engines 0 and 1 take the left input and engines 2 and 3 the right.
        std::memcpy (x, k < 2 ? left : right, sizeof (float) * (size_t) n);
        juce::dsp::AudioBlock<float> block (&x, 1, (size_t) n);
        engines[k]->process (juce::dsp::ProcessContextReplacing<float> (block));
    }
}

int BareJuceEngines::irSize (int engine) const noexcept
{
    // Indices outside 0..3 are clamped to the nearest engine.
    return engines[(size_t) juce::jlimit (0, 3, engine)]->getCurrentIRSize();
}

//==============================================================================
#if TRAMLO_BENCH_HAVE_ZITA
struct ZitaEngines::Impl
{
    std::array<Convproc, 4> procs;
    std::array<bool, 4> started { false, false, false, false };
    std::array<std::vector<std::string>, 4> threads;  // each Convproc's own, by id
};

namespace
{
// Lists the process's thread ids; if the directory cannot be read, the error is ignored and the
// set is empty.
std::set<std::string> processThreads()
{
    std::set<std::string> ids;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator ("/proc/self/task", ignored))
        ids.insert (entry.path().filename().string());
    return ids;
}

// True once the thread is gone or has been seen blocked ('S'): a zita level
// thread blocks only on its trigger, after it has begun.
bool hasBlocked (const std::string& thread)
{
    std::ifstream stat ("/proc/self/task/" + thread + "/stat");
    std::string line;
    if (! std::getline (stat, line))
        return true;
    // The thread name in parentheses can itself contain spaces or ')', so the state letter is
    // found two characters after the last ')'.
    const auto end = line.rfind (')');
    return end != std::string::npos && end + 2 < line.size() && line[end + 2] == 'S';
}
} // namespace

bool ZitaEngines::isCompiledIn() noexcept { return true; }

std::string ZitaEngines::versionString()
{
    return std::to_string (zita_convolver_major_version()) + "." + std::to_string (zita_convolver_minor_version());
}

ZitaEngines::ZitaEngines (const IrPair& irs, int callSize)
    : impl (std::make_unique<Impl>())
{
    quantum = callSize;
    // The smallest partition is raised to zita's minimum when the call size is below it.
    minPart = juce::jmax ((int) Convproc::MINPART, callSize);
    maxPart = (int) Convproc::MAXPART;
    for (auto& o : outputs)
        o.assign ((size_t) callSize, 0.0f);

    for (size_t k = 0; k < impl->procs.size(); ++k)
    {
        auto& proc = impl->procs[k];
        const auto& ir = irs.irs[k % 2];
        const int length = ir.getNumSamples();
        // One input and one output, the IR length as the maximum, then quantum, partition range
        // and a density of 0.
        int rc = proc.configure (1, 1, (uint32_t) length, (uint32_t) quantum, (uint32_t) minPart, (uint32_t) maxPart, 0.0f);
        if (rc != 0)
        {
            problem = "Convproc::configure returned " + std::to_string (rc) + " (quantum " + std::to_string (quantum)
                      + ", partitions " + std::to_string (minPart) + ".." + std::to_string (maxPart) + ")";
            return;
        }
        // impdata_create copies the samples into zita's own partitions.
        std::vector<float> copy (ir.getReadPointer (0), ir.getReadPointer (0) + length);
        rc = proc.impdata_create (0, 0, 1, copy.data(), 0, length);
        if (rc != 0)
        {
            problem = "Convproc::impdata_create returned " + std::to_string (rc);
            return;
        }
        // Comparing the thread set before and after start_process picks out the threads this
        // Convproc created.
        const auto before = processThreads();
        rc = proc.start_process (0, SCHED_OTHER);
        if (rc != 0)
        {
            problem = "Convproc::start_process returned " + std::to_string (rc);
            return;
        }
        // Marked before the thread list is built, so the destructor stops this instance whatever
        // happens later.
        impl->started[k] = true;
        for (const auto& thread : processThreads())
            if (before.count (thread) == 0)
                impl->threads[k].push_back (thread);
    }
    // Set only after all four instances started; an early return leaves it false, so process()
    // does nothing.
    available = true;
}

ZitaEngines::~ZitaEngines()
{
    // Guards against a missing impl; instances that were never started are still cleaned up below.
    if (impl == nullptr)
        return;
    for (size_t k = 0; k < impl->procs.size(); ++k)
    {
        auto& proc = impl->procs[k];
        if (impl->started[k])
        {
            // A level thread marks itself running only once it begins, and
            // stop_process passes over a level not yet marked: a thread that
            // began after its Convproc was stopped and freed would run on
            // freed memory. On a busy machine a new thread can wait longer
            // than a whole case for its first turn: stop only once each has
            // begun, however long that takes.
            for (const auto& thread : impl->threads[k])
                while (! hasBlocked (thread))
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
            proc.stop_process();
            // Polls for up to about 2000 ms until the stop completes.
            for (int i = 0; i < 2000 && ! proc.check_stop(); ++i)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        proc.cleanup();
    }
}

void ZitaEngines::process (const float* left, const float* right, int n) noexcept
{
    // Only calls of exactly the configured quantum are processed; other sizes leave the outputs
    // unchanged.
    if (! available || n != quantum)
        return;
    for (size_t k = 0; k < impl->procs.size(); ++k)
    {
        auto& proc = impl->procs[k];
        std::memcpy (proc.inpdata (0), k < 2 ? left : right, sizeof (float) * (size_t) n);
        // With true, process runs the quantum-sized partitions on the calling thread before
        // returning; larger partitions stay on zita's own threads.
        proc.process (true);
        std::memcpy (outputs[k].data(), proc.outdata (0), sizeof (float) * (size_t) n);
    }
}
#else
struct ZitaEngines::Impl {};

bool ZitaEngines::isCompiledIn() noexcept { return false; }
std::string ZitaEngines::versionString() { return "not built"; }

// Without zita, problem explains why and available stays false, so process() is a no-op.
ZitaEngines::ZitaEngines (const IrPair&, int callSize)
{
    quantum = callSize;
    problem = "built without libzita-convolver";
}

ZitaEngines::~ZitaEngines() = default;
void ZitaEngines::process (const float*, const float*, int) noexcept {}
#endif
} // namespace bench
