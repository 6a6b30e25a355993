#include "engine/PluginProcessor.h"
#include "engine/CabChannelEngine.h"

#include "AllocationTrap.h"
#include "MessageLoop.h"
#include "TestSignals.h"
#include "content/FactoryCabs.h"
#include "content/IrPreparation.h"
#include "tests/common/SanitizedBuild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <numeric>
#include <random>
#include <thread>
#include <vector>

namespace
{
using Set = juce::AudioChannelSet;

struct Rig
{
    explicit Rig (double rate = 48000.0, int block = 512, Set in = Set::stereo(), Set out = Set::stereo())
        : rate (rate), block (block)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (in);
        layout.outputBuses.add (out);
        processor.setBusesLayout (layout);
        processor.setRateAndBufferSizeDetails (rate, block);
        processor.prepareToPlay (rate, block);
    }

    void set (const char* id, float plain)
    {
        auto* p = processor.apvts.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    }

    // Processes a multichannel signal in calls of the given size.
    void run (juce::AudioBuffer<float>& audio, int callSize = 0)
    {
        if (callSize <= 0)
            callSize = block;
        juce::MidiBuffer midi;
        for (int start = 0; start < audio.getNumSamples(); start += callSize)
        {
            juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), audio.getNumChannels(), start,
                                           juce::jmin (callSize, audio.getNumSamples() - start));
            processor.processBlock (view, midi);
        }
    }

    // Lets ramps, fades and engine hand-overs settle.
    void settle (double seconds = 0.5)
    {
        for (int i = 0; i < 4; ++i)
        {
            processor.handleAsyncUpdate();
            juce::AudioBuffer<float> silence (processor.getTotalNumOutputChannels(), (int) (rate * seconds / 4));
            silence.clear();
            run (silence);
        }
    }

    double rate;
    int block;
    TramloAudioProcessor processor;
};

juce::AudioBuffer<float> impulse (int channels, int n, float height = 0.5f)
{
    juce::AudioBuffer<float> b (channels, n);
    b.clear();
    for (int ch = 0; ch < channels; ++ch)
        b.setSample (ch, 0, height);
    return b;
}

using testing_support::noise;

float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int channel, int offsetB = 0)
{
    float worst = 0.0f;
    for (int i = 0; i + offsetB < b.getNumSamples() && i < a.getNumSamples(); ++i)
        worst = std::max (worst, std::abs (a.getSample (channel, i) - b.getSample (channel, i + offsetB)));
    return worst;
}
} // namespace

TEST (SignalPath, ImpulseGivesTheFactoryIrTimesTheMakeup)
{
    Rig rig (44100.0, 256);
    rig.settle();

    juce::AudioBuffer<float> cab1, cab2;
    double irRate = 0;
    ASSERT_TRUE (prepareFactoryIr (1, cab1, irRate));
    ASSERT_TRUE (prepareFactoryIr (10, cab2, irRate));

    const float makeup = TramloAudioProcessor::cabMakeupFactor();
    EXPECT_NEAR (makeup, 2.5410f, 1e-4f);

    auto out = impulse (2, cab1.getNumSamples() + 1024);
    rig.run (out);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < cab1.getNumSamples(); ++i)
            ASSERT_NEAR (out.getSample (ch, i), 0.5f * makeup * cab1.getSample (0, i), 1e-5f) << "channel " << ch << " sample " << i;

    rig.set ("cabBlend", 1.0f);
    rig.settle();
    out = impulse (2, cab2.getNumSamples() + 256);
    rig.run (out);
    for (int i = 0; i < cab2.getNumSamples(); ++i)
        ASSERT_NEAR (out.getSample (0, i), 0.5f * makeup * cab2.getSample (0, i), 1e-5f) << "sample " << i;
}

TEST (SignalPath, AtAnotherRateTheIrIsResampled)
{
    Rig rig (48000.0, 512);
    rig.settle();
    juce::AudioBuffer<float> expected;
    ASSERT_TRUE (renderCabIr (1, 0, nullptr, 48000.0, expected));
    // The convolution keeps the resampled IR's energy per second.
    expected.applyGain (TramloAudioProcessor::cabMakeupFactor() * (float) (44100.0 / 48000.0));

    auto out = impulse (2, expected.getNumSamples() + 512, 1.0f);
    rig.run (out);
    EXPECT_LT (maxDifference (expected, out, 0), 1e-4f);
}

TEST (SignalPath, ALargeBlockEqualsItsSlices)
{
    Rig whole (48000.0, 512), sliced (48000.0, 512);
    for (auto* r : { &whole, &sliced })
    {
        r->set ("cab2Vol", -4.0f);
        r->set ("cabBlend", 0.3f);
        r->set ("shortRoomMix", 0.4f);
        r->set ("cab1Delay", 0.7f);
    }
    auto a = noise (2, 4096 * 6, 7);
    auto b = a;
    whole.run (a, 4096);
    sliced.run (b, 512);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << ch << ":" << i;
}

TEST (SignalPath, BothCabsOffPassTheInputUnchanged)
{
    Rig rig;
    rig.set ("cab1On", 0.0f);
    rig.set ("cab2On", 0.0f);
    rig.settle();
    const auto in = noise (2, 4800, 3);
    auto out = in;
    rig.run (out);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < in.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (ch, i), in.getSample (ch, i));
}

