// tramlo-bench: what the whole plug-in's processBlock costs, against two
// baselines measured in the same run on the same impulse responses, block
// sizes and audio: four bare juce::dsp::Convolution engines and four
// zita-convolver engines. Also the prepare time, the cab switch time, the
// worst single block, and the user-IR loading times (a folder of user IRs into
// a cab slot, a 3 s user IR into a prepared processor) against plain JUCE
// decoding and bare engines. Prints a table and PASS/MISS lines for the targets;
// exits 0 whether targets pass or miss, and non-zero only when the harness
// itself cannot run (an engine that fails to build or to take its IR).
//
//   tramlo-bench [--quick] [--rates 44100,48000,96000] [--seconds N] [--budget S] [--user-irs N]
//                [--calls-only | --change-only | --state-only]

#include "BenchSupport.h"
#include "CabChangeInRealTime.h"
#include "CallPatterns.h"
#include "StateRestore.h"
#include "FrameworkReaders.h"
#include "UserIrLoading.h"

#include "content/FactoryCabs.h"
#include "content/IrPreparation.h"
#include "content/UserCabLibraries.h"
#include "content/UserIRBank.h"
#include "engine/CabChannelEngine.h"
#include "engine/ParameterLayout.h"
#include "engine/PluginProcessor.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace bench;

// Factory cab numbers for cab 1 and cab 2. The same numbers render the zita IRs and appear in the
// table's heading.
constexpr int cab1Factory = 1;
constexpr int cab2Factory = 10;
constexpr double longIrRate = 48000.0;
// 3 × 48000 = 144000 samples.
constexpr int longIrLength = 144000;  // 3 s at 48 kHz
// Splits the IR sets in convolversPlay: factory IRs must be at most this many samples, and the 3 s
// IRs at least this many.
constexpr int longIrActiveThreshold = 100000;
// The rate of the prepare and switch timings, the matched-case targets and the extra worst-block
// rows, and the only rate in a quick run.
constexpr double targetRate = 48000.0;

struct Options
{
    // Set by --quick; its defaults are applied after all arguments are read.
    bool quick = false;
    // The Given flags keep --quick from overwriting a value the user set on the command line.
    bool ratesGiven = false;
    bool secondsGiven = false;
    bool userIrsGiven = false;
    bool stateAttributesGiven = false;
    std::vector<double> rates { 44100.0, 48000.0, 96000.0 };
    double seconds = 10.0;       // audio per case and engine set
    double warmUpSeconds = 1.0;          // the plug-in's, before measuring (fades, ramps, hand-overs)
    double baselineWarmUpSeconds = 0.25; // the baselines' (JUCE's own IR crossfade is 50 ms)
    double budget = 1.25;                // CPU seconds per engine set and case before its audio is shortened (0: never)
    double minimumSeconds = 1.0;         // never shortened below this
    // Timed prepareToPlay calls.
    int prepareRuns = 9;
    // Timed cab 1 switches.
    int switchRuns = 12;
    UserIrLoadingOptions userIrs;
    CallPatternOptions callPatterns;
    CabChangeOptions cabChange;
    StateRestoreOptions state;
    bool stateOnly = false;
    bool callsOnly = false;
    bool changeOnly = false;
    int siblingDivisor = 0;  // 0: the default
    // 0 keeps StateRestoreOptions' own default.
    int siblingRounds = 0;
};

// factoryTone: the factory cabs with the tone stages at work (UNMUD, the EQ,
// PUSH and SIZE); the baselines are the same bare factory engines.
enum class IrSet { factory, long3s, factoryTone };

const char* irSetName (IrSet set)
{
    // The names printed in the tables and in failure messages.
    return set == IrSet::factory ? "factory" : set == IrSet::long3s ? "3s-noise" : "fac+tone";
}

// factoryTone plays the factory IRs; only the plug-in's tone stages differ, so every choice of IRs
// maps it to factory.
IrSet irsOf (IrSet set) { return set == IrSet::factoryTone ? IrSet::factory : set; }

struct BlockSizes
{
    // The size given to prepareToPlay. It differs from call in the 1024 and 2048 prepared cases.
    int prepared = 0;
    // The samples per processBlock call.
    int call = 0;
};

// One row of the main table: the plug-in and its two baselines, measured in the same case.
struct CaseResult
{
    double rate = 0.0;
    IrSet irs = IrSet::factory;
    BlockSizes sizes;
    Measurement ours, bareJuce, zita;
};

// Set in main, so that fail can remove the folder before its immediate exit.
std::string temporaryHome;

// std::_Exit runs no destructors and no atexit handlers, so stdout is flushed and the temporary
// HOME removed here by hand. The message goes to stdout so it lands next to the table.
[[noreturn]] void fail (const std::string& message)
{
    std::fprintf (stdout, "\nFAILED: %s\n", message.c_str());
    std::fflush (stdout);
    std::error_code ignored;
    if (! temporaryHome.empty())
        std::filesystem::remove_all (temporaryHome, ignored);
    std::_Exit (1);
}

//==============================================================================
// The impulse responses every engine set plays.
struct Content
{
    IrPair factory;                                        // prepared factory IRs at their own rate
    IrPair longRaw;                                        // the 3 s IRs as installed in the user banks
    IrPair longPrepared;                                   // the same after the user-IR preparation
    std::array<CabCore::UserIRBank::Record, 2> longBanks;  // for rendering the 3 s IRs at other rates
    std::map<std::pair<int, int>, IrPair> atRate;          // (set, rate) -> IRs at that rate, for zita

    // The bare JUCE engines take the prepared IRs at their own rate. zita instead takes IRs
    // rendered at the case's rate through irsAtRate.
    const IrPair& juceIrs (IrSet set) const { return irsOf (set) == IrSet::factory ? factory : longPrepared; }

    // Renders each (set, rate) pair once per run, keyed on the rounded rate, so 44100.0 becomes
    // (0, 44100) for the factory set. std::map references stay valid after later insertions, so
    // the reference runCase keeps stays good.
    const IrPair& irsAtRate (IrSet set, double rate)
    {
        set = irsOf (set);
        const auto key = std::make_pair ((int) set, (int) std::lround (rate));
        auto found = atRate.find (key);
        if (found != atRate.end())
            return found->second;

        IrPair pair;
        pair.sampleRate = rate;
        for (int cab = 0; cab < 2; ++cab)
        {
            // Factory cabs are rendered by cab number with no bank. The 3 s IRs are rendered from
            // the bank records stored in makeContent.
            const bool ok = set == IrSet::factory
                                ? renderCabIr (cab == 0 ? cab1Factory : cab2Factory, 0, nullptr, rate, pair.irs[(size_t) cab])
                                : renderCabIr (1, 1, &longBanks[(size_t) cab], rate, pair.irs[(size_t) cab]);
            // Any IR that fails to render ends the run.
            if (! ok)
                fail ("could not render the " + std::string (irSetName (set)) + " IR of cab " + std::to_string (cab + 1)
                      + " at " + std::to_string ((int) rate) + " Hz");
        }
        // emplace cannot find the key here, because the lookup above just failed.
        return atRate.emplace (key, std::move (pair)).first->second;
    }
};

