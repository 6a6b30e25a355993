#include "engine/CabConvolver.h"

#include "content/FactoryCabs.h"
#include "content/IrPreparation.h"
#include "content/UserIRBank.h"
#include "engine/CabChannelEngine.h"
#include "engine/PartitionedConvolution.h"
#include "tests/common/DirectConvolution.h"
#include "tests/common/SanitizedBuild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace
{
using testing_support::directConvolution;

class CabConvolverTest : public ::testing::Test
{
protected:
    CabConvolver convolver;

    void prepare (double rate, int block)
    {
        convolver.prepare ({ rate, (juce::uint32) block, 1 });
        blockSize = block;
    }

    // Runs a signal through in blocks and returns the output.
    std::vector<float> run (std::vector<float> signal)
    {
        for (size_t start = 0; start < signal.size(); start += (size_t) blockSize)
        {
            const size_t n = std::min ((size_t) blockSize, signal.size() - start);
            float* data = signal.data() + start;
            juce::dsp::AudioBlock<float> block (&data, 1, n);
            convolver.process (juce::dsp::ProcessContextReplacing<float> (block));
        }
        return signal;
    }

    std::vector<float> silence (int n) { return std::vector<float> ((size_t) n, 0.0f); }

    std::vector<float> impulse (int n)
    {
        auto s = silence (n);
        s[0] = 1.0f;
        return s;
    }

    int blockSize = 0;
};

// The length of a factory cab's engine at 48 kHz, from a convolver of its own.
int engineIrSize (int cab)
{
    CabConvolver reference;
    reference.prepare ({ 48000.0, 128, 1 });
    reference.rebuildNow (cab);
    return reference.getCurrentIrSize();
}
} // namespace

TEST_F (CabConvolverTest, PlaysNothingUntilAnEngineIsBuilt)
{
    prepare (48000.0, 128);
    EXPECT_TRUE (convolver.isReady());
    EXPECT_FALSE (convolver.isActive());
    auto noise = silence (1024);
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = std::sin ((float) i);
    for (float x : run (noise))
        ASSERT_EQ (x, 0.0f);

    CabConvolver unprepared;
    unprepared.prepare ({ 48000.0, 128, 2 });
    EXPECT_FALSE (unprepared.isReady()) << "one channel only";
}

TEST_F (CabConvolverTest, ImpulseGivesThePreparedIrAfterTheFadeIn)
{
    prepare (44100.0, 256);
    convolver.rebuildNow (13);
    ASSERT_TRUE (convolver.isActive());
    EXPECT_EQ (convolver.getFactoryIndex(), 13);
    EXPECT_EQ (convolver.getFadeInLength(), 0) << "the fade-in starts with the first block";

    run (silence (4096));  // the 50 ms fade-in
    EXPECT_EQ (convolver.getFadeInLength(), 2205);

    juce::AudioBuffer<float> expected;
    double rate = 0;
    ASSERT_TRUE (prepareFactoryIr (13, expected, rate));
    const auto out = run (impulse (expected.getNumSamples() + 512));
    for (int i = 0; i < expected.getNumSamples(); ++i)
        ASSERT_NEAR (out[(size_t) i], expected.getSample (0, i), 2e-5f) << "sample " << i;
    for (size_t i = (size_t) expected.getNumSamples(); i < out.size(); ++i)
        ASSERT_NEAR (out[i], 0.0f, 2e-5f);
}

