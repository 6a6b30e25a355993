/*
 * Drives five copies of the plug-in, each fed by one host call pattern, and compares each
 * pattern's audio-thread CPU with the steady pattern of the same prepared size; it then pairs
 * real-time and offline renders of three patterns. PatternHost owns a processor and plays it on
 * the calling thread, running the message thread's work every 768 samples and timing that work
 * apart. playInRounds rotates the hosts through short turns, and the per-turn CPU totals feed
 * medianRoundRatio. Only the split patterns decide the target; the random-sizes row and the
 * offline table are printed but not judged.
 */
#include "CallPatterns.h"

#include "BenchSupport.h"

#include "engine/CabChannelEngine.h"
#include "engine/PluginProcessor.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

namespace bench
{
namespace
{
constexpr double rate = 48000.0;

// How a host calls: blocks of its prepared size, a share of them split in two
// at a random point, or (randomSizes) calls of a random size from 1 to the
// prepared size. The sequence is seeded, so every run sees the same calls.
struct Pattern
{
    const char* name;
    int prepared;
    double splitShare;
    bool randomSizes;
};

// One plug-in driven by one host pattern. The calls are timed on this thread;
// every 16 ms of audio the message thread's work runs here too, timed apart
// (while offline the plug-in leaves it nothing to build).
class PatternHost
{
public:
    // Prepares a stereo-in, stereo-out processor at the pattern's size and runs handleAsyncUpdate
    // once, so the first message-thread work is done before any call is timed. splitPoint draws
    // from 1 to prepared - 1, so both halves of a split hold at least one sample: for 64, the
    // first half is 1..63 and the second 63..1.
    PatternHost (const Pattern& p, bool offline)
        : pattern (p), signal (rate), block (2, p.prepared), random (17),
          splitPoint (1, std::max (1, p.prepared - 1)), size (1, p.prepared)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::stereo());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        processor.setBusesLayout (layout);
        processor.setNonRealtime (offline);
        processor.setRateAndBufferSizeDetails (rate, p.prepared);
        processor.prepareToPlay (rate, p.prepared);
        processor.handleAsyncUpdate();
    }

    bool isPrepared() const noexcept { return processor.isPrepared(); }

    // Plays at least `seconds` more audio on top of what earlier calls of play produced.
    // serviceEvery is 0.016 x 48000 = 768 samples, and the inner loop keeps calling until that
    // many have passed: with 1024-sample blocks the service follows every call, and with 64 it
    // follows every 12 calls.
    void play (double seconds)
    {
        const double roundStart = audioThread.cpuSeconds;
        const long target = played + (long) (seconds * rate);
        const int serviceEvery = (int) (0.016 * rate);
        while (played < target)
        {
            int sinceService = 0;
            const double cpu0 = threadCpuSeconds();
            while (sinceService < serviceEvery && played < target)
            {
                if (pattern.randomSizes)
                {
                    sinceService += call (size (random));
                }
                else if (pattern.splitShare > 0.0 && chance (random) < pattern.splitShare)
                {
                    const int first = splitPoint (random);
                    sinceService += call (first);
                    sinceService += call (pattern.prepared - first);
                }
                else
                {
                    sinceService += call (pattern.prepared);
                }
            }
            const double cpu1 = threadCpuSeconds();
            // handleAsyncUpdate is called directly on this thread; its CPU time goes to
            // messageThread only, and the calls' span before it goes to audioThread.
            processor.handleAsyncUpdate();
            audioThread.cpuSeconds += cpu1 - cpu0;
            messageThread.cpuSeconds += threadCpuSeconds() - cpu1;
        }
        // The totals run from prepare on, over every call of play, so the percentages cover the
        // host's whole run.
        audioThread.audioSeconds = messageThread.audioSeconds = (double) played / rate;
        audioThread.valid = messageThread.valid = true;
        roundCpuSeconds.push_back (audioThread.cpuSeconds - roundStart);
    }