// A one-entry user bank list tagged at 48 kHz, with a name and path that carry the cab number so
// the two cabs' entries differ.
CabCore::UserIRBank::List makeBankList (const juce::AudioBuffer<float>& samples, int cab)
{
    CabCore::UserIRBank::IR ir;
    ir.samples.makeCopyOf (samples);
    ir.sampleRate = longIrRate;
    ir.name = "decaying-noise-" + juce::String (cab);
    ir.path = "/bench/decaying-noise-" + juce::String (cab) + ".wav";
    CabCore::UserIRBank::List list;
    list.push_back (std::move (ir));
    return list;
}

// For each cab this prepares the factory IR, generates the 3 s IR with a distinct second argument
// per cab, prepares a copy of it and stores the raw one in a bank record.
void makeContent (Content& c)
{
    for (int cab = 0; cab < 2; ++cab)
    {
        double rate = 0.0;
        if (! prepareFactoryIr (cab == 0 ? cab1Factory : cab2Factory, c.factory.irs[(size_t) cab], rate))
            fail ("could not prepare factory cab " + std::to_string (cab == 0 ? cab1Factory : cab2Factory));
        // prepareFactoryIr reports each IR's rate. The last cab's value is kept, so one sampleRate
        // serves both factory IRs.
        c.factory.sampleRate = rate;

        c.longRaw.irs[(size_t) cab] = makeDecayingNoiseIr (longIrLength, 777u + (unsigned) cab);
        // longRaw stays untouched for the banks; only longPrepared goes through the user-IR
        // preparation, for the bare JUCE engines.
        c.longPrepared.irs[(size_t) cab].makeCopyOf (c.longRaw.irs[(size_t) cab]);
        if (! normaliseIr (c.longPrepared.irs[(size_t) cab], longIrRate))
            fail ("the user-IR preparation refused the 3 s IR");
        CabCore::storeBank (c.longBanks[(size_t) cab], makeBankList (c.longRaw.irs[(size_t) cab], cab + 1));
    }
    c.longRaw.sampleRate = c.longPrepared.sampleRate = longIrRate;
}

//==============================================================================
// The plug-in, driven as a host drives it.
class PluginRig
{
public:
    // The order matters: bus layout, then rate and block size, then prepareToPlay, then
    // handleAsyncUpdate called directly as the message thread would. Any refusal ends the run.
    PluginRig (double rate, int prepared, int call, TestSignal& input)
        : sampleRate (rate), callSize (call), signal (input), block (2, call)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::stereo());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        if (! processor.setBusesLayout (layout))
            fail ("the processor refused stereo in and out");
        processor.setRateAndBufferSizeDetails (rate, prepared);
        processor.prepareToPlay (rate, prepared);
        if (! processor.isPrepared())
            fail ("prepareToPlay left the processor unprepared");
        processor.handleAsyncUpdate();
    }

    void processOne() noexcept
    {
        // The block is overwritten with fresh input before every call, so the last call's output
        // never feeds back into the next.
        signal.read (block.getWritePointer (0), block.getWritePointer (1), callSize);
        processor.processBlock (block, midi);
    }

    void processSeconds (double seconds) noexcept
    {
        // At least one block. For example, 1 s at 48000 Hz with 64-sample calls gives 750 blocks.
        const long blocks = std::max (1L, std::lround (seconds * sampleRate / callSize));
        for (long b = 0; b < blocks; ++b)
            processOne();
    }

    bool hasPendingWork() noexcept
    {
        // Either channel still having work counts as pending.
        return processor.getChannelEngine (0).hasPendingWork() || processor.getChannelEngine (1).hasPendingWork();
    }

    // Plays on as a host does, the message thread serviced every 16 ms of
    // audio, until the convolvers have nothing left to do: they have seen
    // enough calls to know their size (three windows of 32), and engines
    // rebuilt for it have listened to their IR's length and crossfaded in.
    void settle()
    {
        // At 48000 Hz with 64-sample calls, every = lround(12) = 12 calls and limit = 7500 calls.
        const long every = std::max (1L, std::lround (0.016 * sampleRate / callSize));
        const long limit = std::lround (10.0 * sampleRate / callSize);
        constexpr long enoughCalls = 3 * 32;
        for (long i = 0;; ++i)
        {
            if (i % every == 0)
            {
                processor.handleAsyncUpdate();
                // Readiness is checked only on service calls, and never before 96 calls. A settle
                // that starts idle still plays at least 96 calls.
                if (i >= enoughCalls && ! hasPendingWork() && ! isBusy())
                    return;
            }
            // After more than 10 s of audio without settling, the run ends.
            if (i > limit)
                fail ("the convolvers are still busy after 10 s of audio");
            processOne();
        }
    }

    bool isBusy() noexcept
    {
        // All four convolvers: two channels, cabs 1 and 2.
        for (int ch = 0; ch < 2; ++ch)
            for (int cab = 1; cab <= 2; ++cab)
            {
                auto& c = processor.getChannelEngine (ch).convolver (cab);
                if (c.isListening() || c.isCrossfading() || c.hasPendingEngine())
                    return true;
            }
        return false;
    }

    // Installs the 3 s IRs in both user banks, selects them on all four
    // convolvers and plays on until the audio side has taken the new engines
    // and nothing is left to do.
    void installLongIrs (const Content& content)
    {
        // Bank records for cabs 1 and 2 get the raw 3 s IRs. Every convolver then selects user IR
        // 1, and settle plays until the new engines are in.
        for (int cab = 1; cab <= 2; ++cab)
            CabCore::storeBank (processor.getUserCabLibraries().bankRecord (cab),
                                makeBankList (content.longRaw.irs[(size_t) cab - 1], cab));
        for (int ch = 0; ch < 2; ++ch)
            for (int cab = 1; cab <= 2; ++cab)
                processor.getChannelEngine (ch).selectUserIr (cab, 1);
        settle();
    }

    // Every convolver active, settled (no crossfade, nothing pending), playing
    // user IR userIr (0: the factory cab) with an IR of minSize..maxSize samples.
    bool convolversPlay (int minSize, int maxSize, int userIr) noexcept
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int cab = 1; cab <= 2; ++cab)
            {
                auto& c = processor.getChannelEngine (ch).convolver (cab);
                const int size = c.getCurrentIrSize();
                // Returns false at the first convolver that is inactive, crossfading, pending,
                // outside the size range or on another user IR.
                if (! c.isActive() || c.isCrossfading() || c.hasPendingEngine() || size < minSize || size > maxSize
                    || c.getUserIrIndex() != userIr)
                    return false;
            }
        return true;
    }

    // Reads channel 0 only.
    int irSize (int cab) noexcept { return processor.getChannelEngine (0).convolver (cab).getCurrentIrSize(); }

    // UNMUD on and cutting, the EQ in with every band and both filters at
    // work, PUSH and SIZE at 40 %.
    void enableToneStages()
    {
        // Plain values, each converted through its parameter's range. An unknown id ends the run.
        const std::pair<const char*, float> settings[] = {
            { "unmudOn", 1.0f }, { "unmudThresh", -30.0f }, { "cabEqBypass", 0.0f }, { "cabEqHPF", 90.0f },
            { "cabEqLPF", 7500.0f }, { "eq60", -2.0f }, { "eq125", 1.5f }, { "eq250", -3.0f }, { "eq500", 2.0f },
            { "eq1k", -1.0f }, { "eq2k", 2.5f }, { "eq4k", -2.0f }, { "eq8k", 1.0f }, { "push", 40.0f }, { "size", 40.0f },
        };
        for (const auto& [id, value] : settings)
        {
            auto* p = processor.apvts.getParameter (id);
            if (p == nullptr)
                fail (std::string ("no parameter ") + id);
            p->setValueNotifyingHost (p->convertTo0to1 (value));
        }
    }

    // These fields are public so that measureWorstBlock can read the input and call processBlock
    // itself. They are constructed in declaration order, so the processor is built last and
    // destroyed first.
    double sampleRate;
    int callSize;
    TestSignal& signal;
    juce::AudioBuffer<float> block;
    juce::MidiBuffer midi;
    TramloAudioProcessor processor;
};