TEST (SignalPath, BypassReachesTheExactInputWithinThirtyMilliseconds)
{
    Rig rig (48000.0, 64);
    rig.settle();
    rig.set ("bypassOn", 1.0f);
    const auto in = noise (2, 4800, 5);
    auto out = in;
    rig.run (out);
    bool mixedWhileFading = false;
    for (int i = 0; i < 1440; ++i)
        mixedWhileFading |= out.getSample (0, i) != in.getSample (0, i);
    EXPECT_TRUE (mixedWhileFading);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 1440; i < in.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (ch, i), in.getSample (ch, i)) << i;
}

TEST (SignalPath, DelayAndPolarityMoveAndFlipTheCab)
{
    Rig plain, delayed, flipped;
    delayed.set ("cab1Delay", 2.0f);
    flipped.set ("cab1PhaseFlip", 1.0f);
    for (auto* r : { &plain, &delayed, &flipped })
        r->settle();

    auto a = impulse (2, 4096), b = impulse (2, 4096), c = impulse (2, 4096);
    plain.run (a);
    delayed.run (b);
    flipped.run (c);

    EXPECT_LT (maxDifference (a, b, 0, 96), 1e-6f) << "2 ms is 96 samples at 48 kHz";
    for (int i = 0; i < 96; ++i)
        ASSERT_EQ (b.getSample (0, i), 0.0f);
    for (int i = 0; i < 4096; ++i)
        ASSERT_NEAR (c.getSample (0, i), -a.getSample (0, i), 1e-7f);
}

TEST (SignalPath, ChannelHandling)
{
    {
        SCOPED_TRACE ("sum to mono gives identical channels");
        Rig rig;
        rig.set ("monoStereoMode", 1.0f);
        rig.settle();
        auto out = noise (2, 4800, 11);
        rig.run (out);
        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (0, i), out.getSample (1, i));
    }
    {
        SCOPED_TRACE ("mono in, stereo out");
        Rig rig (48000.0, 512, Set::mono(), Set::stereo());
        ASSERT_EQ (rig.processor.getTotalNumInputChannels(), 1);
        rig.settle();
        auto out = noise (2, 4800, 13);
        out.clear (1, 0, out.getNumSamples());
        rig.run (out);
        float level = 0;
        for (int i = 0; i < out.getNumSamples(); ++i)
        {
            ASSERT_EQ (out.getSample (0, i), out.getSample (1, i));
            level = std::max (level, std::abs (out.getSample (1, i)));
        }
        EXPECT_GT (level, 0.01f);
    }
    {
        SCOPED_TRACE ("channels beyond the second are silent");
        Rig rig;
        auto out = noise (3, 1024, 17);
        rig.run (out);
        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (2, i), 0.0f);
    }
    {
        SCOPED_TRACE ("mono in, mono out");
        Rig rig (48000.0, 512, Set::mono(), Set::mono());
        rig.settle();
        auto out = impulse (1, 2048);
        rig.run (out);
        EXPECT_GT (std::abs (out.getSample (0, 0)) + std::abs (out.getSample (0, 40)), 0.0f);
    }
}

TEST (SignalPath, TheMeterAdvancesEveryBlockAndRestsAtZero)
{
    Rig rig (48000.0, 128);
    const int before = rig.processor.getUnmudMeterSequence();
    auto audio = noise (2, 128 * 10);
    rig.run (audio);
    EXPECT_EQ (rig.processor.getUnmudMeterSequence(), before + 10);
    EXPECT_EQ (rig.processor.getUnmudReductionDb(), 0.0f);
}

TEST (SignalPath, TheAudioThreadNeverAllocatesOrFrees)
{
    Rig rig (48000.0, 512);
    rig.settle (0.1);
    std::mt19937 rng (99);
    const char* moving[] = { "outputGain", "cab1Vol", "cab2Vol", "cab1Delay", "cab2Delay", "cabBlend", "shortRoomMix" };

    int allocations = 0, frees = 0;
    for (int round = 0; round < 40; ++round)
    {
        // Host and message-thread work between the audio callbacks.
        for (const char* id : moving)
        {
            auto* p = rig.processor.apvts.getParameter (id);
            p->setValueNotifyingHost (std::uniform_real_distribution<float> (0.0f, 1.0f) (rng));
        }
        if (round % 5 == 0)
            rig.set ("cab1Index", (float) (1 + round % 25));
        if (round % 7 == 0)
            rig.set ("cab2On", round % 14 == 0 ? 0.0f : 1.0f);
        if (round % 9 == 0)
            rig.set ("monoStereoMode", (float) (round % 2));
        if (round % 11 == 0)
            rig.set ("bypassOn", round % 22 == 0 ? 1.0f : 0.0f);
        if (round % 13 == 0)
            rig.set ("cab1PhaseFlip", (float) (round % 2));
        rig.processor.handleAsyncUpdate();

        // Calls of the prepared size, smaller ones, and oversized ones that are sliced.
        auto audio = noise (2, round % 3 == 0 ? 4096 : 512, (unsigned) round);
        juce::AudioBuffer<float> small (audio.getArrayOfWritePointers(), 2, 0, 33);
        juce::MidiBuffer midi;
        testing_support::AllocationTrap trap;
        rig.processor.processBlock (audio, midi);
        rig.processor.processBlock (small, midi);
        allocations += trap.allocations();
        frees += trap.frees();
    }
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (frees, 0);
}