TEST_F (CabConvolverTest, ThePartitioningNeverChangesTheResult)
{
    // Whatever the host's prepared size, its call sizes and the engine's tail
    // phase, an impulse gives the prepared IR (a long one, with a tail).
    juce::AudioBuffer<float> expected;
    double rate = 0;
    ASSERT_TRUE (prepareFactoryIr (7, expected, rate));
    ASSERT_GT (CabConvolver::headSizeFor (expected.getNumSamples(), 64), 0) << "the IR has a tail";

    struct Case { int prepared, call, phase; };
    for (const auto& c : { Case { 2048, 32, 0 }, Case { 2048, 2048, 3 }, Case { 1024, 64, 1 }, Case { 32, 32, 2 }, Case { 1, 1, 0 } })
    {
        SCOPED_TRACE (juce::String (c.prepared) + "/" + juce::String (c.call) + " phase " + juce::String (c.phase));
        convolver.setTailPhase (c.phase);
        prepare (44100.0, c.prepared);
        convolver.rebuildNow (7);
        EXPECT_EQ (convolver.getEngineBlockSize(), CabConvolver::engineBlockSizeFor (c.prepared));
        blockSize = c.call;
        run (silence (4096));
        const auto out = run (impulse (expected.getNumSamples() + 64));
        float worst = 0.0f;
        for (int i = 0; i < expected.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (out[(size_t) i] - expected.getSample (0, i)));
        EXPECT_LT (worst, 2e-5f);
    }

    EXPECT_EQ (CabConvolver::engineBlockSizeFor (1), 16);
    EXPECT_EQ (CabConvolver::engineBlockSizeFor (33), 64);
    EXPECT_EQ (CabConvolver::engineBlockSizeFor (4096), 64);
    EXPECT_EQ (CabConvolver::headSizeFor (200, 64), 0) << "short IRs stay uniform";
}

TEST_F (CabConvolverTest, FadeAndCrossfadeLengthsFollowTheRate)
{
    struct Case { double rate; int crossfade, fadeIn; };
    for (const auto& c : { Case { 48000.0, 240, 2400 }, Case { 44100.0, 221, 2205 }, Case { 96000.0, 480, 4800 } })
    {
        prepare (c.rate, 64);
        convolver.rebuildNow (1);
        run (silence (64));
        EXPECT_EQ (convolver.getCrossfadeLength(), c.crossfade) << c.rate;
        EXPECT_EQ (convolver.getFadeInLength(), c.fadeIn) << c.rate;
    }

    // The fade-in starts from silence: an impulse on the first sample is gone.
    prepare (48000.0, 64);
    convolver.rebuildNow (1);
    const auto out = run (impulse (64));
    EXPECT_EQ (out[0], 0.0f);
}

TEST_F (CabConvolverTest, SelectionsTravelThroughTheRingOnce)
{
    prepare (48000.0, 128);
    convolver.rebuildNow (1);
    run (silence (128));

    convolver.selectFactoryIr (5);
    convolver.selectFactoryIr (5);  // the same index pushes nothing more
    EXPECT_TRUE (convolver.hasPendingWork());
    convolver.serviceCommands();
    EXPECT_TRUE (convolver.hasPendingEngine());
    run (silence (128));
    EXPECT_TRUE (convolver.isCrossfading());
    run (silence (256));
    EXPECT_FALSE (convolver.isCrossfading());
    EXPECT_EQ (convolver.getCurrentIrSize(), engineIrSize (5));

    convolver.serviceCommands();  // frees what the audio thread retired
    EXPECT_FALSE (convolver.hasPendingWork());
}

TEST_F (CabConvolverTest, FactorySelectionWaitsWhileAUserIrPlays)
{
    prepare (48000.0, 128);
    convolver.rebuildNow (1);
    run (silence (128));
    convolver.selectUserIr (2);  // no bank attached: plays the factory cab
    convolver.serviceCommands();
    EXPECT_FALSE (convolver.hasPendingEngine()) << "no bank, no user engine";

    convolver.selectFactoryIr (7);
    EXPECT_EQ (convolver.getFactoryIndex(), 7);
    EXPECT_FALSE (convolver.hasPendingWork()) << "remembered, not pushed";
    convolver.revertToFactory();
    EXPECT_EQ (convolver.getUserIrIndex(), 0);
    convolver.serviceCommands();
    EXPECT_TRUE (convolver.hasPendingEngine());
}