// Runs a whole number of blocks with denormals flushed. The process clock is used for zita, whose
// threads do part of its work; the calling thread's clock is used for the rest. audioSeconds is
// taken from the rounded block count: 0.5 s at 44100 Hz with 128-sample calls gives 172 blocks, or
// 0.4993 s.
template <typename ProcessOne>
Measurement timeRun (double rate, int call, double audioSeconds, bool wholeProcess, ProcessOne&& processOne)
{
    const long blocks = std::max (1L, std::lround (audioSeconds * rate / call));
    juce::ScopedNoDenormals noDenormals;
    const auto cpuNow = wholeProcess ? processCpuSeconds : threadCpuSeconds;

    Measurement m;
    const double cpu0 = cpuNow();
    const double wall0 = wallSeconds();
    for (long b = 0; b < blocks; ++b)
        processOne();
    m.wallSeconds = wallSeconds() - wall0;
    m.cpuSeconds = cpuNow() - cpu0;
    m.audioSeconds = (double) blocks * call / rate;
    m.valid = true;
    return m;
}

//==============================================================================
struct IrLengths
{
    // Per cab, in samples.
    int ours[2] {}, bareJuce[2] {}, zita[2] {};
};

// Runs blocks of one engine set and accumulates the clocks of each round.
struct RoundClock
{
    // Sums of every round's audio, CPU and wall time.
    Measurement total;
    // One CPU percentage per round, for the median.
    std::vector<double> roundPercents;

    template <typename ProcessOne>
    void round (double rate, int call, long blocks, bool wholeProcess, ProcessOne&& processOne)
    {
        const double audio = (double) blocks * call / rate;
        const auto m = timeRun (rate, call, audio, wholeProcess, processOne);
        total.audioSeconds += m.audioSeconds;
        total.cpuSeconds += m.cpuSeconds;
        total.wallSeconds += m.wallSeconds;
        total.valid = true;
        roundPercents.push_back (m.cpuPercent());
    }

    // The median round's CPU share, with the totals' audio and wall time.
    Measurement result() const
    {
        // CPU seconds are rebuilt from the median round's share over the total audio, so the
        // result's share is that median. Wall time stays the total, so RTF covers all rounds.
        Measurement m = total;
        if (m.valid && ! roundPercents.empty())
            m.cpuSeconds = median (roundPercents) / 100.0 * m.audioSeconds;
        return m;
    }
};

// Measures one case: the plug-in, four bare JUCE engines and, when compiled in, four zita engines.
// The IR lengths are filled only when lengths is non-null.
CaseResult runCase (const Options& options, Content& content, double rate, IrSet set, BlockSizes sizes,
                    IrLengths* lengths)
{
    CaseResult result;
    result.rate = rate;
    result.irs = set;
    result.sizes = sizes;
    // Three separate signals at the same rate. Rewound together below, each set plays the same
    // audio from its start.
    TestSignal oursSignal (rate), juceSignal (rate), zitaSignal (rate);
    const long baselineWarmUp = std::max (1L, std::lround (options.baselineWarmUpSeconds * rate / sizes.call));

    // The plug-in: built, given its IRs, warmed up (fades, ramps and
    // hand-overs done), serviced once, and checked.
    PluginRig rig (rate, sizes.prepared, sizes.call, oursSignal);
    if (set == IrSet::long3s)
        rig.installLongIrs (content);
    if (set == IrSet::factoryTone)
        rig.enableToneStages();
    // CPU seconds per audio second during the plug-in's warm-up, which feeds the budget below.
    double warmCost = 0.0;
    {
        juce::ScopedNoDenormals noDenormals;
        const double cpu0 = threadCpuSeconds();
        rig.processSeconds (options.warmUpSeconds);
        warmCost = (threadCpuSeconds() - cpu0) / options.warmUpSeconds;
    }
    rig.settle();
    // The 3 s set must play user IR 1 with at least 100000 samples. The other sets must play the
    // factory cab (0) with 2 to 100000 samples.
    const bool playing = set == IrSet::long3s ? rig.convolversPlay (longIrActiveThreshold, 1 << 30, 1)
                                              : rig.convolversPlay (2, longIrActiveThreshold, 0);
    if (! playing)
        fail (std::string ("the plug-in's convolvers are not playing the ") + irSetName (set) + " IRs at "
              + std::to_string ((int) rate) + " Hz, prepared " + std::to_string (sizes.prepared) + ", call "
              + std::to_string (sizes.call) + " (cab 1 IR " + std::to_string (rig.irSize (1)) + " samples)");

    // Four bare JUCE engines, prepared like the plug-in's.
    std::vector<float> left ((size_t) sizes.call), right ((size_t) sizes.call);
    // Prepared at the plug-in's prepared size, not at the call size.
    BareJuceEngines bare (content.juceIrs (set), rate, sizes.prepared);
    for (int k = 0; k < 4; ++k)
        if (bare.irSize (k) < 2)
            fail ("a bare JUCE engine has no IR");
    auto bareOne = [&] {
        juceSignal.read (left.data(), right.data(), sizes.call);
        bare.process (left.data(), right.data(), sizes.call);
    };

    // Four zita-convolver engines, at the call size.
    const IrPair* zitaIrs = ZitaEngines::isCompiledIn() ? &content.irsAtRate (set, rate) : nullptr;
    std::optional<ZitaEngines> zita;
    if (zitaIrs != nullptr)
    {
        zita.emplace (*zitaIrs, sizes.call);
        if (! zita->isAvailable())
            fail ("zita-convolver: " + zita->error());
    }
    // Called only when zita holds a value; every call site checks it.
    auto zitaOne = [&] {
        zitaSignal.read (left.data(), right.data(), sizes.call);
        zita->process (left.data(), right.data(), sizes.call);
    };

    {
        juce::ScopedNoDenormals noDenormals;
        // The baselines' warm-up is not timed.
        for (long b = 0; b < baselineWarmUp; ++b)
        {
            bareOne();
            if (zita.has_value())
                zitaOne();
        }
    }

    // A case that would cost more than the budget of CPU time is measured over
    // less audio (never less than the minimum), for all three sets alike.
    double audioSeconds = options.seconds;
    // With warmCost at 0.25 CPU s per audio s and 10 s asked, the cost 2.5 exceeds the budget of
    // 1.25, so the audio shrinks to max(1, 1.25 / 0.25) = 5 s.
    if (options.budget > 0.0 && warmCost * audioSeconds > options.budget)
        audioSeconds = std::max (options.minimumSeconds, options.budget / warmCost);

    // The three sets take turns in rounds, in a rotating order, so a busy
    // moment on the machine falls on all of them alike.
    const long totalBlocks = std::max (1L, std::lround (audioSeconds * rate / sizes.call));
    // One round per half second, kept within 3 to 10. For example, 5 s gives 10 rounds, and 1 s
    // gives lround(2) = 2, raised to 3.
    const int rounds = (int) juce::jlimit (3L, 10L, std::lround (audioSeconds / 0.5));
    // Rounds up, so the rounds cover at least totalBlocks. For example, 1875 blocks over 10 rounds
    // gives 188 blocks per round.
    const long blocksPerRound = std::max (1L, (totalBlocks + rounds - 1) / rounds);
    RoundClock ours, bareClock, zitaClock;
    rig.signal.rewind();
    juceSignal.rewind();
    zitaSignal.rewind();
    // The turns rotate. Round 0 plays ours, JUCE, zita; round 1 plays JUCE, zita, ours; round 2
    // plays zita, ours, JUCE.
    for (int r = 0; r < rounds; ++r)
        for (int turn = 0; turn < 3; ++turn)
            switch ((r + turn) % 3)
            {
                case 0: ours.round (rate, sizes.call, blocksPerRound, false, [&rig] { rig.processOne(); }); break;
                case 1: bareClock.round (rate, sizes.call, blocksPerRound, false, bareOne); break;
                default:
                    // Without zita, zitaClock never runs and its result stays invalid, which
                    // prints as n/a.
                    if (zita.has_value())
                        zitaClock.round (rate, sizes.call, blocksPerRound, true, zitaOne);
                    break;
            }

    result.ours = ours.result();
    result.bareJuce = bareClock.result();
    result.zita = zitaClock.result();

    if (lengths != nullptr)
        for (int cab = 0; cab < 2; ++cab)
        {
            lengths->ours[cab] = rig.irSize (cab + 1);
            lengths->bareJuce[cab] = bare.irSize (cab);
            // zita's lengths are those rendered at the case's rate; they are 0 when zita is not
            // compiled in.
            lengths->zita[cab] = zitaIrs != nullptr ? zitaIrs->irs[(size_t) cab].getNumSamples() : 0;
        }
    return result;
}