TEST (SignalPath, TheEnginesFollowTheCallSizeWithoutAllocating)
{
    // A host that prepares 1024 and then calls 1024, 64 and 256 in turn: each
    // steady size gets engines of its own, built between the calls and taken
    // over (listening, then crossfading) inside them.
    Rig rig (48000.0, 1024);
    rig.settle (0.1);
    juce::MidiBuffer midi;
    int allocations = 0, frees = 0;
    struct Phase { int call, head; };
    for (const auto& phase : { Phase { 1024, 1024 }, Phase { 64, 64 }, Phase { 256, 256 } })
    {
        auto audio = noise (2, phase.call, (unsigned) phase.call);
        for (int i = 0; i < 3 * 32 + 48000 / phase.call; ++i)  // three windows of calls, then a second of audio
        {
            rig.processor.handleAsyncUpdate();
            testing_support::AllocationTrap trap;
            rig.processor.processBlock (audio, midi);
            allocations += trap.allocations();
            frees += trap.frees();
        }
        rig.processor.handleAsyncUpdate();
        for (int ch = 0; ch < 2; ++ch)
            for (int cab = 1; cab <= 2; ++cab)
            {
                auto& c = rig.processor.getChannelEngine (ch).convolver (cab);
                EXPECT_EQ (c.getEngineBlockSize(), phase.head) << "calls of " << phase.call;
                EXPECT_FALSE (c.isListening() || c.isCrossfading() || c.hasPendingEngine()) << "calls of " << phase.call;
            }
    }
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (frees, 0);
}