    // The head changes the calls asked for, per convolver: all four hear the
    // same calls and should agree.
    std::string repartitions()
    {
        // Reads channel 0 cab 1, channel 0 cab 2, channel 1 cab 1, then channel 1 cab 2; gives one
        // number when all four agree, otherwise all four joined by slashes, as 3/3/4/3.
        std::vector<int> counts;
        for (int ch = 0; ch < 2; ++ch)
            for (int cab = 1; cab <= 2; ++cab)
                counts.push_back (processor.getChannelEngine (ch).convolver (cab).getRepartitionCount());
        if (std::all_of (counts.begin(), counts.end(), [&] (int c) { return c == counts.front(); }))
            return std::to_string (counts.front());
        std::string text;
        for (int c : counts)
            text += (text.empty() ? "" : "/") + std::to_string (c);
        return text;
    }

    // Reads only channel 0's cab 1 convolver.
    int head() { return processor.getChannelEngine (0).convolver (1).getEngineBlockSize(); }

    const Pattern& pattern;
    Measurement audioThread, messageThread;
    std::vector<double> roundCpuSeconds;  // the audio thread's, per call of play()
    // Wall-clock time of the slowest processBlock, in ms; reading the test signal is outside it.
    double worstCallMs = 0.0;
    long calls = 0;

private:
    // Fills n samples of both channels from the test signal and gives processBlock a buffer over
    // the first n samples of block, so no call exceeds the prepared size.
    int call (int n) noexcept
    {
        signal.read (block.getWritePointer (0), block.getWritePointer (1), n);
        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), 2, 0, n);
        const double t0 = wallSeconds();
        processor.processBlock (view, midi);
        worstCallMs = std::max (worstCallMs, 1000.0 * (wallSeconds() - t0));
        played += n;
        ++calls;
        return n;
    }

    TramloAudioProcessor processor;
    TestSignal signal;
    juce::AudioBuffer<float> block;
    juce::MidiBuffer midi;
    std::mt19937 random;
    std::uniform_real_distribution<double> chance { 0.0, 1.0 };
    std::uniform_int_distribution<int> splitPoint, size;
    long played = 0;
};

// Returns 0 when the baseline measured no CPU, instead of dividing by zero.
double ratioOf (const Measurement& a, const Measurement& b)
{
    return b.cpuPercent() > 0.0 ? a.cpuPercent() / b.cpuPercent() : 0.0;
}

// The median of the two hosts' ratios round by round: each round of one
// played right after the other's, on the same machine in the same state.
double medianRoundRatio (const PatternHost& a, const PatternHost& b)
{
    // Rounds are paired by index up to the shorter list; a round in which b took no CPU is
    // skipped.
    std::vector<double> ratios;
    for (size_t r = 0; r < std::min (a.roundCpuSeconds.size(), b.roundCpuSeconds.size()); ++r)
        if (b.roundCpuSeconds[r] > 0.0)
            ratios.push_back (a.roundCpuSeconds[r] / b.roundCpuSeconds[r]);
    return median (ratios);
}

// The hosts take turns in rounds, so a busy moment of the machine falls on
// all of them alike.
void playInRounds (std::vector<std::unique_ptr<PatternHost>>& hosts, double seconds, int rounds)
{
    // Denormals are flushed on this thread for all rounds. Round r starts at host r modulo the
    // host count, so with five hosts round 1 plays 1, 2, 3, 4, 0; each turn lasts seconds /
    // rounds, 3 s with the defaults.
    juce::ScopedNoDenormals noDenormals;
    for (int r = 0; r < rounds; ++r)
        for (size_t k = 0; k < hosts.size(); ++k)
            hosts[(k + (size_t) r) % hosts.size()]->play (seconds / rounds);
}
} // namespace