//==============================================================================
// Per-block times of one engine set.
struct BlockStats
{
    // One wall time per timed call, in milliseconds. The maxima and the sum are kept as calls
    // arrive.
    std::vector<double> wallMs;
    double maxWallMs = 0.0, maxCpuMs = 0.0, sumWallMs = 0.0;

    void add (double wall, double cpu)
    {
        wallMs.push_back (wall);
        sumWallMs += wall;
        maxWallMs = std::max (maxWallMs, wall);
        maxCpuMs = std::max (maxCpuMs, cpu);
    }
    long blocks() const { return (long) wallMs.size(); }
    double meanMs() const { return wallMs.empty() ? 0.0 : sumWallMs / (double) wallMs.size(); }
    // Counts calls strictly over the given time.
    long countOver (double ms) const { return (long) std::count_if (wallMs.begin(), wallMs.end(), [ms] (double w) { return w > ms; }); }
    double percentileMs (double p) const
    {
        if (wallMs.empty())
            return 0.0;
        auto sorted = wallMs;
        std::sort (sorted.begin(), sorted.end());
        // Takes index floor(p·n), clamped to n − 1. With 10000 calls and p = 0.999, that is index
        // 9990 of the sorted times.
        return sorted[(size_t) std::min<long> ((long) sorted.size() - 1, (long) std::floor (p * (double) sorted.size()))];
    }
};

struct WorstBlock
{
    double rate = 0.0;
    IrSet irs = IrSet::factory;
    BlockSizes sizes;
    double budgetMs = 0.0;
    BlockStats ours, bareJuce;
    // The worst wall time as a share of the call's real-time budget; 0 when there is no budget.
    double fraction() const { return budgetMs > 0.0 ? ours.maxWallMs / budgetMs : 0.0; }
};

// The CPU clock is read outside the wall-clock readings, so the wall span holds only the call.
template <typename ProcessOne>
void timeBlocks (BlockStats& stats, long blocks, ProcessOne&& processOne)
{
    juce::ScopedNoDenormals noDenormals;
    for (long b = 0; b < blocks; ++b)
    {
        const double c0 = threadCpuSeconds();
        const double t0 = wallSeconds();
        processOne();
        const double t1 = wallSeconds();
        const double c1 = threadCpuSeconds();
        stats.add (1000.0 * (t1 - t0), 1000.0 * (c1 - c0));
    }
}

// Every single call timed, the plug-in's and (in alternating rounds, so both
// see the same machine) the four bare JUCE engines'. The input is read
// before each call, outside the timed span.
WorstBlock measureWorstBlock (const Options& options, Content& content, double rate, IrSet set, BlockSizes sizes, double audioSeconds)
{
    // No tone stages are enabled here, so only the factory and 3 s sets are measured.
    TestSignal oursSignal (rate), juceSignal (rate);
    PluginRig rig (rate, sizes.prepared, sizes.call, oursSignal);
    if (set == IrSet::long3s)
        rig.installLongIrs (content);
    rig.processSeconds (options.warmUpSeconds);
    rig.settle();

    BareJuceEngines bare (content.juceIrs (set), rate, sizes.prepared);
    std::vector<float> left ((size_t) sizes.call), right ((size_t) sizes.call);
    const long baselineWarmUp = std::max (1L, std::lround (options.baselineWarmUpSeconds * rate / sizes.call));
    for (long b = 0; b < baselineWarmUp; ++b)
    {
        juceSignal.read (left.data(), right.data(), sizes.call);
        bare.process (left.data(), right.data(), sizes.call);
    }

    WorstBlock w;
    w.rate = rate;
    w.irs = set;
    w.sizes = sizes;
    // The audio time one call covers. For example, 64 samples at 48000 Hz gives 1.333 ms.
    w.budgetMs = 1000.0 * sizes.call / rate;
    const long blocks = std::max (1L, std::lround (audioSeconds * rate / sizes.call));
    constexpr int rounds = 10;
    // The remainder of blocks / rounds is dropped. For example, 1499 blocks give 149 per round, or
    // 1490 timed calls.
    const long perRound = std::max (1L, blocks / rounds);
    w.ours.wallMs.reserve ((size_t) (perRound * rounds));
    w.bareJuce.wallMs.reserve ((size_t) (perRound * rounds));

    for (int r = 0; r < rounds; ++r)
    {
        for (long b = 0; b < perRound; ++b)
        {
            // The input is read outside the timed lambda, so only processBlock is timed.
            rig.signal.read (rig.block.getWritePointer (0), rig.block.getWritePointer (1), sizes.call);
            timeBlocks (w.ours, 1, [&rig] { rig.processor.processBlock (rig.block, rig.midi); });
        }
        for (long b = 0; b < perRound; ++b)
        {
            juceSignal.read (left.data(), right.data(), sizes.call);
            timeBlocks (w.bareJuce, 1, [&] { bare.process (left.data(), right.data(), sizes.call); });
        }
    }
    return w;
}