TEST (SignalPath, CabSwitchesFromOtherThreadsWhileAudioRuns)
{
    // Host automation on one thread, audio on another, the message thread
    // servicing the convolvers here: a data race shows under ThreadSanitizer.
    Rig rig (48000.0, 256);
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> finite { true };

    std::thread audio ([&] {
        auto buffer = noise (2, 256, 21);
        juce::MidiBuffer midi;
        while (! stop.load())
        {
            rig.processor.processBlock (buffer, midi);
            for (int i = 0; i < 256; ++i)
                if (! std::isfinite (buffer.getSample (0, i)))
                    finite = false;
            ++blocks;
        }
    });
    std::thread automation ([&] {
        std::mt19937 rng (5);
        while (! stop.load())
        {
            rig.set ("cab1Index", (float) std::uniform_int_distribution<int> (1, 25) (rng));
            rig.set ("cab2Index", (float) std::uniform_int_distribution<int> (1, 25) (rng));
            rig.set ("cabBlend", std::uniform_real_distribution<float> (0.0f, 1.0f) (rng));
            std::this_thread::sleep_for (std::chrono::milliseconds (3));
        }
    });

    const auto end = juce::Time::getMillisecondCounter() + 1500;
    while (juce::Time::getMillisecondCounter() < end)
    {
        rig.processor.handleAsyncUpdate();
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    stop = true;
    audio.join();
    automation.join();
    EXPECT_GT (blocks.load(), 10);
    EXPECT_TRUE (finite.load());
}

TEST (AllocationTrapSelfCheck, SeesEveryKindOfAllocation)
{
    testing_support::AllocationTrap trap;
    int* volatile p = new int (3);
    delete p;
    std::vector<float> v (100);
    v.clear();
    v.shrink_to_fit();
    juce::HeapBlock<float> block (64);
    block.free();
    juce::AudioBuffer<float> buffer (2, 256);
    buffer.setSize (0, 0);
    const int expected = testing_support::AllocationTrap::seesMalloc() ? 3 : 2;
    EXPECT_GE (trap.allocations(), expected);
    EXPECT_GE (trap.frees(), expected);
}

TEST (SignalPath, ACabSwitchedOffAndOnNeverReplaysStaleAudio)
{
    Rig rig (48000.0, 256);
    rig.set ("cab1On", 0.0f);
    rig.settle (0.2);

    // Cab 2 hears noise, then is switched off as the input falls silent.
    auto loud = noise (2, 9600, 41, 0.5f);
    rig.run (loud);
    rig.set ("cab2On", 0.0f);
    rig.settle (0.2);  // the power ramp ends and the message thread builds fresh engines

    // Switched on again into silence: nothing of the old noise may come back.
    rig.set ("cab2On", 1.0f);
    juce::AudioBuffer<float> quiet (2, 24000);
    quiet.clear();
    rig.run (quiet);
    float loudest = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        loudest = std::max (loudest, quiet.getMagnitude (ch, 0, quiet.getNumSamples()));
    EXPECT_EQ (loudest, 0.0f);

    // And it plays again.
    auto signal = noise (2, 4800, 43, 0.5f);
    rig.run (signal);
    EXPECT_GT (signal.getMagnitude (0, 2400, 2400), 0.01f);
}

namespace
{
// The sanitizer builds run every render some twenty times slower: three
// renders of each pattern there check the offline path for memory errors,
// undefined behaviour and races; the release build's ten check that they agree.
using testing_support::sanitizedBuild;
constexpr unsigned rendersPerPattern = sanitizedBuild ? 3 : 10;

// How a host calls during one offline render: calls of one size, or (call 0)
// a seeded random sequence of sizes from 1 to the prepared size. A host may
// first call in real time (as Ardour does before it exports) and then turn
// offline: realtimeCalls calls, about a millisecond apart. With silentLead,
// the input is silence until that many offline calls have passed; the host's
// real-time calls may be one to four more in some renders than in others
// (as Ardour's are) with realtimeSpread 5; what is compared is the output from
// the first sound on. With turnAnywhere instead, the silence before the sound
// is the same in every render and the host turns offline anywhere in it, up to
// that many calls later than realtimeCalls.
// With holdBack, the message thread is held back through the real-time calls
// in every other render (as on a busy machine), so that real time leaves the
// engines in another state each time. After real-time calls that carried
// sound, the renders are the same from settleSeconds after the first offline
// call on (the engines real time left play until the ones the offline calls
// build have heard their history), and within two steps of 24 bits before.
// The real-time calls are of the offline calls' size unless realtimeSizes
// names others (a host that plays at one buffer size and exports at another),
// render k taking realtimeSizes[k % its size], where 0 is a seeded random
// mix of sizes from 1 to the prepared size; with realtimeCounts, render k
// makes realtimeCounts[k % its size] real-time calls (k counts from 0), and
// without a silent lead what is compared starts where the render with the
// most real-time calls turns offline. settings are parameters' plain values,
// set before the processor is prepared. With exportFromTheStart, the host
// plays the beginning of the sound in real time and then renders all of it
// offline (a host that played part of a song right up to its export).
struct CallPattern
{
    const char* name;
    int prepared, call;
    double seconds;
    int realtimeCalls = 0;
    int silentLead = 0;
    bool holdBack = false;
    double settleSeconds = 0.0;
    int turnAnywhere = 0;
    int realtimeSpread = 0;
    std::vector<int> realtimeSizes = {};
    std::vector<int> realtimeCounts = {};
    std::vector<std::pair<const char*, float>> settings = {};
    bool exportFromTheStart = false;
};

void PrintTo (const CallPattern& pattern, std::ostream* out) { *out << pattern.name; }

struct RenderedOffline
{
    std::vector<float> output;  // both channels of what was rendered offline, one after the other
    int channelLength = 0;
    int head = 0;               // the engines' head block when the render ends
};

// One render as a host's export makes it: a fresh processor, told before it
// is prepared that it renders offline, plays the same noise in calls of the
// pattern on a thread of its own, which pauses a little between calls (as a
// host reading and writing files does), while this thread, the message
// thread, dispatches the processor's timers with a delay of a changing length
// put in front of them, as on a busy machine. The seed decides the pauses
// and the delays.
RenderedOffline renderOffline (const CallPattern& pattern, unsigned delaySeed)
{
    const int spread = pattern.turnAnywhere > 0 ? pattern.turnAnywhere : pattern.realtimeSpread;
    const int later = spread > 0 ? (int) (delaySeed * 37 % (unsigned) spread) : 0;
    const auto ofThisRender = [delaySeed] (const std::vector<int>& values, int otherwise)
    { return values.empty() ? otherwise : values[(delaySeed - 1) % values.size()]; };
    const int firstCalls = ofThisRender (pattern.realtimeCounts, pattern.realtimeCalls);
    const int realtimeCalls = firstCalls + (pattern.silentLead > 0 && firstCalls > 0 ? later : 0);

    TramloAudioProcessor processor;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (Set::stereo());
    layout.outputBuses.add (Set::stereo());
    processor.setBusesLayout (layout);
    processor.setNonRealtime (realtimeCalls == 0);
    processor.setRateAndBufferSizeDetails (48000.0, pattern.prepared);
    for (const auto& [id, value] : pattern.settings)
    {
        auto* parameter = processor.apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }
    processor.prepareToPlay (48000.0, pattern.prepared);

    std::vector<int> realtimeSizes;
    {
        const int realtimeSize = ofThisRender (pattern.realtimeSizes, pattern.call);
        std::mt19937 mix (9);
        std::uniform_int_distribution<int> size (1, pattern.prepared);
        for (int k = 0; k < realtimeCalls; ++k)
            realtimeSizes.push_back (realtimeSize > 0 ? realtimeSize : size (mix));
    }
    int lead = 0;
    if (pattern.silentLead > 0)
        for (int k = 0; k < (pattern.turnAnywhere > 0 ? firstCalls : realtimeCalls) + pattern.silentLead; ++k)
            lead += k < realtimeCalls ? realtimeSizes[(size_t) k] : pattern.call;
    const auto sound = noise (2, (int) (pattern.seconds * 48000.0), 7);
    // With exportFromTheStart, the offline calls play the sound again from
    // its start after the real-time ones played its beginning.
    const int replayed = pattern.exportFromTheStart ? std::accumulate (realtimeSizes.begin(), realtimeSizes.end(), 0) : 0;
    const int total = lead + replayed + sound.getNumSamples();
    juce::AudioBuffer<float> audio (2, total);
    audio.clear();
    for (int ch = 0; ch < 2; ++ch)
    {
        audio.copyFrom (ch, lead, sound, ch, 0, replayed);
        audio.copyFrom (ch, lead + replayed, sound, ch, 0, sound.getNumSamples());
    }
    std::atomic<bool> done { false }, offlineBegun { realtimeCalls == 0 };
    int offlineFrom = 0;
    std::thread host ([&] {
        std::mt19937 sizes (5), pauses (delaySeed);
        std::uniform_int_distribution<int> size (1, pattern.prepared), pause (0, 200);
        juce::MidiBuffer midi;
        int calls = 0;
        for (int start = 0; start < total; ++calls)
        {
            if (calls == realtimeCalls && realtimeCalls > 0)
            {
                processor.setNonRealtime (true);
                offlineFrom = lead > 0 ? lead : start;
            }
            const int n = std::min (total - start, calls < realtimeCalls ? realtimeSizes[(size_t) calls]
                                                   : pattern.call > 0 ? pattern.call : size (sizes));
            juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), 2, start, n);
            processor.processBlock (view, midi);
            offlineBegun = offlineBegun || calls >= realtimeCalls;
            start += n;
            const int pauseUs = pause (pauses) + (calls < realtimeCalls ? 1000 : 0);
            std::this_thread::sleep_for (std::chrono::microseconds (pauseUs));
        }
        done = true;
    });

    struct Delay : juce::Timer
    {
        std::mt19937 random;
        std::function<void()> holdBack;
        void timerCallback() override
        {
            if (holdBack != nullptr)
                std::exchange (holdBack, nullptr)();
            std::this_thread::sleep_for (std::chrono::microseconds (std::uniform_int_distribution<int> (0, 3000) (random)));
        }
    } delay;
    delay.random.seed (delaySeed);
    if (pattern.holdBack && delaySeed % 2 == 1)
        delay.holdBack = [&] { EXPECT_TRUE (testing_support::waitUntil ([&] { return offlineBegun.load(); }, 10 * testing_support::patientMs)); };
    delay.startTimer (1);
    EXPECT_TRUE (testing_support::pumpMessagesUntil ([&] { return done.load(); }, 10 * testing_support::patientMs));
    delay.stopTimer();
    host.join();

    if (pattern.silentLead == 0 && ! pattern.realtimeCounts.empty() && ! pattern.exportFromTheStart)
        offlineFrom = *std::max_element (pattern.realtimeCounts.begin(), pattern.realtimeCounts.end()) * pattern.call;
    RenderedOffline render;
    render.channelLength = total - offlineFrom;
    for (int ch = 0; ch < 2; ++ch)
        render.output.insert (render.output.end(), audio.getReadPointer (ch, offlineFrom), audio.getReadPointer (ch) + total);
    render.head = processor.getChannelEngine (0).convolver (1).getEngineBlockSize();
    return render;
}