bool runCallPatterns (const CallPatternOptions& options, CallPatternTarget& target, std::string& error)
{
    const Pattern patterns[] = {
        { "steady 64", 64, 0.0, false },
        { "64, 3 % split", 64, 0.03, false },
        { "steady 1024", 1024, 0.0, false },
        { "1024, 1 % split", 1024, 0.01, false },
        { "random 1..1024", 1024, 0.0, true },
    };
    // The index of each pattern's steady baseline: both 64-sample patterns are compared with host
    // 0 and all three 1024-sample patterns with host 2, so each steady host is compared with
    // itself.
    const int steadyOf[] = { 0, 0, 2, 2, 2 };

    std::vector<std::unique_ptr<PatternHost>> hosts;
    for (const auto& p : patterns)
    {
        hosts.push_back (std::make_unique<PatternHost> (p, false));
        // A host that did not prepare ends the section with an error before any audio plays.
        if (! hosts.back()->isPrepared())
        {
            error = std::string ("a processor for '") + p.name + "' did not prepare";
            return false;
        }
    }
    playInRounds (hosts, options.seconds, options.rounds);

    std::printf ("\nHost call patterns at %d Hz, factory cabs, %.0f s of audio each from prepare on, in %d rounds; the audio\n"
                 "thread's CPU only (the message thread's work, every 16 ms of audio, is timed apart), against the same host's\n"
                 "steady calls (/ steady: the median of the rounds' ratios). Re-partitions: head changes the calls asked for\n"
                 "after prepare, per convolver.\n"
                 "  pattern           prepared   calls  audio CPU%%  message CPU%%  / steady  re-partitions  head at the end\n",
                 (int) rate, options.seconds, options.rounds);
    bool splitsHold = true;
    std::string splitRatios;
    for (size_t k = 0; k < hosts.size(); ++k)
    {
        auto& h = *hosts[k];
        const double r = medianRoundRatio (h, *hosts[(size_t) steadyOf[k]]);
        std::printf ("  %-16s  %8d  %6ld  %10.2f  %12.2f  %8.2f  %13s  %14d\n", h.pattern.name, h.pattern.prepared, h.calls,
                     h.audioThread.cpuPercent(), h.messageThread.cpuPercent(), r, h.repartitions().c_str(), h.head());
        if (h.pattern.splitShare > 0.0)
        {
            // Only patterns with a split share decide the target; any ratio above 1.10 fails it,
            // and each ratio is appended to splitRatios as "name: ratio".
            splitsHold = splitsHold && r <= 1.10;
            char one[64];
            std::snprintf (one, sizeof one, "%s%s: %.2f", splitRatios.empty() ? "" : ", ", h.pattern.name, r);
            splitRatios += one;
        }
    }
    std::fflush (stdout);

    // Offline: the same renders in real time and offline, each from prepare.
    const Pattern renders[] = { { "512", 512, 0.0, false }, { "4096", 4096, 0.0, false }, { "random 1..1024", 1024, 0.0, true } };
    std::printf ("\nOffline renders at %d Hz, factory cabs, %.0f s of audio each from prepare on: offline, the calls build the\n"
                 "engines they ask for on the calling thread; in real time the message thread builds them (timed apart).\n"
                 "  calls           | real time: audio CPU%%  message CPU%%  worst call ms | offline: CPU%%  worst call ms | offline / (audio + message)\n",
                 (int) rate, options.offlineSeconds);
    for (const auto& p : renders)
    {
        // Each render gets a fresh real-time host and a fresh offline host, so both start from
        // prepare; with two hosts, playInRounds swaps which one plays first every round.
        std::vector<std::unique_ptr<PatternHost>> pair;
        pair.push_back (std::make_unique<PatternHost> (p, false));
        pair.push_back (std::make_unique<PatternHost> (p, true));
        if (! pair[0]->isPrepared() || ! pair[1]->isPrepared())
        {
            error = std::string ("a processor for the render '") + p.name + "' did not prepare";
            return false;
        }
        playInRounds (pair, options.offlineSeconds, options.rounds);
        auto& live = *pair[0];
        auto& offline = *pair[1];
        // The real-time cost adds the audio and message threads' CPU over the same audio seconds,
        // because offline the calls do both jobs on one thread.
        Measurement both = live.audioThread;
        both.cpuSeconds += live.messageThread.cpuSeconds;
        std::printf ("  %-14s  | %20.2f  %12.2f  %13.3f | %13.2f  %13.3f | %.2f\n", p.name, live.audioThread.cpuPercent(),
                     live.messageThread.cpuPercent(), live.worstCallMs, offline.audioThread.cpuPercent(), offline.worstCallMs,
                     ratioOf (offline.audioThread, both));
    }

    // Returns true even when the target fails; false is kept for a harness that cannot run.
    target.pass = splitsHold;
    target.text = "calls split now and then cost <= 1.10 x the same host's steady calls (" + splitRatios + ")";
    return true;
}
} // namespace bench