struct PrepareTiming
{
    std::vector<double> ms;
};

// Each later run first releases the processor, so every timed prepare starts from a released
// processor. handleAsyncUpdate runs the posted work after the timed span.
PrepareTiming measurePrepare (int runs)
{
    PrepareTiming t;
    TramloAudioProcessor processor;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    processor.setBusesLayout (layout);
    processor.setRateAndBufferSizeDetails (targetRate, 512);
    for (int i = 0; i < runs; ++i)
    {
        if (i > 0)
            processor.releaseResources();
        const double t0 = wallSeconds();
        processor.prepareToPlay (targetRate, 512);
        t.ms.push_back (1000.0 * (wallSeconds() - t0));
        processor.handleAsyncUpdate();
    }
    return t;
}

struct SwitchTiming
{
    std::vector<double> buildMs, installBlockMs;
    int notBuilt = 0, notInstalled = 0;
};

// Warm-up and settle come first, so that each switch builds only the new cab.
SwitchTiming measureCabSwitch (int runs, double warmUpSeconds)
{
    constexpr int block = 512;
    SwitchTiming t;
    TestSignal signal (targetRate);
    PluginRig rig (targetRate, block, block, signal);
    rig.processSeconds (warmUpSeconds);
    rig.settle();  // the engines have taken the call size: a switch builds only the new cab

    auto* parameter = rig.processor.apvts.getParameter (ParamIds::cab1Index);
    if (parameter == nullptr)
        fail ("no cab1Index parameter");
    const int cabs = (int) factoryCabs().size();
    if (cabs < 2)
        fail ("fewer than two factory cabs");

    auto& left = rig.processor.getChannelEngine (0).convolver (1);
    auto& right = rig.processor.getChannelEngine (1).convolver (1);
    // The first switch starts from the cab the processor's settings hold.
    int current = rig.processor.readCabSettings().cab1Index;

    for (int i = 0; i < runs; ++i)
    {
        // Steps through cabs 1 to cabs and wraps. With 5 cabs, 5 goes to 1 and 2 goes to 3.
        const int next = current % cabs + 1;  // every cab in turn

        // The build time spans the parameter change and the message-thread service. Both channels'
        // cab 1 must then hold a pending engine, or the switch counts as not built.
        const double t0 = wallSeconds();
        parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) next));
        rig.processor.handleAsyncUpdate();
        const double t1 = wallSeconds();
        if (! (left.hasPendingEngine() && right.hasPendingEngine()))
            ++t.notBuilt;

        const double t2 = wallSeconds();
        // The next block must install the new engines: nothing may remain pending on either side,
        // and the left convolver must report the new cab.
        rig.processOne();
        const double t3 = wallSeconds();
        if (left.hasPendingEngine() || right.hasPendingEngine() || left.getFactoryIndex() != next)
            ++t.notInstalled;

        // Times are recorded even for switches that failed their checks; the counts flag those
        // switches.
        t.buildMs.push_back (1000.0 * (t1 - t0));
        t.installBlockMs.push_back (1000.0 * (t3 - t2));
        current = next;

        // Let the crossfade finish and the message thread free the old engines.
        rig.processSeconds (0.1);
        rig.settle();
    }
    return t;
}

//==============================================================================
void printUsage()
{
    std::printf ("usage: tramlo-bench [--quick] [--rates R1,R2,...] [--seconds N] [--budget S] [--user-irs N]\n"
                 "  --quick      a smoke run: 48 kHz, five cases, a quarter of a second of audio each, a library of 32 user IRs\n"
                 "  --rates      sample rates to measure (default 44100,48000,96000)\n"
                 "  --seconds    seconds of audio per case and engine set (default 10; the single-call run at 64/64 uses twice this)\n"
                 "  --budget     CPU seconds one engine set may spend on one case before the case's audio is shortened\n"
                 "               (never below 1 s of audio; default 1.25; 0 measures every case over the full length)\n"
                 "  --user-irs   user IRs in the generated library folder, 1 to 512 (default 512, 32 with --quick)\n"
                 "  --state-attributes S,P\n"
                 "               unread attributes on the restored snapshot's and the loaded preset's root\n"
                 "               (default 100000,410000; 10000,40000 with --quick)\n"
                 "  --calls-only only the host call patterns and the offline renders\n"
                 "  --change-only only the cab change in real time (64-sample calls paced on an audio thread,\n"
                 "               cab 1 on a user IR of the longest length the plug-in takes)\n"
                 "  --state-only only the state section (with the hostile documents at the size limits;\n"
                 "               a sixteenth of the preset limit and a 64th of the host-state limit with --quick)\n"
                 "  --sibling-divisor N\n"
                 "               the documents of sibling elements at their limits divided by N (default 1; 256 with --quick)\n"
                 "  --sibling-rounds N\n"
                 "               timed reads of each sibling document and its plain baseline (default 3; 1 with --quick)\n");
}

