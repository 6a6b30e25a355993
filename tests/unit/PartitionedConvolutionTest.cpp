#include "engine/PartitionedConvolution.h"

#include "AllocationTrap.h"
#include "tests/common/DirectConvolution.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace
{
using testing_support::directConvolution;

std::vector<float> decayingNoise (int length, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    std::vector<float> ir ((size_t) length);
    for (int i = 0; i < length; ++i)
        ir[(size_t) i] = uniform (random) * std::exp (-4.0f * (float) i / (float) length);
    return ir;
}

// Feeds x through in calls whose sizes cycle through the pattern.
std::vector<float> runInCalls (PartitionedConvolution& engine, std::vector<float> x, const std::vector<int>& pattern)
{
    size_t start = 0;
    for (size_t c = 0; start < x.size(); ++c)
    {
        const size_t n = std::min ((size_t) pattern[c % pattern.size()], x.size() - start);
        engine.process (x.data() + start, (int) n);
        start += n;
    }
    return x;
}
} // namespace

TEST (PartitionedConvolutionTest, EqualsTheDirectSumForEveryLayoutCallPatternAndPhase)
{
    struct Case { int irLength, head; std::vector<int> calls; int phase; };
    const std::vector<Case> cases {
        { 1, 16, { 1 }, 0 },
        { 100, 64, { 64 }, 0 },                 // shorter than two head blocks
        { 3000, 16, { 7, 16, 33 }, 1 },
        { 18045, 64, { 64 }, 0 },               // a factory cab's length
        { 18045, 64, { 1, 63, 200 }, 2 },
        { 18045, 512, { 512 }, 3 },
        { 18045, 1024, { 1024 }, 0 },
        { 18045, 1024, { 32 }, 1 },             // small calls of a large head
        { 20000, 128, { 480, 441, 128 }, 2 },   // hosts that call odd sizes
        { 50000, 32, { 32 }, 3 },               // a long IR on small blocks: several tail levels
        { 50000, 256, { 256, 2048 }, 1 },
    };

    for (const auto& c : cases)
    {
        std::string calls;
        for (int n : c.calls)
            calls += std::to_string (n) + " ";
        SCOPED_TRACE ("IR " + std::to_string (c.irLength) + ", head " + std::to_string (c.head) + ", calls " + calls
                      + "phase " + std::to_string (c.phase));

        const auto h = decayingNoise (c.irLength, 11u + (unsigned) c.irLength);
        PartitionedConvolution engine;
        ASSERT_TRUE (engine.build (h.data(), c.irLength, c.head, c.phase));
        EXPECT_EQ (engine.getIrLength(), c.irLength);

        // Noise that starts after some silence and stops before the end, so
        // both the tails and the start of history are covered.
        const int length = c.irLength + 3 * c.head + 5000;
        auto x = decayingNoise (length, 5u);
        for (int i = 0; i < 300; ++i)
            x[(size_t) i] = 0.0f;
        for (int i = length - c.irLength / 2; i < length; ++i)
            x[(size_t) i] = 0.0f;

        const size_t stride = c.irLength > 10000 ? 7 : 1;
        const auto expected = directConvolution (x, h, stride);
        const auto actual = runInCalls (engine, x, c.calls);
        double worst = 0.0, peak = 0.0;
        for (size_t i = 0; i < x.size(); i += stride)
        {
            worst = std::max (worst, std::abs (actual[i] - expected[i]));
            peak = std::max (peak, std::abs (expected[i]));
        }
        EXPECT_LT (worst, 2e-6 * std::max (1.0, peak)) << "peak " << peak;

        // After a reset the engine plays the same again, from silence.
        engine.reset();
        const auto again = runInCalls (engine, x, c.calls);
        double difference = 0.0;
        for (size_t i = 0; i < x.size(); ++i)
            difference = std::max (difference, (double) std::abs (again[i] - actual[i]));
        EXPECT_LT (difference, 1e-6 * std::max (1.0, peak));
    }
}

