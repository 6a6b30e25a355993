#include "CabChangeInRealTime.h"

#include "BenchSupport.h"

#include "content/UserCabLibraries.h"
#include "content/UserIRBank.h"
#include "content/UserIrFiles.h"
#include "engine/CabChannelEngine.h"
#include "engine/ParameterLayout.h"
#include "engine/PartitionedConvolution.h"
#include "engine/PluginProcessor.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

namespace bench
{
namespace
{
constexpr double rate = 48000.0;
constexpr int callSize = 64;
// The longest user IR the plug-in takes, at the bench's rate.
const int irLength = (int) std::floor (maxIrSeconds * rate);
constexpr double serviceSeconds = 0.016;
constexpr int phraseCalls = 900;  // 1.2 s of input between pauses
constexpr int pauseCalls = 300;   // at least: 0.4 to 0.48 s, which the factory cab rings through

long threadMinorFaults() noexcept
{
    rusage usage {};
    ::getrusage (RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// The audio thread asks for real-time scheduling as hosts give it; where the
// machine refuses, the CPU clock still measures the calls.
bool raiseToRealTime() noexcept
{
    sched_param parameter {};
    parameter.sched_priority = 70;
    return ::pthread_setschedparam (::pthread_self(), SCHED_FIFO, &parameter) == 0;
}

CabCore::UserIRBank::List makeLibrary (const std::vector<juce::AudioBuffer<float>>& irs)
{
    CabCore::UserIRBank::List list;
    for (size_t k = 0; k < irs.size(); ++k)
    {
        CabCore::UserIRBank::IR ir;
        ir.samples.makeCopyOf (irs[k]);
        ir.sampleRate = rate;
        ir.name = "longest-" + juce::String ((int) k + 1);
        ir.path = "/bench/longest-" + juce::String ((int) k + 1) + ".wav";
        list.push_back (std::move (ir));
    }
    return list;
}

enum class Change { none, playing, inPauses };

const char* changeName (Change c) { return c == Change::none ? "none" : c == Change::playing ? "playing" : "in pauses"; }

// The calls of one run, each timed on the audio thread, with how many of the
// four convolvers took their largest FFTs in it.
struct Run
{
    Change change = Change::none;
    std::vector<char> silent;        // per call: the input is silent
    std::vector<long> changeCalls;   // the calls at which cab 1's selector moves
    bool realTime = false;
    std::vector<double> cpuMs, wallMs;
    std::vector<long> faults;
    std::vector<int> largest;
    std::vector<long> cab1Largest;   // the calls in which cab 1's left convolver took its largest FFTs

    size_t worst() const { return (size_t) std::distance (cpuMs.begin(), std::max_element (cpuMs.begin(), cpuMs.end())); }
};

double percentile (std::vector<double> values, double p)
{
    if (values.empty())
        return 0.0;
    std::sort (values.begin(), values.end());
    return values[(size_t) std::min<double> ((double) values.size() - 1.0, std::floor (p * (double) values.size()))];
}

// One plug-in, as a session restored with cab 1 on the first of two user IRs
// of the longest length the plug-in takes, played in real time.
class ChangeHost
{
public:
    explicit ChangeHost (const std::vector<juce::AudioBuffer<float>>& irs)
        : signal (rate), block (2, callSize)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::stereo());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        processor.setBusesLayout (layout);
        for (const auto& [id, value] : { std::pair<const char*, float> { ParamIds::cabBlend, 50.0f },
                                         std::pair<const char*, float> { ParamIds::shortRoomMix, 30.0f } })
            if (auto* p = processor.apvts.getParameter (id))
                p->setValueNotifyingHost (p->convertTo0to1 (value));
        CabCore::storeBank (processor.getUserCabLibraries().bankRecord (1), makeLibrary (irs));
        selectCab1 (1);
        processor.setRateAndBufferSizeDetails (rate, callSize);
        processor.prepareToPlay (rate, callSize);
        processor.handleAsyncUpdate();
    }

    bool isPrepared() const noexcept { return processor.isPrepared(); }

    // What cab 1's selector does, among the cab's user IRs, when it moves.
    void selectCab1 (int userIr)
    {
        for (int ch = 0; ch < 2; ++ch)
            processor.getChannelEngine (ch).selectUserIr (1, userIr);
    }

    // Plays unpaced until the fade-in and the ramps are over and nothing is
    // left to build: where a session restored a while ago stands.
    bool settle()
    {
        settledCalls = 0;
        const long every = std::lround (serviceSeconds * rate / callSize);
        for (long i = 0; i < std::lround (10.0 * rate / callSize); ++i)
        {
            if (i % every == 0)
            {
                processor.handleAsyncUpdate();
                if (i >= 3 * 32 && ! busy())
                    return true;
            }
            signal.read (block.getWritePointer (0), block.getWritePointer (1), callSize);
            processor.processBlock (block, midi);
            ++settledCalls;
        }
        return false;
    }

    long settledCalls = 0;  // the calls settle() made, from prepare on

    int irSize (int cab) noexcept { return processor.getChannelEngine (0).convolver (cab).getCurrentIrSize(); }

    // The calls in one block of the largest tail partition of cab 1's
    // engines, as the engine partitions the IR it plays with the head it
    // was built with (0 when the engine has no tail level).
    int largestBlockCalls() noexcept
    {
        auto& cab1 = processor.getChannelEngine (0).convolver (1);
        const auto levels = PartitionedConvolution::planLevels (cab1.getCurrentIrSize(), cab1.getEngineBlockSize());
        int largest = 0;
        for (size_t i = 1; i < levels.size(); ++i)
            largest = std::max (largest, levels[i].partition);
        return largest / callSize;
    }

    // Calls paced in real time on an audio thread; the message thread's work
    // every 16 ms here. Cab 1's selector moves to the other user IR once the
    // audio thread has made each of run.changeCalls calls; the input is
    // silent where run.silent says.
    void play (Run& run, long calls)
    {
        run.cpuMs.assign ((size_t) calls, 0.0);
        run.wallMs.assign ((size_t) calls, 0.0);
        run.faults.assign ((size_t) calls, 0);
        run.largest.assign ((size_t) calls, 0);
        run.cab1Largest.clear();
        run.cab1Largest.reserve ((size_t) calls);
        std::atomic<long> made { 0 };
        std::atomic<bool> realTime { false };

        std::thread audio ([&]
        {
            realTime = raiseToRealTime();
            juce::ScopedNoDenormals noDenormals;
            using Clock = std::chrono::steady_clock;
            const auto period = std::chrono::duration<double> (callSize / rate);
            const auto start = Clock::now();
            std::array<std::int64_t, 4> counts {};
            for (size_t c = 0; c < counts.size(); ++c)
                counts[c] = largestBlockCount ((int) c);
            for (long k = 0; k < calls; ++k)
            {
                std::this_thread::sleep_until (start + std::chrono::duration_cast<Clock::duration> (period * (double) k));
                signal.read (block.getWritePointer (0), block.getWritePointer (1), callSize);
                if (run.silent[(size_t) k] != 0)
                    block.clear();
                const long f0 = threadMinorFaults();
                const double c0 = threadCpuSeconds();
                const double t0 = wallSeconds();
                processor.processBlock (block, midi);
                const double t1 = wallSeconds();
                const double c1 = threadCpuSeconds();
                run.faults[(size_t) k] = threadMinorFaults() - f0;
                run.cpuMs[(size_t) k] = 1000.0 * (c1 - c0);
                run.wallMs[(size_t) k] = 1000.0 * (t1 - t0);
                for (size_t c = 0; c < counts.size(); ++c)
                {
                    const auto now = largestBlockCount ((int) c);
                    run.largest[(size_t) k] += now != counts[c] ? 1 : 0;
                    if (c == 0 && now != counts[c])
                        run.cab1Largest.push_back (k);
                    counts[c] = now;
                }
                made.store (k + 1, std::memory_order_release);
            }
        });

        size_t changes = 0;
        while (made.load (std::memory_order_acquire) < calls)
        {
            if (changes < run.changeCalls.size() && made.load (std::memory_order_acquire) >= run.changeCalls[changes])
                selectCab1 (++changes % 2 == 1 ? 2 : 1);
            const bool waiting = changes < run.changeCalls.size()
                                 && run.changeCalls[changes] - made.load (std::memory_order_acquire) < 16;
            std::this_thread::sleep_for (std::chrono::duration<double> (waiting ? 0.001 : serviceSeconds));
            processor.handleAsyncUpdate();
        }
        audio.join();
        run.realTime = realTime;
    }

private:
    std::int64_t largestBlockCount (int convolver) noexcept
    {
        return processor.getChannelEngine (convolver / 2).convolver (convolver % 2 + 1).getLargestBlockCount();
    }

    bool busy() noexcept
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            auto& engine = processor.getChannelEngine (ch);
            if (engine.hasPendingWork())
                return true;
            for (int cab = 1; cab <= 2; ++cab)
            {
                auto& c = engine.convolver (cab);
                if (c.isListening() || c.isCrossfading() || c.hasPendingEngine())
                    return true;
            }
        }
        return false;
    }