// How renders of one pattern, each with its own timing, agree: how many
// different outputs they gave (from the first offline call or the first
// sound), how many once the pattern's settling time has passed, and the
// largest difference from the first render, in steps of 24 bits, and how
// long after the start of the comparison the last one came.
struct Agreement
{
    int distinct = 0, distinctSettled = 0;
    float largestSteps = 0.0f, largestStepsSettled = 0.0f;
    double lastDifferenceSeconds = 0.0, lastLargeDifferenceSeconds = 0.0;  // the last of any size, and of more than 4 steps
    int differingAt24Bits = 0;  // the most samples of one render that differ from the first's once rounded to 24 bits
    int head = 0;               // the first render's
};

Agreement renderRepeatedly (const CallPattern& pattern, unsigned renders)
{
    Agreement agreement;
    const int settled = (int) (pattern.settleSeconds * 48000.0);
    std::vector<std::vector<float>> outputs, settledOutputs;
    std::vector<float> first;
    const auto addIfNew = [] (std::vector<std::vector<float>>& seen, std::vector<float>&& output)
    {
        if (std::find (seen.begin(), seen.end(), output) == seen.end())
            seen.push_back (std::move (output));
    };
    for (unsigned seed = 1; seed <= renders; ++seed)
    {
        auto render = renderOffline (pattern, seed);
        if (seed == 1)
        {
            first = render.output;
            agreement.head = render.head;
        }
        EXPECT_EQ (render.output.size(), first.size());
        if (render.output.size() != first.size())
            continue;
        std::vector<float> afterSettling;
        int differingAt24Bits = 0;
        for (size_t i = 0; i < render.output.size(); ++i)
        {
            agreement.largestSteps = std::max (agreement.largestSteps, std::abs (render.output[i] - first[i]) * 8388608.0f);
            differingAt24Bits += std::lround (render.output[i] * 8388608.0f) != std::lround (first[i] * 8388608.0f) ? 1 : 0;
            const double at = (double) (i % (size_t) render.channelLength + 1) / 48000.0;
            if (render.output[i] != first[i])
                agreement.lastDifferenceSeconds = std::max (agreement.lastDifferenceSeconds, at);
            if (std::abs (render.output[i] - first[i]) * 8388608.0f > 4.0f)
                agreement.lastLargeDifferenceSeconds = std::max (agreement.lastLargeDifferenceSeconds, at);
            if ((int) (i % (size_t) render.channelLength) >= settled)
            {
                afterSettling.push_back (render.output[i]);
                agreement.largestStepsSettled = std::max (agreement.largestStepsSettled, std::abs (render.output[i] - first[i]) * 8388608.0f);
            }
        }
        agreement.differingAt24Bits = std::max (agreement.differingAt24Bits, differingAt24Bits);
        addIfNew (settledOutputs, std::move (afterSettling));
        addIfNew (outputs, std::move (render.output));
    }
    agreement.distinct = (int) outputs.size();
    agreement.distinctSettled = (int) settledOutputs.size();
    return agreement;
}
} // namespace

class OfflineRender : public ::testing::TestWithParam<CallPattern> {};

TEST_P (OfflineRender, IsTheSameEveryTime)
{
    // Rendering offline, the engines that the calls ask for take over at a
    // call the calls decide, however late or early the message thread runs:
    // ten renders of one input come out bit for bit the same. Each render is
    // long enough for the engines to take a head of the calls' size. After
    // calls in real time, in which the message thread built such engines at
    // moments of its own, what is rendered offline is the same too.
    const auto& pattern = GetParam();
    const auto agreement = renderRepeatedly (pattern, rendersPerPattern);
    if (pattern.call > 0)
    {
        EXPECT_EQ (agreement.head, CabConvolver::engineBlockSizeForCalls (pattern.call)) << "the engines take a head of the calls' size";
    }
    EXPECT_EQ (agreement.distinctSettled, 1) << "different outputs of " << rendersPerPattern << " renders";
    EXPECT_LE (agreement.largestSteps, 2.0f) << "steps of 24 bits in the first " << pattern.settleSeconds << " s";
}