// Missing values, unknown options and out-of-range numbers all print the usage and exit with
// status 2; --help exits with 0.
Options parseOptions (int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        // Takes the next argument, advancing i past it.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
            {
                printUsage();
                std::exit (2);
            }
            return argv[++i];
        };
        if (a == "--quick")
            o.quick = true;
        else if (a == "--rates")
        {
            o.rates.clear();
            o.ratesGiven = true;
            // Tokens below 8000 Hz are dropped without a message; only an empty result is refused.
            const auto list = juce::StringArray::fromTokens (juce::String (value()), ",", "");
            for (const auto& r : list)
                if (r.trim().getDoubleValue() >= 8000.0)
                    o.rates.push_back (r.trim().getDoubleValue());
            if (o.rates.empty())
            {
                printUsage();
                std::exit (2);
            }
        }
        else if (a == "--seconds")
        {
            o.seconds = std::atof (value().c_str());
            o.secondsGiven = true;
            // The negated test also refuses NaN and the 0 that atof gives for text that is not a
            // number.
            if (! (o.seconds > 0.0))
            {
                printUsage();
                std::exit (2);
            }
        }
        else if (a == "--user-irs")
        {
            o.userIrs.libraryFiles = std::atoi (value().c_str());
            o.userIrsGiven = true;
            if (o.userIrs.libraryFiles < 1 || o.userIrs.libraryFiles > 512)
            {
                printUsage();
                std::exit (2);
            }
        }
        else if (a == "--state-attributes")
        {
            const auto list = juce::StringArray::fromTokens (juce::String (value()), ",", "");
            // The snapshot count has no upper bound here, while the preset count may not exceed
            // its default of 410000.
            if (list.size() != 2 || list[0].getIntValue() < 0 || list[1].getIntValue() < 0
                || list[1].getIntValue() > 410000)
            {
                printUsage();
                std::exit (2);
            }
            o.state.snapshotAttributes = list[0].getIntValue();
            o.state.presetAttributes = list[1].getIntValue();
            o.stateAttributesGiven = true;
        }
        else if (a == "--state-only")
            o.stateOnly = true;
        else if (a == "--calls-only")
            o.callsOnly = true;
        else if (a == "--change-only")
            o.changeOnly = true;
        else if (a == "--sibling-divisor" || a == "--sibling-rounds")
        {
            const auto n = std::atoi (value().c_str());
            if (n < 1)
            {
                printUsage();
                std::exit (2);
            }
            (a == "--sibling-divisor" ? o.siblingDivisor : o.siblingRounds) = n;
        }
        else if (a == "--budget")
            o.budget = std::max (0.0, std::atof (value().c_str()));
        else if (a == "--help" || a == "-h")
        {
            printUsage();
            std::exit (0);
        }
        else
        {
            std::fprintf (stderr, "unknown option %s\n", a.c_str());
            printUsage();
            std::exit (2);
        }
    }

    // The quick settings are applied after every argument. Rates, seconds, user IRs and attribute
    // counts yield to values the user gave; the rest are always replaced.
    if (o.quick)
    {
        if (! o.ratesGiven)
            o.rates = { targetRate };
        if (! o.secondsGiven)
            o.seconds = 0.25;
        o.warmUpSeconds = 0.25;
        o.baselineWarmUpSeconds = 0.1;
        o.prepareRuns = 3;
        o.switchRuns = 3;
        o.callPatterns.seconds = 1.5;
        o.callPatterns.offlineSeconds = 1.0;
        o.callPatterns.rounds = 3;
        o.cabChange.runs = 1;
        o.cabChange.seconds = 0.8;
        o.cabChange.changeAtCall = 200;
        o.userIrs.libraryFiles = o.userIrsGiven ? o.userIrs.libraryFiles : 32;
        o.userIrs.libraryRounds = o.userIrs.installRuns = 2;
        o.state.rounds = 1;
        // 4194304 / 16 = 262144 bytes.
        o.state.presetBytes /= 16;
        // 0x4800000 / 64 = 1179648 bytes.
        o.state.hostStateBytes /= 64;
        if (! o.stateAttributesGiven)
            o.state.snapshotAttributes = 10000, o.state.presetAttributes = 40000;
        o.state.siblingDivisor = 256;
        o.state.siblingRounds = 1;
    }
    // Applied after the quick settings, so an explicit --sibling-divisor or --sibling-rounds wins
    // over their 256 and 1.
    if (o.siblingDivisor > 0)
        o.state.siblingDivisor = (std::size_t) o.siblingDivisor;
    if (o.siblingRounds > 0)
        o.state.siblingRounds = o.siblingRounds;
    // Keeps the shortening floor at or below the asked length. For example, --seconds 0.25 lowers
    // it to 0.25.
    o.minimumSeconds = std::min (o.minimumSeconds, o.seconds);
    return o;
}

// A quick run has five cases. A full run has, per IR set, six matched sizes and four prepared/call
// pairs (20 in all), plus three tone cases, for 23. Cases of one set stay next to each other.
std::vector<std::pair<IrSet, BlockSizes>> casesFor (const Options& o)
{
    std::vector<std::pair<IrSet, BlockSizes>> cases;
    if (o.quick)
    {
        cases.push_back ({ IrSet::factory, { 64, 64 } });
        cases.push_back ({ IrSet::factory, { 128, 128 } });
        cases.push_back ({ IrSet::factory, { 1024, 64 } });
        cases.push_back ({ IrSet::long3s, { 64, 64 } });
        cases.push_back ({ IrSet::factoryTone, { 128, 128 } });
        return cases;
    }
    for (auto set : { IrSet::factory, IrSet::long3s })
    {
        for (int b : { 32, 64, 128, 256, 512, 1024 })
            cases.push_back ({ set, { b, b } });
        for (int p : { 1024, 2048 })
            for (int c : { 32, 64 })
                cases.push_back ({ set, { p, c } });
    }
    for (int b : { 64, 128, 512 })
        cases.push_back ({ IrSet::factoryTone, { b, b } });
    return cases;
}

// The 1-minute load average: other work on the machine skews every figure.
std::string loadAverage()
{
    // Reads the first field of Linux's /proc/loadavg. An empty or unreadable file gives "unknown".
    const auto text = juce::File ("/proc/loadavg").loadFileAsString();
    return text.isEmpty() ? std::string ("unknown") : text.upToFirstOccurrenceOf (" ", false, false).toStdString();
}

std::string ratio (const Measurement& a, const Measurement& b)
{
    // n/a when either measurement is invalid or the denominator's share is not positive.
    if (! a.valid || ! b.valid || b.cpuPercent() <= 0.0)
        return "n/a";
    char s[32];
    std::snprintf (s, sizeof s, "%.2f", a.cpuPercent() / b.cpuPercent());
    return s;
}

std::string percent (const Measurement& m)
{
    if (! m.valid)
        return "n/a";
    char s[32];
    std::snprintf (s, sizeof s, "%.2f", m.cpuPercent());
    return s;
}

const CaseResult* findCase (const std::vector<CaseResult>& results, double rate, IrSet set, int prepared, int call)
{
    // The first case whose rate is within 0.5 Hz and whose set and sizes match.
    for (const auto& r : results)
        if (std::abs (r.rate - rate) < 0.5 && r.irs == set && r.sizes.prepared == prepared && r.sizes.call == call)
            return &r;
    return nullptr;
}


void printTarget (bool measured, bool pass, const std::string& text)
{
    // An unmeasured target prints n/a in place of PASS or MISS.
    std::printf ("%-4s  %s\n", ! measured ? "n/a" : (pass ? "PASS" : "MISS"), text.c_str());
}