TEST (PartitionedConvolutionTest, LayoutsCoverTheIrWithTailLevelsStartingOnePartitionIn)
{
    for (int length : { 1, 64, 1000, 18045, 24000, 144000, 288000 })
        for (int head : { 16, 32, 64, 128, 256, 512, 1024, 2048 })
        {
            const auto levels = PartitionedConvolution::planLevels (length, head);
            ASSERT_FALSE (levels.empty());
            EXPECT_EQ (levels.front().partition, head);
            EXPECT_EQ (levels.front().offset, 0);
            int covered = 0;
            for (size_t i = 0; i < levels.size(); ++i)
            {
                const auto& level = levels[i];
                EXPECT_EQ (level.offset, covered) << length << "/" << head << " level " << i;
                if (i > 0)
                {
                    EXPECT_EQ (level.offset, level.partition) << length << "/" << head << " level " << i;
                }
                EXPECT_GE (level.count, 1);
                EXPECT_LE (level.partition, 16384);
                covered += level.partition * level.count;
            }
            EXPECT_GE (covered, length);
            EXPECT_LT (covered - levels.back().partition, length) << "no partition lies wholly past the IR";
        }
}

TEST (PartitionedConvolutionTest, RefusesWhatItCannotPlayAndThenPlaysSilence)
{
    const std::vector<float> h (100, 0.5f);
    PartitionedConvolution engine;
    EXPECT_FALSE (engine.build (nullptr, 100, 64));
    EXPECT_FALSE (engine.build (h.data(), 0, 64));
    EXPECT_FALSE (engine.build (h.data(), 100, 48)) << "not a power of two";
    EXPECT_FALSE (engine.build (h.data(), 100, 8));
    EXPECT_FALSE (engine.isBuilt());
    std::vector<float> x (256, 1.0f);
    engine.process (x.data(), (int) x.size());
    for (float v : x)
        ASSERT_EQ (v, 0.0f);
}

TEST (PartitionedConvolutionTest, ProcessingNeitherAllocatesNorFrees)
{
    const auto h = decayingNoise (144000, 3u);
    for (int head : { 16, 64, 1024 })
    {
        PartitionedConvolution engine;
        ASSERT_TRUE (engine.build (h.data(), (int) h.size(), head, 1));
        std::vector<float> x (300000);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = std::sin (0.01f * (float) i);

        testing_support::AllocationTrap trap;
        for (size_t start = 0, c = 0; start < x.size(); ++c)
        {
            const size_t n = std::min<size_t> ((size_t) (c % 3 == 0 ? 17 : head), x.size() - start);
            engine.process (x.data() + start, (int) n);
            start += n;
        }
        engine.reset();
        EXPECT_EQ (trap.allocations(), 0) << "head " << head;
        EXPECT_EQ (trap.frees(), 0) << "head " << head;
    }
}

TEST (PartitionedConvolutionTest, EnginesPlacedByOneCountPlayAlikeOnceTheyHaveHeardTheirHistory)
{
    // Two engines of one IR, head and phase: one from sample 0, the other
    // placed at a later sample where it starts hearing the same input, in the
    // same calls. Once the later one has heard its history length, the two
    // play bit for bit alike, wherever it started.
    struct Case { int irLength, head, phase, start; std::vector<int> calls; };
    for (const auto& c : { Case { 24000, 64, 1, 12345, { 64 } }, Case { 24000, 256, 2, 777, { 256, 100, 412 } },
                           Case { 30000, 1024, 3, 5000, { 1024, 33 } }, Case { 3000, 16, 0, 1, { 7, 16, 33 } } })
    {
        SCOPED_TRACE ("IR " + std::to_string (c.irLength) + ", head " + std::to_string (c.head) + ", from sample "
                      + std::to_string (c.start));
        const auto ir = decayingNoise (c.irLength, 9);
        PartitionedConvolution early, late;
        ASSERT_TRUE (early.build (ir.data(), c.irLength, c.head, c.phase));
        ASSERT_TRUE (late.build (ir.data(), c.irLength, c.head, c.phase));
        late.alignTo (c.start);

        std::mt19937 random (4);
        std::uniform_real_distribution<float> uniform (-0.5f, 0.5f);
        const int total = c.start + 2 * late.getHistoryLength();
        std::vector<float> all ((size_t) total);
        for (auto& v : all)
            v = uniform (random);
        auto heard = all;

        // The calls end at the same samples for both; the late engine hears
        // the part of each from its start on.
        for (int begin = 0, k = 0; begin < total; ++k)
        {
            const int end = std::min (total, begin + c.calls[(size_t) k % c.calls.size()]);
            early.process (all.data() + begin, end - begin);
            if (end > c.start)
            {
                const int from = std::max (begin, c.start);
                late.process (heard.data() + from, end - from);
            }
            begin = end;
        }

        int differing = 0;
        for (int i = c.start + late.getHistoryLength(); i < total; ++i)
            if (heard[(size_t) i] != all[(size_t) i])
                ++differing;
        EXPECT_EQ (differing, 0) << "of " << total - c.start - late.getHistoryLength() << " samples after the history length";
    }
}