TEST (SignalPath, OfflineRendersAfterAnyNumberOfRealTimeCalls)
{
    // The table of a host that calls in real time for a while (silence, or
    // sound) and then renders offline: ten renders of each row, every other
    // one with the message thread held back through the real-time calls.
    // Long: run with TRAMLO_OFFLINE_TABLE=1.
    if (std::getenv ("TRAMLO_OFFLINE_TABLE") == nullptr)
        GTEST_SKIP() << "a measurement: TRAMLO_OFFLINE_TABLE=1 runs it";
    std::printf ("real-time calls of 256 | silence, then 20 offline: outputs of 10 from the sound, with 0 to 4 real-time calls more"
                 " | sound: outputs of 10, after 1 s, largest difference (steps of 24 bits), last difference (s)\n");
    for (int calls : { 0, 1, 25, 50, 64, 100, 150, 190, 200, 250, 300, 350, 400 })
    {
        const auto silent = renderRepeatedly ({ "silence", 256, 256, 1.0, calls, 20, true }, 10);
        const auto silentMore = renderRepeatedly ({ "silence", 256, 256, 1.0, calls, 20, true, 0.0, 0, 5 }, 10);
        const auto sounding = renderRepeatedly ({ "sound", 256, 256, 2.5, calls, 0, true, 1.0 }, 10);
        std::printf ("%22d | %27d %18d | %10d %8d %10.0f %8.3f\n", calls, silent.distinct, silentMore.distinct, sounding.distinct,
                     sounding.distinctSettled, sounding.largestSteps, sounding.lastDifferenceSeconds);
        std::fflush (stdout);
        EXPECT_EQ (silent.distinct, 1) << calls << " silent calls";
        EXPECT_EQ (silentMore.distinct, 1) << calls << " silent calls and up to 4 more";
        EXPECT_EQ (sounding.distinctSettled, 1) << calls << " calls with sound";
        EXPECT_LE (sounding.largestSteps, 2.0f) << calls << " calls with sound";
    }

    // A host that plays at one buffer size and exports at another: prepared
    // for 1024, silent real-time calls of 64, 1024 or a mix, a count on
    // either side of the engines' windows of calls, then an export in calls
    // of 256. Every count twice, once with the message thread held back.
    const std::vector<int> counts { 1, 31, 32, 33, 64, 127, 128, 200, 250 };
    std::printf ("silent real-time calls of | counts %d to %d: outputs of %d from the sound\n", counts.front(), counts.back(),
                 2 * (int) counts.size());
    for (int size : { 64, 1024, 0 })
    {
        const auto silent = renderRepeatedly ({ "silence", 1024, 256, 1.0, 0, 20, true, 0.0, 0, 0, { size }, counts },
                                              2 * (unsigned) counts.size());
        std::printf ("%25s | %d\n", size > 0 ? std::to_string (size).c_str() : "1 to 1024", silent.distinct);
        std::fflush (stdout);
        EXPECT_EQ (silent.distinct, 1) << "silent real-time calls of " << size;
    }
}

TEST (SignalPath, OfflineRendersAfterRealTimeCallsWithSound)
{
    // After 300 real-time calls of 256 that carried sound, an export of 4 s
    // more of it: how far ten exports differ, and until when (after the
    // first offline call), with the room off and on, the factory cabs in
    // both slots at a blend of 50 %; and after another length of play (the
    // compared exports start where the longer play turns offline; two
    // renders of each length, one with the message thread held back).
    // Long: run with TRAMLO_OFFLINE_TABLE=1.
    if (std::getenv ("TRAMLO_OFFLINE_TABLE") == nullptr)
        GTEST_SKIP() << "a measurement: TRAMLO_OFFLINE_TABLE=1 runs it";
    std::printf ("sound, 300 real-time calls | room | outputs | largest difference (steps of 24 bits) | after 1 s | last difference (s)"
                 " | last of more than 4 steps (s) | samples that differ at 24 bits\n");
    const auto soundRow = [] (const std::string& what, float room, std::vector<std::pair<const char*, float>> settings,
                              std::vector<int> counts, bool fromTheStart)
    {
        settings.emplace_back ("shortRoomMix", room);
        const unsigned renders = counts.empty() ? 10 : 8;
        const auto sounding = renderRepeatedly ({ "sound", 256, 256, fromTheStart ? 4.0 : 1.6 + 4.0, 300, 0, true, 1.0, 0, 0, {}, counts,
                                                  settings, fromTheStart },
                                                renders);
        std::printf ("%26s | %4.0f | %4d of %2u | %37.2f | %9.2f | %19.3f | %29.3f | %d\n", what.c_str(), room * 100.0f, sounding.distinct,
                     renders, sounding.largestSteps, sounding.largestStepsSettled, sounding.lastDifferenceSeconds,
                     sounding.lastLargeDifferenceSeconds, sounding.differingAt24Bits);
        std::fflush (stdout);
    };
    for (float room : { 0.0f, 0.3f })
    {
        soundRow ("the default cabs", room, {}, {}, false);
        for (int cab = 1; cab <= (int) factoryCabs().size(); ++cab)
            soundRow ("cab " + std::to_string (cab) + " in both slots", room,
                      { { "cab1Index", (float) cab }, { "cab2Index", (float) cab }, { "cabBlend", 0.5f } }, {}, false);
        for (int other : { 301, 320, 300 + 2048 / 256 })
            soundRow ("300 or " + std::to_string (other) + " calls", room, {}, { 300, 300, other, other }, false);
        for (int other : { 300, 301, 320, 300 + 2048 / 256 })
            soundRow ("300 or " + std::to_string (other) + ", export anew", room, {}, { 300, 300, other, other }, true);
    }
}