// The options are checked in the order state, change, calls. Each -only mode runs its section and
// returns before any IRs are prepared, so --state-only wins when several are given.
int run (const Options& options)
{
    const double started = wallSeconds();
    if (options.stateOnly)
    {
        if (std::string error; ! runStateRestore (options.state, error))
            fail ("state documents: " + error);
        if (std::string error; ! runFrameworkReaders (options.state.rounds, error))
            fail ("framework readers: " + error);
        return 0;
    }

    if (options.changeOnly)
    {
        CabChangeTarget target;
        if (std::string error; ! runCabChangeInRealTime (options.cabChange, target, error))
            fail ("cab change in real time: " + error);
        printTarget (true, target.pass, target.text);
        return 0;
    }

    if (options.callsOnly)
    {
        CallPatternTarget target;
        if (std::string error; ! runCallPatterns (options.callPatterns, target, error))
            fail ("call patterns: " + error);
        printTarget (true, target.pass, target.text);
        return 0;
    }

    std::printf ("tramlo-bench: the whole plug-in's processBlock (stereo, cab 1 = factory %d, cab 2 = factory %d, defaults;\n"
                 "its cab convolvers are its own partitioned convolution on FFTW, single precision)\n"
                 "against four bare juce::dsp::Convolution engines (zero latency, uniform partitions, one shared message queue)\n"
                 "and four zita-convolver %s engines, on the same IRs, block sizes and audio.\n",
                 cab1Factory, cab2Factory, ZitaEngines::versionString().c_str());
    std::printf ("JUCE %d.%d.%d, %s FFT for the bare JUCE engines; %u hardware threads. Warm-up: %.2f s of audio for the plug-in, %.2f s for the\n"
                 "baselines. Audio: %.1f s per case and engine set%s%s.\n",
                 JUCE_MAJOR_VERSION, JUCE_MINOR_VERSION, JUCE_BUILDNUMBER,
#if JUCE_DSP_USE_SHARED_FFTW || JUCE_DSP_USE_STATIC_FFTW
                 "FFTW",
#elif JUCE_DSP_USE_INTEL_MKL
                 "MKL",
#else
                 "JUCE's built-in",
#endif
                 std::thread::hardware_concurrency(), options.warmUpSeconds, options.baselineWarmUpSeconds, options.seconds,
                 options.budget > 0.0 ? ", less where the plug-in would spend more than the CPU budget" : "",
                 options.budget > 0.0 ? (" of " + juce::String (options.budget, 2) + " s (down to " + juce::String (options.minimumSeconds, 1) + " s)").toRawUTF8() : "");
    std::printf ("CPU %% = CPU seconds per second of audio (100 %% = one core): the calling thread's CPU clock for the plug-in\n"
                 "and bare JUCE (single-threaded), the process CPU clock for zita (its larger partitions run on its own threads).\n"
                 "The three sets of a case take turns in 3 to 10 rounds; CPU %% is the median round, RTF is over all rounds.\n"
                 "RTF = seconds of audio per wall-clock second. zita: quantum = call size, partitions from max(64, call) to 8192,\n"
                 "process(true); it has no prepared size, so prepared/call cases run it at the call size; its latency is 0 at\n"
                 "calls of 64 and more and 96 samples at 32 (the smallest partition must be 64), the others have none.\n"
                 "'3s-noise' = two 3 s decaying-noise IRs (144000 samples at 48 kHz) in the user banks of both cabs.\n"
                 "Load average at start: %s (other work on the machine raises every figure; the ratios hold better).\n\n",
                 loadAverage().c_str());

    // Built once and shared by every case and every worst-block run.
    Content content;
    makeContent (content);
    std::vector<CaseResult> results;
    const auto cases = casesFor (options);

    const char* header = "  rate    IRs       prep  call  audio s |  ours RTF  ours CPU%% | JUCE CPU%% | zita CPU%% | ours/JUCE  ours/zita\n";
    const char* rule = "  ------  --------  ----  ----  ------- | --------- ---------- | --------- | --------- | ---------  ---------\n";
    std::printf (header);
    std::printf ("%s", rule);
    std::fflush (stdout);

    for (double rate : options.rates)
    {
        // Tracks changes of IR set. Since casesFor keeps each set together, one IR-length line is
        // recorded per set and rate.
        std::optional<IrSet> lastSet;
        std::vector<std::string> lengthLines;
        for (const auto& [set, sizes] : cases)
        {
            IrLengths lengths;
            const bool first = ! lastSet.has_value() || *lastSet != set;
            lastSet = set;
            auto r = runCase (options, content, rate, set, sizes, first ? &lengths : nullptr);
            if (first)
            {
                char line[256];
                std::snprintf (line, sizeof line, "  IR lengths at %d Hz, %s: plug-in %d/%d, bare JUCE %d/%d, zita %d/%d samples",
                               (int) rate, irSetName (set), lengths.ours[0], lengths.ours[1], lengths.bareJuce[0],
                               lengths.bareJuce[1], lengths.zita[0], lengths.zita[1]);
                lengthLines.emplace_back (line);
            }
            std::printf ("  %6d  %-8s  %4d  %4d  %7.1f | %8.1fx %10s | %9s | %9s | %9s  %9s\n",
                         (int) rate, irSetName (set), sizes.prepared, sizes.call, r.ours.audioSeconds,
                         r.ours.realTimeFactor(), percent (r.ours).c_str(), percent (r.bareJuce).c_str(),
                         percent (r.zita).c_str(), ratio (r.ours, r.bareJuce).c_str(), ratio (r.ours, r.zita).c_str());
            std::fflush (stdout);
            results.push_back (r);
        }
        for (const auto& l : lengthLines)
            std::printf ("%s\n", l.c_str());
        std::printf ("%s", rule);
        std::fflush (stdout);
    }

    // Prepare and switch times, at 48 kHz and 512 samples.
    std::printf ("\n");
    const auto prepare = measurePrepare (options.prepareRuns);
    // prepareRuns is 9 or 3, so the min and max elements exist.
    std::printf ("prepareToPlay at 48000 Hz / 512: median %.2f ms (min %.2f, max %.2f, %d runs)\n", median (prepare.ms),
                 *std::min_element (prepare.ms.begin(), prepare.ms.end()), *std::max_element (prepare.ms.begin(), prepare.ms.end()),
                 (int) prepare.ms.size());
    std::fflush (stdout);

    const auto switching = measureCabSwitch (options.switchRuns, options.warmUpSeconds);
    std::printf ("cab 1 switch at 48000 Hz / 512 (setValueNotifyingHost -> handleAsyncUpdate returns with both new engines built):\n"
                 "      median %.2f ms, max %.2f ms over %d switches; the next processBlock installs them and starts the 5 ms crossfade\n"
                 "      (that block took median %.3f ms); so a switch is audible build time + at most one block after the request%s\n",
                 median (switching.buildMs), *std::max_element (switching.buildMs.begin(), switching.buildMs.end()),
                 (int) switching.buildMs.size(), median (switching.installBlockMs),
                 switching.notBuilt + switching.notInstalled == 0 ? "" : " [SOME SWITCHES DID NOT BUILD OR INSTALL]");
    std::fflush (stdout);
    // The timings are printed first; a failed build or install then ends the run.
    if (switching.notBuilt + switching.notInstalled > 0)
        fail ("cab switch: " + std::to_string (switching.notBuilt) + " not built, " + std::to_string (switching.notInstalled) + " not installed");

    CallPatternTarget callPatternTarget;
    if (std::string error; ! runCallPatterns (options.callPatterns, callPatternTarget, error))
        fail ("call patterns: " + error);

    CabChangeTarget cabChangeTarget;
    if (std::string error; ! runCabChangeInRealTime (options.cabChange, cabChangeTarget, error))
        fail ("cab change in real time: " + error);

    if (std::string error; ! runUserIrLoading (options.userIrs, error))
        fail ("user IR loading: " + error);

    if (std::string error; ! runStateRestore (options.state, error))
        fail ("state documents: " + error);
    if (std::string error; ! runFrameworkReaders (options.state.rounds, error))
        fail ("framework readers: " + error);

    // The worst single block: at 64 samples for every rate, and at 48 kHz
    // also with the 3 s IRs and for hosts that prepare 1024 and call with 64.
    std::vector<WorstBlock> worst;
    // The 64/64 factory rows play twice the case length.
    const double worstSeconds = 2.0 * options.seconds;
    for (double rate : options.rates)
        worst.push_back (measureWorstBlock (options, content, rate, IrSet::factory, { 64, 64 }, worstSeconds));
    // The extra rows come only at 48 kHz. A quick run adds only the 3 s set at 1024/64.
    for (double rate : options.rates)
        if (std::abs (rate - targetRate) < 0.5)
        {
            if (! options.quick)
            {
                worst.push_back (measureWorstBlock (options, content, rate, IrSet::long3s, { 64, 64 }, options.seconds));
                worst.push_back (measureWorstBlock (options, content, rate, IrSet::factory, { 1024, 64 }, options.seconds));
            }
            worst.push_back (measureWorstBlock (options, content, rate, IrSet::long3s, { 1024, 64 }, options.seconds));
        }
    std::printf ("\nSingle calls (each timed on its own; bare JUCE timed in alternating rounds of the same run):\n"
                 "  rate    IRs       prep  call  audio s | budget ms | ours: worst ms  (CPU ms)  /budget  99.9%% ms  mean ms  >half | JUCE: worst ms  /budget  99.9%% ms  >half\n");
    for (const auto& w : worst)
        std::printf ("  %6d  %-8s  %4d  %4d  %7.1f | %9.3f | %14.3f %9.3f %8.2f %9.3f %8.4f %6ld | %14.3f %8.2f %9.3f %6ld\n",
                     (int) w.rate, irSetName (w.irs), w.sizes.prepared, w.sizes.call,
                     (double) w.ours.blocks() * w.sizes.call / w.rate, w.budgetMs,
                     w.ours.maxWallMs, w.ours.maxCpuMs, w.fraction(), w.ours.percentileMs (0.999), w.ours.meanMs(),
                     w.ours.countOver (0.5 * w.budgetMs),
                     w.bareJuce.maxWallMs, w.bareJuce.maxWallMs / w.budgetMs, w.bareJuce.percentileMs (0.999),
                     w.bareJuce.countOver (0.5 * w.budgetMs));
    std::fflush (stdout);

    // Targets.
    std::printf ("\nTargets (not assertions):\n");
    // The whole plug-in against four zita-convolver engines at every matched size and rate.
    for (double rate : options.rates)
        for (auto set : { IrSet::factory, IrSet::long3s })
        {
            std::string ratios;
            double worstRatio = 0.0;
            int compared = 0;
            // Only the matched sizes are compared. Any ratio above 1 is a MISS, and a set with no
            // zita result prints no line.
            for (int size : { 32, 64, 128, 256, 512, 1024 })
                if (const auto* c = findCase (results, rate, set, size, size); c != nullptr && c->zita.valid)
                {
                    const double r = c->ours.cpuPercent() / c->zita.cpuPercent();
                    worstRatio = std::max (worstRatio, r);
                    ++compared;
                    char one[32];
                    std::snprintf (one, sizeof one, " %d: %.2f", size, r);
                    ratios += one;
                }
            if (compared == 0)
                continue;
            char text[320];
            std::snprintf (text, sizeof text, "%d Hz, %s, whole chain <= four zita engines at every matched size (ours/zita%s)",
                           (int) rate, irSetName (set), ratios.c_str());
            printTarget (true, worstRatio <= 1.0, text);
        }
    std::printf ("At 48000 Hz:\n");
    // The whole chain against four bare engines at 128 samples.
    const auto chainAgainstBare = [&] (IrSet set, const char* prefix)
    {
        const auto* c = findCase (results, targetRate, set, 128, 128);
        const bool ok = c != nullptr && c->bareJuce.valid;
        // n/a when the 128-sample case or its JUCE baseline is missing.
        const double r = ok ? c->ours.cpuPercent() / c->bareJuce.cpuPercent() : 0.0;
        char text[256];
        std::snprintf (text, sizeof text, "%swhole chain <= 1.3 x four bare JUCE engines at 128 samples: %.2f x (%.2f %% vs %.2f %%)",
                       prefix, r, ok ? c->ours.cpuPercent() : 0.0, ok ? c->bareJuce.cpuPercent() : 0.0);
        printTarget (ok, r <= 1.3, text);
    };
    chainAgainstBare (IrSet::factory, "");
    chainAgainstBare (IrSet::factoryTone, "with UNMUD, EQ, PUSH and SIZE on, ");
    for (auto set : { IrSet::factory, IrSet::long3s })
        for (int p : { 1024, 2048 })
            for (int call : { 32, 64 })
            {
                const auto* mismatched = findCase (results, targetRate, set, p, call);
                const auto* matched = findCase (results, targetRate, set, call, call);
                // Pairs not measured are skipped. A measured pair whose matched case is missing
                // prints n/a.
                if (mismatched == nullptr)
                    continue;
                const bool ok = mismatched != nullptr && matched != nullptr;
                const double r = ok ? mismatched->ours.cpuPercent() / matched->ours.cpuPercent() : 0.0;
                char text[256];
                std::snprintf (text, sizeof text, "%s prepared %d, called with %d: <= 1.5 x matched %d/%d: %.2f x (%.2f %% vs %.2f %%)",
                               irSetName (set), p, call, call, call, r, ok ? mismatched->ours.cpuPercent() : 0.0,
                               ok ? matched->ours.cpuPercent() : 0.0);
                printTarget (ok, r <= 1.5, text);
            }
    printTarget (true, callPatternTarget.pass, callPatternTarget.text);
    printTarget (true, cabChangeTarget.pass, cabChangeTarget.text);
    {
        // The target is unmeasured when the 3 s 64/64 case was not run.
        const auto* c = findCase (results, targetRate, IrSet::long3s, 64, 64);
        char text[256];
        std::snprintf (text, sizeof text, "3 s IRs in both cabs at 64 samples: whole chain < 20 %% of one core: %.2f %%",
                       c != nullptr ? c->ours.cpuPercent() : 0.0);
        printTarget (c != nullptr, c != nullptr && c->ours.cpuPercent() < 20.0, text);
    }
    for (const auto& w : worst)
        if (std::abs (w.rate - targetRate) < 0.5)
        {
            // Rows with other call sizes are printed for information only.
            const bool isTarget = w.sizes.call == 64;
            char text[256];
            std::snprintf (text, sizeof text, "worst single block, %s, prepared %d, called with %d: < 0.5 of its real-time budget: %.2f"
                                              " (CPU %.2f; bare JUCE %.2f)%s",
                           irSetName (w.irs), w.sizes.prepared, w.sizes.call, w.fraction(), w.ours.maxCpuMs / w.budgetMs,
                           w.bareJuce.maxWallMs / w.budgetMs, isTarget ? "" : "  [for information]");
            printTarget (true, w.fraction() < 0.5, text);
        }

    std::printf ("\ntotal run time %.1f s; load average at the end: %s\n", wallSeconds() - started, loadAverage().c_str());
    return 0;
}
} // namespace

// Options are parsed before HOME is replaced, so usage errors exit without creating a folder.
int main (int argc, char** argv)
{
    const auto options = parseOptions (argc, argv);

    // The processor may write settings: give it a fresh HOME before JUCE starts.
    char pattern[] = "/tmp/tramlo-bench-XXXXXX";
    // mkdtemp fills the XXXXXX in place, so home points into pattern and stays valid for the rest
    // of main.
    const char* home = ::mkdtemp (pattern);
    if (home == nullptr)
    {
        std::fprintf (stderr, "cannot create a temporary HOME\n");
        return 2;
    }
    ::setenv ("HOME", home, 1);
    // Copied for fail, which exits without returning here.
    temporaryHome = home;

    int result = 0;
    {
        // Scoped, so JUCE shuts down before the folder is removed.
        juce::ScopedJuceInitialiser_GUI framework;
        result = run (options);
    }

    std::error_code ignored;
    std::filesystem::remove_all (home, ignored);
    return result;
}