TEST_F (CabConvolverTest, AFullRingLosesCommandsButNotTheSelection)
{
    prepare (48000.0, 128);
    convolver.rebuildNow (1);
    run (silence (128));

    for (int i = 0; i < 300; ++i)
        convolver.selectFactoryIr (i % 2 == 0 ? 3 : 4 + (i / 2) % 20);
    EXPECT_EQ (convolver.getOverflowCount(), 44);

    convolver.serviceCommands();  // builds once, from the last command that fitted
    ASSERT_TRUE (convolver.hasPendingEngine());
    convolver.serviceCommands();  // the handover is still pending: builds nothing
    run (silence (512));
    EXPECT_EQ (convolver.getCurrentIrSize(), engineIrSize (4 + (255 / 2) % 20));

    // The lost commands left the dirty flag: the next service rebuilds from the
    // latest selection.
    EXPECT_TRUE (convolver.hasPendingWork());
    convolver.serviceCommands();
    ASSERT_TRUE (convolver.hasPendingEngine());
    run (silence (512));
    EXPECT_EQ (convolver.getCurrentIrSize(), engineIrSize (convolver.getFactoryIndex()));
    convolver.serviceCommands();
    EXPECT_FALSE (convolver.hasPendingWork());
}

TEST_F (CabConvolverTest, SwitchingCabsCrossesOverWithoutAJump)
{
    prepare (48000.0, 64);
    convolver.rebuildNow (10);

    std::vector<float> sine (48000);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = 0.5f * std::sin (2.0f * juce::MathConstants<float>::pi * 220.0f * (float) i / 48000.0f);

    std::vector<float> out;
    std::vector<float> chunk (64);
    for (size_t start = 0; start < sine.size(); start += 64)
    {
        if (start == 19200)
        {
            convolver.selectFactoryIr (22);
            convolver.serviceCommands();
        }
        if (start == 24000)
        {
            convolver.selectFactoryIr (3);  // arrives while nothing is fading
            convolver.serviceCommands();
        }
        std::copy (sine.begin() + (long) start, sine.begin() + (long) start + 64, chunk.begin());
        float* data = chunk.data();
        juce::dsp::AudioBlock<float> block (&data, 1, 64);
        convolver.process (juce::dsp::ProcessContextReplacing<float> (block));
        out.insert (out.end(), chunk.begin(), chunk.end());
    }

    // The steepest step anywhere stays near what the steady signal shows.
    float steady = 0.0f, worst = 0.0f;
    for (size_t i = 4801; i < out.size(); ++i)
    {
        const float step = std::abs (out[i] - out[i - 1]);
        ASSERT_TRUE (std::isfinite (out[i]));
        if (i < 19200)
            steady = std::max (steady, step);
        worst = std::max (worst, step);
    }
    EXPECT_GT (steady, 0.0f);
    EXPECT_LT (worst, steady * 3.0f);
}

TEST_F (CabConvolverTest, APendingEngineWaitsForARunningCrossfade)
{
    prepare (48000.0, 64);
    convolver.rebuildNow (1);
    run (silence (64));
    convolver.selectFactoryIr (2);
    convolver.serviceCommands();
    run (silence (64));  // crossfade to 2 starts (240 samples)
    ASSERT_TRUE (convolver.isCrossfading());
    convolver.selectFactoryIr (3);
    convolver.serviceCommands();
    run (silence (64));
    EXPECT_TRUE (convolver.hasPendingEngine()) << "waits while the crossfade runs";
    run (silence (128));  // the crossfade ends with this block's last sample
    EXPECT_FALSE (convolver.isCrossfading());
    EXPECT_TRUE (convolver.hasPendingEngine());
    run (silence (64));
    EXPECT_FALSE (convolver.hasPendingEngine());
    EXPECT_TRUE (convolver.isCrossfading());
}