INSTANTIATE_TEST_SUITE_P (SignalPath, OfflineRender,
                          ::testing::Values (CallPattern { "Calls32Of512", 512, 32, 1.0 }, CallPattern { "Calls128", 128, 128, 1.0 },
                                             CallPattern { "Calls512", 512, 512, 2.0 }, CallPattern { "Calls2048", 2048, 2048, 3.5 },
                                             CallPattern { "Calls4096", 4096, 4096, 6.5 },
                                             CallPattern { "RandomCallsUpTo1024", 1024, 0, 6.0 },
                                             // A new head taken over in real time (or, held back, not
                                             // built there); offline, it is built again for the calls.
                                             CallPattern { "Calls256AfterRealTimeOnes", 256, 256, 3.5, 260, 0, true, 1.0 },
                                             // Real time left a new head listening (or, held back, not
                                             // built): offline, the same from the first offline call.
                                             CallPattern { "Calls256FromRealTimeOnesMidChange", 256, 256, 2.5, 100, 0, true },
                                             // Silent calls in real time, their number a little different each
                                             // time, then offline silent calls before the sound, as Ardour's
                                             // exports have them.
                                             CallPattern { "Calls256AfterAnySilence", 256, 256, 1.0, 190, 20, true, 0.0, 0, 5 },
                                             // The same while real time's new head still listens (or,
                                             // held back, was not built) when the host turns offline.
                                             CallPattern { "Calls256AfterASilenceMidChange", 256, 256, 1.0, 100, 10, true },
                                             // A host that turns offline anywhere in a silence of 250 calls
                                             // (sooner or later after the engines took a head of its calls).
                                             CallPattern { "Calls256TurningOfflineAnywhereInASilence", 256, 256, 1.0, 150, 100, true, 0.0, 96 },
                                             // Silent real-time calls of another size (1024, 64 or a mix
                                             // of sizes), as many as 1 to 200: either side of the windows
                                             // in which the engines judge the calls.
                                             CallPattern { "Calls256AfterSilentCallsOfOtherSizes", 1024, 256, 1.0, 0, 20, true, 0.0, 0, 0,
                                                           { 1024, 64, 0 }, { 1, 31, 32, 33, 64, 127, 128, 200 } }),
                          [] (const auto& info) { return std::string (info.param.name); });

namespace
{
// A guitar-like phrase: plucked notes, each a few harmonics with a fast
// attack and an exponential decay, one after another.
juce::AudioBuffer<float> pluckedPhrase (int channels, int n, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<double> pitch (82.4, 330.0), decay (0.05, 0.3);
    std::uniform_int_distribution<int> noteLength (1500, 5000);
    juce::AudioBuffer<float> b (channels, n);
    b.clear();
    for (int start = 0; start < n;)
    {
        const int length = std::min (noteLength (random), n - start);
        const double f = pitch (random), tau = decay (random) * 48000.0;
        for (int i = 0; i < length; ++i)
        {
            const double t = 2.0 * juce::MathConstants<double>::pi * f * i / 48000.0;
            const double v = 0.35 * std::exp (-i / tau) * std::min (1.0, i / 48.0)
                             * (std::sin (t) + 0.4 * std::sin (2.0 * t) + 0.2 * std::sin (3.0 * t));
            for (int ch = 0; ch < channels; ++ch)
                b.setSample (ch, start + i, (float) v);
        }
        start += length;
    }
    return b;
}
} // namespace

// A phrase, a gap of exact zeros, the phrase again, with the cab blend and
// the room at these settings. With afterHistoryOf (a cab), the gap is that
// many samples more (or, negative, fewer) than the history of the cab's
// engines as the large calls play them.
struct GapCase
{
    const char* name;
    float blend, room;
    int gap;
    int afterHistoryOf = 0;
};

void PrintTo (const GapCase& c, std::ostream* out) { *out << c.name; }

class SoundAfterASilence : public ::testing::TestWithParam<GapCase> {};