    TramloAudioProcessor processor;
    TestSignal signal;
    juce::AudioBuffer<float> block;
    juce::MidiBuffer midi;
};
} // namespace

bool runCabChangeInRealTime (const CabChangeOptions& options, CabChangeTarget& target, std::string& error)
{
    const std::vector<juce::AudioBuffer<float>> irs { makeDecayingNoiseIr (irLength, 2024u), makeDecayingNoiseIr (irLength, 2025u) };
    const int changeAt = std::max (1, options.changeAtCall);
    const double irSeconds = irLength / rate;
    const double budgetMs = 1000.0 * callSize / rate;

    // How many calls a run makes, and where the pauses end, follow from the
    // calls in the largest tail block of cab 1's engines, as the first host
    // has them; every host must have the same.
    int cab2IrSize = 0, pauses = 0, largestBlockCalls = 0, pauseStepCalls = 0;
    long calls = 0;

    // The three hosts take turns, round by round, so a busy moment of the
    // machine falls on all of them alike.
    std::vector<Run> runs;
    for (int r = 0; r < options.runs; ++r)
        for (auto change : { Change::none, Change::playing, Change::inPauses })
        {
            ChangeHost host (irs);
            if (! host.isPrepared())
            {
                error = "the processor did not prepare";
                return false;
            }
            if (! host.settle() || host.irSize (1) != irLength)
            {
                error = "cab 1 does not play its " + std::to_string (irLength) + "-sample user IR ("
                        + std::to_string (host.irSize (1)) + " samples)";
                return false;
            }
            const int blockCalls = host.largestBlockCalls();
            if (blockCalls < 4 || (largestBlockCalls != 0 && blockCalls != largestBlockCalls))
            {
                error = "cab 1's engines have a largest tail block of " + std::to_string (blockCalls) + " calls"
                        + (largestBlockCalls != 0 ? " here and " + std::to_string (largestBlockCalls) + " in the first host" : std::string());
                return false;
            }
            if (calls == 0)
            {
                largestBlockCalls = blockCalls;
                pauseStepCalls = largestBlockCalls / 4;
                calls = std::max ((long) changeAt + pauseCalls + 2 * largestBlockCalls, std::lround (options.seconds * rate / callSize));
            }
            cab2IrSize = host.irSize (2);
            Run run;
            run.change = change;
            run.silent.assign ((size_t) calls, 0);
            if (change == Change::playing)
                run.changeCalls.push_back (changeAt);
            if (change == Change::inPauses)
            {
                // Phrases and pauses; cab 1's selector moves early in each.
                // Each pause ends where the calls since prepare reach another
                // quarter of the engines' largest tail block (by pauseStepCalls).
                pauses = 0;
                for (long start = changeAt - pauseCalls / 8, k = 0; start + pauseCalls + largestBlockCalls < calls; ++k)
                {
                    const long quarter = (host.settledCalls + start + pauseCalls - pauseStepCalls * k) % largestBlockCalls;
                    const long length = pauseCalls + (largestBlockCalls - quarter) % largestBlockCalls;
                    std::fill (run.silent.begin() + start, run.silent.begin() + start + length, 1);
                    run.changeCalls.push_back (start + length / 8);
                    start += length + phraseCalls;
                    ++pauses;
                }
            }
            host.play (run, calls);
            // Without a change, cab 1's engine takes its largest FFTs once
            // every largest tail block, as derived from its partitioning.
            if (change == Change::none)
                for (size_t i = 1; i < run.cab1Largest.size(); ++i)
                    if (run.cab1Largest[i] - run.cab1Largest[i - 1] != largestBlockCalls)
                    {
                        error = "cab 1's engine took its largest FFTs " + std::to_string (run.cab1Largest[i] - run.cab1Largest[i - 1])
                                + " calls apart, not every " + std::to_string (largestBlockCalls);
                        return false;
                    }
            runs.push_back (std::move (run));
        }

    std::printf ("\nA cab change in real time at %d Hz: calls of %d samples paced in real time on an audio thread, the message\n"
                 "thread serving every 16 ms; cab 1 on a %g s user IR, the longest the plug-in takes (%d samples, made here), cab 2\n"
                 "on its factory cab (%d samples), blend 50, room 30, %ld calls (%.1f s) a run. Change: none; cab 1's selector moves to\n"
                 "another %g s user IR at call %d while the input plays; or in pauses: %d pauses of the input from call %d on, %d calls\n"
                 "apart, %d to %d calls long, cab 1's selector moving to the other IR early in each, so its new engines start hearing\n"
                 "where the input comes back while cab 2 still rings; the pauses end %d calls apart in the %d calls of the largest tail\n"
                 "block of cab 1's engines (as they partition the IR; counted from prepare). Budget %.3f ms a call.\n"
                 "CPU: the audio thread's own clock per call (on a virtual machine it can jump ahead of the wall clock); faults: its\n"
                 "minor page faults in that call; largest: how many of the four convolvers took their largest FFTs in it; shared:\n"
                 "calls in which two or more did.\n"
                 "  run  change      RT  | worst CPU ms  at call  wall ms  faults  largest | median CPU ms  99.9%% ms | worst/budget  worst/median | faults from the change  shared\n",
                 (int) rate, callSize, irSeconds, irLength, cab2IrSize, calls, (double) calls * callSize / rate, irSeconds, changeAt, pauses,
                 changeAt - pauseCalls / 8, phraseCalls, pauseCalls, pauseCalls + largestBlockCalls - 1, pauseStepCalls,
                 largestBlockCalls, budgetMs);

    double worstWithChange = 0.0, worstWithout = 0.0;
    long shared = 0;
    for (size_t r = 0; r < runs.size(); ++r)
    {
        const auto& run = runs[r];
        const size_t w = run.worst();
        const double middle = median (run.cpuMs);
        long later = 0, sharedCalls = 0;
        for (size_t k = (size_t) changeAt; k < run.faults.size(); ++k)
            later += run.faults[k];
        for (int n : run.largest)
            sharedCalls += n >= 2 ? 1 : 0;
        shared += sharedCalls;
        std::printf ("  %3d  %-10s  %-3s | %12.3f  %7ld  %7.3f  %6ld  %7d | %13.4f  %8.3f | %12.2f  %12.1f | %22ld  %6ld\n", (int) r + 1,
                     changeName (run.change), run.realTime ? "yes" : "no", run.cpuMs[w], (long) w, run.wallMs[w], run.faults[w],
                     run.largest[w], middle, percentile (run.cpuMs, 0.999), run.cpuMs[w] / budgetMs, middle > 0.0 ? run.cpuMs[w] / middle : 0.0,
                     later, sharedCalls);
        auto& worst = run.change == Change::none ? worstWithout : worstWithChange;
        worst = std::max (worst, run.cpuMs[w]);
    }
    std::fflush (stdout);

    char text[320];
    std::snprintf (text, sizeof text, "cab change in real time, %g s user IR, called with 64: worst call < 0.5 of its budget and no call shared"
                                      " by the largest FFTs of two convolvers: %.2f (without the change %.2f), %ld shared",
                   irSeconds, worstWithChange / budgetMs, worstWithout / budgetMs, shared);
    target.pass = worstWithChange / budgetMs < 0.5 && shared == 0;
    target.text = text;
    return true;
}
} // namespace bench