TEST_F (CabConvolverTest, TheEnginesFollowTheCallSizeWithoutChangingTheSound)
{
    // A host prepares 2048, then calls 512 and later 32. The engines start
    // small, take a head of each steady call size, and the sound is the
    // convolution with the cab's IR all along, through every hand-over.
    juce::AudioBuffer<float> ir;
    double rate = 0;
    ASSERT_TRUE (prepareFactoryIr (7, ir, rate));
    ASSERT_EQ (rate, 44100.0);
    prepare (rate, 2048);
    convolver.rebuildNow (7);
    EXPECT_EQ (convolver.getEngineBlockSize(), 64) << "small until the calls are known";
    blockSize = 512;
    run (silence (8192));  // the fade-in

    std::mt19937 random (3);
    std::uniform_real_distribution<float> uniform (-0.5f, 0.5f);
    std::vector<float> input (160000), output;
    for (auto& x : input)
        x = uniform (random);

    std::vector<int> headsSeen;
    size_t start = 0;
    auto play = [&] (int call, size_t until)
    {
        for (; start < until; start += (size_t) call)
        {
            convolver.serviceCommands();
            std::vector<float> chunk (input.begin() + (long) start, input.begin() + (long) (start + (size_t) call));
            float* data = chunk.data();
            juce::dsp::AudioBlock<float> block (&data, 1, chunk.size());
            convolver.process (juce::dsp::ProcessContextReplacing<float> (block));
            output.insert (output.end(), chunk.begin(), chunk.end());
            if (headsSeen.empty() || headsSeen.back() != convolver.getEngineBlockSize())
                headsSeen.push_back (convolver.getEngineBlockSize());
        }
    };
    play (512, 110592);
    EXPECT_EQ (convolver.getEngineBlockSize(), 512);
    EXPECT_FALSE (convolver.isListening() || convolver.isCrossfading());
    play (32, input.size());
    EXPECT_EQ (convolver.getEngineBlockSize(), 32);
    EXPECT_EQ (headsSeen, (std::vector<int> { 64, 512, 32 }));

    // Every 5th output sample against the plain sum.
    const auto expected = directConvolution (input, ir.getReadPointer (0), (size_t) ir.getNumSamples(), 5);
    float worst = 0.0f;
    for (size_t n = 0; n < output.size(); n += 5)
        worst = std::max (worst, (float) std::abs (expected[n] - output[n]));
    EXPECT_LT (worst, 2e-5f);
}

TEST_F (CabConvolverTest, ShortCallsNowAndThenDoNotRepartitionTheEngines)
{
    // Hosts split a call in two now and then (loop points, transport
    // changes, automation points). The head follows the usual call: a steady
    // host gets at most one new head after prepare, and one that splits a few
    // of its calls gets no more than that. 30 s of calls, the message thread's
    // service every 16 ms of audio.
    struct Host { int block; double splitShare; int repartitions; };
    for (const auto& host : { Host { 64, 0.0, 0 }, Host { 64, 0.03, 0 }, Host { 1024, 0.0, 1 }, Host { 1024, 0.01, 1 } })
    {
        SCOPED_TRACE ("calls of " + std::to_string (host.block) + ", " + std::to_string (std::lround (host.splitShare * 100.0)) + " % split");
        CabConvolver c;
        c.prepare ({ 48000.0, (juce::uint32) host.block, 1 });
        c.rebuildNow (3);
        ASSERT_TRUE (c.isActive());

        std::mt19937 random (11);
        std::uniform_real_distribution<double> chance (0.0, 1.0);
        std::uniform_int_distribution<int> splitPoint (1, host.block - 1);
        std::vector<float> audio ((size_t) host.block, 0.0f);
        const int serviceEvery = (int) (0.016 * 48000.0);
        int sinceService = 0, shortCalls = 0;

        auto call = [&] (int n)
        {
            float* data = audio.data();
            juce::dsp::AudioBlock<float> block (&data, 1, (size_t) n);
            c.process (juce::dsp::ProcessContextReplacing<float> (block));
            if ((sinceService += n) >= serviceEvery)
            {
                c.serviceCommands();
                sinceService = 0;
            }
        };
        for (int played = 0; played < 30 * 48000; played += host.block)
        {
            if (chance (random) < host.splitShare)
            {
                const int first = splitPoint (random);
                call (first);
                call (host.block - first);
                shortCalls += 2;
            }
            else
            {
                call (host.block);
            }
        }
        EXPECT_EQ (shortCalls > 0, host.splitShare > 0.0);
        EXPECT_EQ (c.getRepartitionCount(), host.repartitions);
        EXPECT_EQ (c.getEngineBlockSize(), host.block);
    }
}