TEST_P (SoundAfterASilence, IsTheSameAtEveryCallSize)
{
    // Rendered in large calls, the output is the one that calls of 32 give,
    // within rounding, whatever the gap's length around how long the cab
    // engines that play hold what they heard, in real time and offline. The
    // second phrase starts a call of every size, so that the engines have
    // heard exactly the gap's silence when it comes. (The sanitizer builds,
    // some twenty times slower, render in real time only; the offline
    // renders above take the offline path there.)
    const auto& settings = GetParam();
    const auto phrase = pluckedPhrase (2, 15360, 1), secondPhrase = pluckedPhrase (2, 12000, 2);
    constexpr int largest = 4096;

    const auto newProcessor = [&] (bool offline, int block)
    {
        auto processor = std::make_unique<TramloAudioProcessor>();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (Set::stereo());
        layout.outputBuses.add (Set::stereo());
        processor->setBusesLayout (layout);
        processor->setNonRealtime (offline);
        processor->setRateAndBufferSizeDetails (48000.0, block);
        for (const auto& [id, value] : { std::pair { "cabBlend", settings.blend }, std::pair { "shortRoomMix", settings.room } })
        {
            auto* p = processor->apvts.getParameter (id);
            p->setValueNotifyingHost (p->convertTo0to1 (value));
        }
        processor->prepareToPlay (48000.0, block);
        return processor;
    };
    const auto play = [] (TramloAudioProcessor& processor, juce::AudioBuffer<float>& audio, int block)
    {
        juce::MidiBuffer midi;
        for (int start = 0; start < audio.getNumSamples(); start += block)
        {
            juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), 2, start, juce::jmin (block, audio.getNumSamples() - start));
            processor.processBlock (view, midi);
        }
    };

    // The history of each cab's engines as the large calls play them. Their
    // head is the one they are prepared with (the large calls complete no
    // window of calls before the second phrase), so it is asked of the
    // processor that then renders them in real time.
    auto preparedForLargeCalls = newProcessor (false, largest);
    std::array<int, 3> histories {};
    for (int cab : { 1, 2 })
        histories[(size_t) cab] = preparedForLargeCalls->getChannelEngine (0).convolver (cab).getHistoryLength();
    ASSERT_GT (std::min (histories[1], histories[2]), 0);
    const int gap = settings.gap + (settings.afterHistoryOf > 0 ? histories[(size_t) settings.afterHistoryOf] : 0);

    // The phrase, the gap, the second phrase, which starts a call of every size.
    struct Input
    {
        juce::AudioBuffer<float> audio;
        int second = 0;
    };
    const auto withGap = [&] (int silence)
    {
        Input in;
        const int first = (largest - (phrase.getNumSamples() + silence) % largest) % largest;
        in.second = first + phrase.getNumSamples() + silence;
        in.audio.setSize (2, in.second + secondPhrase.getNumSamples() + 24000);
        in.audio.clear();
        for (int ch = 0; ch < 2; ++ch)
        {
            in.audio.copyFrom (ch, first, phrase, ch, 0, phrase.getNumSamples());
            in.audio.copyFrom (ch, in.second, secondPhrase, ch, 0, secondPhrase.getNumSamples());
        }
        return in;
    };
    const auto input = withGap (gap);

    // With the room off, nothing but the cab engines holds the first phrase
    // this long: once the gap is the history of each engine that plays or
    // more, the large calls play the second phrase bit for bit as after a
    // silence twice as long (offline; the engines place their blocks alike
    // in real time). Not in the sanitizer builds: what they check does not
    // hang on the arithmetic.
    const bool heldByTheEnginesAlone = ! sanitizedBuild && settings.room == 0.0f && (settings.blend == 1.0f || gap >= histories[1])
                                       && (settings.blend == 0.0f || gap >= histories[2]);

    for (bool offline : { false, true })
    {
        if (offline && sanitizedBuild)
            continue;
        SCOPED_TRACE (offline ? "offline" : "real time");
        const auto render = [&] (const Input& in, int block)
        {
            auto processor = ! offline && block == largest && preparedForLargeCalls != nullptr ? std::move (preparedForLargeCalls)
                                                                                             : newProcessor (offline, block);
            auto audio = in.audio;
            play (*processor, audio, block);
            return audio;
        };

        if (heldByTheEnginesAlone && offline)
        {
            const auto longer = withGap (2 * gap);
            const auto afterGap = render (input, 2048), afterLonger = render (longer, 2048);
            int differing = 0;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < afterGap.getNumSamples() - input.second; ++i)
                    differing += afterGap.getSample (ch, input.second + i) != afterLonger.getSample (ch, longer.second + i) ? 1 : 0;
            EXPECT_EQ (differing, 0) << "samples of the second phrase differ from those after a gap of " << 2 * gap;
        }

        const auto reference = render (input, 32);
        for (int block : { 2048, largest })
        {
            const auto output = render (input, block);
            float worst = 0.0f;
            int worstAt = -1;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < output.getNumSamples(); ++i)
                    if (const float d = std::abs (output.getSample (ch, i) - reference.getSample (ch, i)); d > worst)
                    {
                        worst = d;
                        worstAt = i;
                    }
            EXPECT_LT (worst, 4.0f / 8388608.0f) << "block " << block << ": at sample " << worstAt << ", "
                                                 << worst * 8388608.0f << " steps of 24 bits";
        }
    }
}

INSTANTIATE_TEST_SUITE_P (SignalPath, SoundAfterASilence,
                          ::testing::Values (GapCase { "HistoryLessOne", 0.0f, 0.0f, -1, 1 }, GapCase { "HistoryAndOne", 0.0f, 0.0f, 1, 1 },
                                             GapCase { "HistoryAnd700", 0.0f, 0.0f, 700, 1 },
                                             GapCase { "Cab2HistoryAndOne", 1.0f, 0.0f, 1, 2 },
                                             GapCase { "Gap24000", 0.0f, 0.0f, 24000 }, GapCase { "Gap30000", 0.0f, 0.0f, 30000 },
                                             GapCase { "Gap45000", 0.0f, 0.0f, 45000 },
                                             GapCase { "HistoryAndOneBlend50Room30", 0.5f, 0.3f, 1, 1 },
                                             GapCase { "Cab2HistoryAndOneBlend50Room30", 0.5f, 0.3f, 1, 2 },
                                             GapCase { "Gap30000Blend50Room30", 0.5f, 0.3f, 30000 }),
                          [] (const auto& info) { return std::string (info.param.name); });