TEST (PartitionedConvolutionTest, PlacedAfterASilenceItStaysTheConvolution)
{
    // A caller places an engine's blocks afresh at the start of the call that
    // holds the first sound after a silence. The engine takes the new place
    // only when it holds nothing (the call starts at least its history length
    // after the last sound), and then plays bit for bit as a new engine placed
    // there; otherwise it keeps its blocks. Either way the output is the
    // convolution (every third sample against the plain sum): every head,
    // tail phase, call size (longer than the head too) and silence around the
    // history length.
    const int irLength = 1500;
    const auto h = decayingNoise (irLength, 21);
    for (int head : { 16, 64, 256, 1024 })
        for (int phase : { 0, 3 })
        {
            PartitionedConvolution probe;
            ASSERT_TRUE (probe.build (h.data(), irLength, head, phase));
            const int history = probe.getHistoryLength();
            for (int silence : { history - 1, history, history + 1, history + 37, 2 * history })
            {
                const int firstLength = 1700, secondLength = 900;
                std::vector<float> x ((size_t) (firstLength + silence + secondLength + irLength), 0.0f);
                const auto first = decayingNoise (firstLength, 5), second = decayingNoise (secondLength, 6);
                std::copy (first.begin(), first.end(), x.begin());
                std::copy (second.begin(), second.end(), x.begin() + firstLength + silence);
                const auto expected = directConvolution (x, h, 3);
                double peak = 0.0;
                for (double v : expected)
                    peak = std::max (peak, std::abs (v));

                for (int call : { 7, head, 3 * head + 5 })
                {
                    SCOPED_TRACE ("head " + std::to_string (head) + ", phase " + std::to_string (phase) + ", silence "
                                  + std::to_string (silence - history) + " from the history, calls of " + std::to_string (call));
                    PartitionedConvolution engine;
                    ASSERT_TRUE (engine.build (h.data(), irLength, head, phase));
                    auto y = x;
                    int lastSoundEnd = 0, placedAt = -1;
                    for (int start = 0; start < (int) y.size(); start += call)
                    {
                        const int n = std::min (call, (int) y.size() - start);
                        const bool sound = std::any_of (y.begin() + start, y.begin() + start + n, [] (float v) { return v != 0.0f; });
                        if (sound && start > 0 && start <= firstLength + silence && start + n > firstLength + silence)
                        {
                            const bool placed = engine.alignTo (0);
                            EXPECT_EQ (placed, start - lastSoundEnd >= history) << "the call starts "
                                                                              << start - lastSoundEnd << " samples after the sound";
                            if (placed)
                                placedAt = start;
                        }
                        for (int i = start; i < start + n; ++i)
                            if (y[(size_t) i] != 0.0f)
                                lastSoundEnd = i + 1;
                        engine.process (y.data() + start, n);
                    }

                    double worst = 0.0;
                    for (size_t i = 0; i < y.size(); i += 3)
                        worst = std::max (worst, std::abs (y[i] - expected[i]));
                    EXPECT_LT (worst, 2e-6 * std::max (1.0, peak));

                    if (placedAt >= 0)
                    {
                        // A new engine placed there, hearing the same calls from there on.
                        PartitionedConvolution fresh;
                        ASSERT_TRUE (fresh.build (h.data(), irLength, head, phase));
                        EXPECT_TRUE (fresh.alignTo (0));
                        auto z = x;
                        for (int start = placedAt; start < (int) z.size(); start += call)
                            fresh.process (z.data() + start, std::min (call, (int) z.size() - start));
                        int differing = 0;
                        for (size_t i = (size_t) placedAt; i < z.size(); ++i)
                            differing += z[i] != y[i] ? 1 : 0;
                        EXPECT_EQ (differing, 0);
                    }
                }
            }
        }
}