TEST_F (CabConvolverTest, SoundAfterASilenceIsTheConvolutionHoweverTheHostCalls)
{
    // Noise, a gap of exact zeros around how long the engine that plays holds
    // what it heard, noise again: the output is the plain sum with the cab's
    // IR, in calls smaller and larger than the head, at two tail phases, and
    // however the host calls: in real time (the message thread serving every
    // other call, so the head follows the calls), offline from the start
    // (each call building what it asks for), or in real time turning offline
    // in the first noise, just after it, late in the gap or on the call that
    // brings the second noise (the first offline call takes over what real
    // time left: a change under way, engines that still sound or hold
    // nothing). The gaps come from the history of the engine that the calls
    // leave playing (its head is the calls' own once they have been judged),
    // and after a gap of that history or more, engines called in real time or
    // offline throughout play the second noise bit for bit as after a longer
    // gap. The sanitizer builds, some ninety times slower here, take every
    // way of calling at one phase, with the gaps either side of the history
    // and the smallest and largest calls.
    using testing_support::sanitizedBuild;
    juce::AudioBuffer<float> ir;
    double rate = 0;
    ASSERT_TRUE (prepareFactoryIr (13, ir, rate));
    ASSERT_EQ (rate, 44100.0);

    // Two bursts of noise and their plain sums with the IR, made once: an
    // input of the two, a gap apart, sums to the two moved there.
    std::mt19937 random (8);
    std::uniform_real_distribution<float> uniform (-0.5f, 0.5f);
    constexpr int burst = 5000;
    std::vector<float> bursts[2];
    std::vector<double> burstSums[2];
    for (int k = 0; k < 2; ++k)
    {
        bursts[k].resize ((size_t) burst);
        for (auto& x : bursts[k])
            x = uniform (random);
        burstSums[k] = testing_support::fullConvolution (bursts[k], ir.getReadPointer (0), (size_t) ir.getNumSamples());
    }
    for (int call : { 48, 1000, 4096 })
        for (int leadCalls : { 0, 66 })
        {
            if (sanitizedBuild && call == 1000)
                continue;
            const int warmUpSamples = std::max (8192, leadCalls * call);  // the fade-in, and time to judge the calls
            const auto newConvolver = [&] (int phase)
            {
                auto c = std::make_unique<CabConvolver>();
                c->prepare ({ rate, (juce::uint32) call, 1 });
                c->setTailPhase (phase);
                c->rebuildNow (13);
                return c;
            };

            // The history of the engine that plays once the warm-up's calls
            // have set its head and any change they asked for is over.
            int history = 0;
            {
                auto c = newConvolver (0);
                std::vector<float> silence ((size_t) call, 0.0f);
                for (int played = 0, calls = 0;
                     calls < 1000 && (played < warmUpSamples || c->isListening() || c->isCrossfading() || c->hasPendingWork());
                     played += call, ++calls)
                {
                    c->serviceCommands();
                    float* data = silence.data();
                    juce::dsp::AudioBlock<float> block (&data, 1, silence.size());
                    c->process (juce::dsp::ProcessContextReplacing<float> (block));
                }
                ASSERT_FALSE (c->isListening() || c->isCrossfading() || c->hasPendingWork());
                history = c->getHistoryLength();
                ASSERT_GT (history, 0);
            }

            // The inputs: the second burst starts a call, so that the engine
            // has heard exactly the gap's silence when that call comes.
            struct Gapped
            {
                int gap = 0, first = 0, second = 0;
                std::vector<float> input;
                std::vector<double> expected;
            };
            std::vector<Gapped> gapped;
            for (int gap : { history - 1, history + 1, history + 700, 2 * history })
            {
                if (sanitizedBuild && gap > history + 1)
                    continue;
                auto& g = gapped.emplace_back();
                g.gap = gap;
                g.first = (call - (burst + gap) % call) % call;
                g.second = g.first + burst + gap;
                g.input.assign ((size_t) (g.second + burst + ir.getNumSamples()), 0.0f);
                g.expected.assign (g.input.size(), 0.0);
                for (const auto& [at, k] : { std::pair { g.first, 0 }, std::pair { g.second, 1 } })
                {
                    std::copy (bursts[k].begin(), bursts[k].end(), g.input.begin() + at);
                    for (size_t i = 0; i < burstSums[k].size() && (size_t) at + i < g.expected.size(); ++i)
                        g.expected[(size_t) at + i] += burstSums[k][i];
                }
            }

            // Where the calls turn offline (the first sample of the input from
            // which they are).
            const char* const turns[] = { "real time", "offline", "turning offline in the first noise", "turning offline just after it",
                                          "turning offline late in the gap", "turning offline with the second noise" };
            const auto turnAt = [] (int turn, const Gapped& g)
            {
                const int at[] = { std::numeric_limits<int>::max(), 0, g.first + burst / 2, g.first + burst + 100, g.second - 200, g.second };
                return at[turn];
            };
            for (int phase : { 0, 3 })
                for (int turn = 0; turn < (int) std::size (turns); ++turn)
                {
                    if (sanitizedBuild && phase == 0)
                        continue;
                    std::vector<std::pair<int, std::vector<float>>> afterASilence;  // gap, and the output from the second burst on
                    for (const auto& g : gapped)
                    {
                        SCOPED_TRACE ("gap " + std::to_string (g.gap - history) + " from the history (" + std::to_string (history)
                                      + "), calls of " + std::to_string (call) + ", tail phase " + std::to_string (phase) + ", "
                                      + std::to_string (leadCalls) + " silent calls first, " + turns[turn]);
                        auto c = newConvolver (phase);
                        int calls = 0;
                        const auto play = [&] (std::vector<float>& signal, bool offlineFromStart, int turnFrom)
                        {
                            for (size_t start = 0; start < signal.size(); start += (size_t) call)
                            {
                                const size_t length = std::min ((size_t) call, signal.size() - start);
                                const bool offline = offlineFromStart || (int) start >= turnFrom;
                                c->setRenderingOffline (offline, (int) length);
                                if (offline || ++calls % 2 == 0)
                                    c->serviceCommands();
                                float* data = signal.data() + start;
                                // As its owner does: the first sound after a
                                // silence places blocks that hold nothing afresh.
                                if (std::any_of (data, data + length, [] (float v) { return v != 0.0f; }) && c->holdsNothing())
                                    c->placeAfresh();
                                juce::dsp::AudioBlock<float> block (&data, 1, length);
                                c->process (juce::dsp::ProcessContextReplacing<float> (block));
                            }
                        };
                        const int from = turnAt (turn, g);
                        std::vector<float> warmUp ((size_t) warmUpSamples, 0.0f);
                        play (warmUp, from == 0, std::numeric_limits<int>::max());
                        auto output = g.input;
                        play (output, from == 0, from);

                        float worst = 0.0f;
                        for (size_t n = 0; n < output.size(); ++n)
                            worst = std::max (worst, (float) std::abs (g.expected[n] - output[n]));
                        EXPECT_LT (worst, 2e-5f);

                        if (turn <= 1 && g.gap >= history)
                            afterASilence.emplace_back (g.gap, std::vector<float> (output.begin() + g.second, output.end()));
                    }

                    // Calling in real time or offline throughout, the engines that
                    // hold nothing when the second burst comes play it bit for bit
                    // alike, however long the silence lasted.
                    for (const auto& [gap, after] : afterASilence)
                    {
                        int differing = 0;
                        for (size_t n = 0; n < after.size(); ++n)
                            differing += after[n] != afterASilence.back().second[n] ? 1 : 0;
                        EXPECT_EQ (differing, 0) << "samples differ from those after a gap of " << afterASilence.back().first
                                                 << " (calls of " << call << ", tail phase " << phase << ", " << leadCalls
                                                 << " silent calls first, " << turns[turn] << ") after a gap of " << gap;
                    }
                }
        }
}

TEST_F (CabConvolverTest, ConvolversSideBySideNeverTakeTheirLargestFftsInOneCall)
{
    // Two channel engines paired as the processor pairs them (tail phases 0
    // and 2 on the left, 1 and 3 on the right), cab 1 on a user IR of 30,000
    // samples, cab 2 on one of 24,000, blend 50, called with 64 at 48 kHz, the
    // message thread's service every 12 calls. Noise, and then as the case
    // says: a pause that cab 2 rings through, in which cab 1 moves to another
    // IR, so its new engines start hearing where the noise comes back; a pause
    // longer than any engine holds, after which the right channel's noise
    // comes back 16 calls after the left's; or cab 2 switched off for 32
    // calls. In no call do two of the four convolvers take their largest
    // FFTs, and from where the noise comes back the output is the plain sum:
    // half of each cab's IR over what its engines heard. (The sanitizer
    // builds, some twenty times slower, take the first case.)
    using testing_support::sanitizedBuild;
    struct Case { const char* what; int pauseFrom, pauseCalls, rightLater; bool change; int cab2Off; bool plainSum; };
    const Case cases[] = {
        { "cab 1 changes in a pause that cab 2 rings through", 400, 320, 0, true, 0, true },
        { "the same pause 16 calls longer", 400, 336, 0, true, 0, false },
        { "the right channel comes back 16 calls after the left", 400, 700, 16, false, 0, true },
        { "cab 2 off for 32 calls", 0, 0, 0, false, 32, false },
    };
    constexpr int call = 64, calls = 1600;
    constexpr double rate = 48000.0;

    std::mt19937 random (12);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    const auto decaying = [&] (int length)
    {
        juce::AudioBuffer<float> ir (1, length);
        for (int i = 0; i < length; ++i)
            ir.setSample (0, i, uniform (random) * std::exp (-6.0f * (float) i / (float) length));
        return ir;
    };
    CabCore::UserIRBank::Record banks[2];
    for (int cab = 0; cab < 2; ++cab)
    {
        CabCore::UserIRBank::List list;
        for (int k = 0; k < 2; ++k)
        {
            CabCore::UserIRBank::IR ir;
            ir.samples = decaying (cab == 0 ? 30000 : 24000);
            ir.sampleRate = rate;
            ir.name = "ir" + juce::String (k);
            ir.path = "/ir" + juce::String (k) + ".wav";
            list.push_back (std::move (ir));
        }
        CabCore::storeBank (banks[cab], std::move (list));
    }
    std::vector<float> h[3];  // cab 1's IRs 1 and 2, cab 2's IR 1, as the engines play them
    for (int k = 0; k < 3; ++k)
    {
        juce::AudioBuffer<float> prepared;
        double irRate = 0.0;
        ASSERT_TRUE (prepareUserIr (banks[k / 2], k % 2 + 1, prepared, irRate));
        ASSERT_EQ (irRate, rate);
        h[k].assign (prepared.getReadPointer (0), prepared.getReadPointer (0) + prepared.getNumSamples());
        const auto levels = PartitionedConvolution::planLevels ((int) h[k].size(), call);
        ASSERT_EQ (levels.back().partition, 4096) << "IR " << k << " has a tail of 4096-sample blocks";
    }

    for (const auto& c : cases)
    {
        if (sanitizedBuild && &c != &cases[0])
            continue;
        SCOPED_TRACE (c.what);
        std::array<CabChannelEngine, 2> engines;
        engines[0].setTailPhases (0, 2);
        engines[1].setTailPhases (1, 3);
        CabSettings settings;
        settings.blend = 0.5f;
        for (auto& e : engines)
        {
            e.setUserBanks (&banks[0], &banks[1]);
            e.prepare ({ rate, (juce::uint32) call, 1 });
            e.updateSettings (settings, rate);
            e.selectUserIr (1, 1);
            e.selectUserIr (2, 1);
            e.rebuildNow();
        }

        // The input: noise, silent in the pause (the right channel's pause
        // longer by rightLater calls).
        std::array<std::vector<float>, 2> x;
        for (int ch = 0; ch < 2; ++ch)
        {
            x[(size_t) ch].resize ((size_t) (calls * call));
            for (auto& v : x[(size_t) ch])
                v = 0.5f * uniform (random);
            const int end = (c.pauseFrom + c.pauseCalls + (ch == 1 ? c.rightLater : 0)) * call;
            std::fill (x[(size_t) ch].begin() + c.pauseFrom * call, x[(size_t) ch].begin() + end, 0.0f);
        }

        auto y = x;
        const std::vector<float> noMixing ((size_t) call, 0.0f);
        std::array<std::int64_t, 4> counts {};
        int sharedCalls = 0, largestBlocks = 0;
        for (int k = 0; k < calls; ++k)
        {
            if (c.change && k == c.pauseFrom + 50)
                for (auto& e : engines)
                    e.selectUserIr (1, 2);
            settings.cab2On = ! (k >= 400 && k < 400 + c.cab2Off);
            if (k % 12 == 0)
                for (auto& e : engines)
                    e.serviceCommands();
            float* left = y[0].data() + k * call;
            float* right = y[1].data() + k * call;
            engines[0].processStereo ({ &left, 1, (size_t) call }, { &right, 1, (size_t) call }, settings, engines[1], noMixing.data());
            int took = 0;
            for (int v = 0; v < 4; ++v)
            {
                const auto now = engines[(size_t) v / 2].convolver (v % 2 + 1).getLargestBlockCount();
                took += now != counts[(size_t) v] ? 1 : 0;
                counts[(size_t) v] = now;
            }
            largestBlocks += took;
            sharedCalls += took > 1 ? 1 : 0;
        }
        EXPECT_GE (largestBlocks, 4 * (calls / 64 - 2)) << "each convolver takes its largest FFTs every 64 calls";
        EXPECT_EQ (sharedCalls, 0);

        for (int ch = 0; ch < 2 && c.plainSum; ++ch)
        {
            // Cab 1's second IR heard only what came after the pause.
            const int back = (c.pauseFrom + c.pauseCalls + (ch == 1 ? c.rightLater : 0)) * call;
            auto after = x[(size_t) ch];
            if (c.change)
                std::fill (after.begin(), after.begin() + back, 0.0f);
            constexpr size_t stride = 11;
            const auto cab1 = directConvolution (after, c.change ? h[1] : h[0], stride);
            const auto cab2 = directConvolution (x[(size_t) ch], h[2], stride);
            double worst = 0.0, peak = 0.0;
            for (size_t n = ((size_t) back + stride - 1) / stride * stride; n < after.size(); n += stride)
            {
                const double expected = 0.5 * (cab1[n] + cab2[n]);
                worst = std::max (worst, std::abs (expected - (double) y[(size_t) ch][n]));
                peak = std::max (peak, std::abs (expected));
            }
            EXPECT_LT (worst, 1e-5 * std::max (1.0, peak)) << "channel " << ch << ", peak " << peak;
        }
    }
}
