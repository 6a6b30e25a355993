/*
 * Tests align::lagLimitFor, align::computeAlignment and align::alignSources against impulse
 * responses built here: decaying noise, shifted, negated, single impulses or a loud burst. Most
 * tests run a table of cases under SCOPED_TRACE and check every AlignResult field. The wrappers
 * below put a wrong value into one result field before each call, so the tests fail if the call
 * leaves that field unset.
 */
#include "engine/Align.h"

#include "TestSignals.h"
#include "content/FactoryCabs.h"
#include "content/UserIRBank.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

namespace
{
using Samples = std::vector<float>;

// Decaying noise, shaped roughly like a cabinet's impulse response.
Samples cabLikeIr (double rate, double seconds = 0.08, unsigned seed = 7)
{
    // The length is truncated toward zero, so the defaults at 48 kHz give 0.08 * 48000 = 3840
    // samples.
    const int n = (int) (seconds * rate);
    const auto noise = testing_support::noise (1, n, seed, 0.5f);
    Samples ir ((size_t) n);
    for (int i = 0; i < n; ++i)
        ir[(size_t) i] = noise.getSample (0, i) * (float) std::exp (-i / (0.0125 * rate));
    return ir;
}

Samples delayed (Samples ir, int samples)
{
    // Prepending zeros moves all the content later by that count and makes the IR longer by the
    // same amount.
    ir.insert (ir.begin(), (size_t) samples, 0.0f);
    return ir;
}

Samples negated (Samples ir)
{
    for (auto& x : ir)
        x = -x;
    return ir;
}

Samples impulses (int length, std::initializer_list<int> positions)
{
    // Every position must lie in [0, length), because it is used unchecked as an index.
    Samples ir ((size_t) length, 0.0f);
    for (int p : positions)
        ir[(size_t) p] = 1.0f;
    return ir;
}

// A loud 32-sample noise burst added at a position, the IR extended to hold it.
Samples withBurst (Samples ir, int at)
{
    const auto burst = testing_support::noise (1, 32, 99, 1000.0f);
    // The IR is only grown, never cut. A 100 ms IR at 48 kHz (4800 samples) with the burst at 4800
    // grows to 4832 samples, while a burst at 4750 fits inside it.
    ir.resize (std::max (ir.size(), (size_t) at + 32), 0.0f);
    for (int i = 0; i < 32; ++i)
        ir[(size_t) (at + i)] += burst.getSample (0, i);
    return ir;
}

// A positive lag means cab 2 sounds later. The delay then goes to the earlier cab: cab 2 one ms
// later expects lag 48 and cab1Ms 1.0.
struct CorrelationCase
{
    const char* name;
    double rate;
    std::function<Samples()> cab1, cab2;
    int lag;
    bool inverted, beyond;
    float cab1Ms, cab2Ms;
};

// This is the expected result when no alignment is found: every field at zero or false, failure
// included.
void expectEmpty (const AlignResult& r)
{
    EXPECT_FALSE (r.applied);
    EXPECT_EQ (r.lagSamples, 0);
    EXPECT_FALSE (r.polarityInverted);
    EXPECT_EQ (r.cab1DelayMs, 0.0f);
    EXPECT_EQ (r.cab2DelayMs, 0.0f);
    EXPECT_FALSE (r.beyondMaximum);
    EXPECT_EQ (r.failure, 0);
}

// The result and whether it is to be applied.
std::pair<bool, AlignResult> correlate (const Samples& a, const Samples& b, double rate)
{
    AlignResult r;
    // Only computeAlignment can turn this 99 into the 0 that the tests expect.
    r.failure = 99;  // must be reset
    const bool found = align::computeAlignment (a.data(), (int) a.size(), b.data(), (int) b.size(), rate, r);
    return { found, r };
}

std::pair<bool, AlignResult> alignSources (const align::CabSource& a, const align::CabSource& b, double rate)
{
    AlignResult r;
    // Only alignSources can turn this 99 into the 0 that every case expects.
    r.lagSamples = 99;  // must be reset
    const bool found = align::alignSources (a, b, rate, r);
    return { found, r };
}
} // namespace

TEST (Align, LagLimitIsTwoMillisecondsRoundedUp)
{
    EXPECT_EQ (align::lagLimitFor (48000.0), 96);
    // 44100 * 0.002 = 88.2 samples, rounded up to 89.
    EXPECT_EQ (align::lagLimitFor (44100.0), 89);
    EXPECT_EQ (align::lagLimitFor (96000.0), 192);
    // A zero rate gives a limit of zero, not an error.
    EXPECT_EQ (align::lagLimitFor (0.0), 0);
}

TEST (Align, CorrelationFindsLagPolarityAndDelays)
{
    const double k48 = 48000.0, k44 = 44100.0;
    const auto ir48 = [k48] { return cabLikeIr (k48); };
    const auto ir44 = [k44] { return cabLikeIr (k44); };
    const auto ir100 = [k48] { return cabLikeIr (k48, 0.1); };

    // Shifts of 144 or 192 samples at 48 kHz pass the 96-sample limit. The lag is then expected
    // clamped to plus or minus 96, with beyondMaximum set and a 2 ms delay. In the equal-peaks
    // case, lags -10 and +10 both match a single impulse, and -10 is the one expected.
    const CorrelationCase cases[] = {
        { "identical", k48, ir48, ir48, 0, false, false, 0.0f, 0.0f },
        { "cab 2 one ms later", k48, ir48, [&] { return delayed (ir48(), 48); }, 48, false, false, 1.0f, 0.0f },
        { "cab 1 one ms later", k48, [&] { return delayed (ir48(), 48); }, ir48, -48, false, false, 0.0f, 1.0f },
        { "cab 2 inverted", k48, ir48, [&] { return negated (ir48()); }, 0, true, false, 0.0f, 0.0f },
        { "cab 2 inverted and later", k48, ir48, [&] { return negated (delayed (ir48(), 20)); },
          20, true, false, (float) (20 * 1000.0 / k48), 0.0f },
        { "cab 2 three ms later", k48, ir48, [&] { return delayed (ir48(), 144); }, 96, false, true, 2.0f, 0.0f },
        { "cab 1 three ms later", k48, [&] { return delayed (ir48(), 144); }, ir48, -96, false, true, 0.0f, 2.0f },
        { "cab 2 four ms later, edge of search", k48, ir48, [&] { return delayed (ir48(), 192); }, 96, false, true, 2.0f, 0.0f },
        { "44.1 kHz at the limit", k44, ir44, [&] { return delayed (ir44(), 89); },
          89, false, false, (float) (89 * 1000.0 / k44), 0.0f },
        { "44.1 kHz past the limit", k44, ir44, [&] { return delayed (ir44(), 90); },
          89, false, true, (float) (89 * 1000.0 / k44), 0.0f },
        { "equal peaks, earliest lag wins", k48, [] { return impulses (64, { 0, 20 }); }, [] { return impulses (64, { 10 }); },
          -10, false, false, 0.0f, (float) (10 * 1000.0 / k48) },
        // Only the first 100 ms of each count: a loud burst just past one
        // window would otherwise match the same burst just inside the other.
        { "cab 1 past its window ignored", k48, [&] { return withBurst (ir100(), 4800); }, [&] { return withBurst (ir100(), 4750); },
          0, false, false, 0.0f, 0.0f },
        { "cab 2 past its window ignored", k48, [&] { return withBurst (ir100(), 4750); }, [&] { return withBurst (ir100(), 4800); },
          0, false, false, 0.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Every case here expects a result to be found while applied stays false.
        const auto [found, r] = correlate (c.cab1(), c.cab2(), c.rate);
        EXPECT_TRUE (found);
        EXPECT_EQ (r.lagSamples, c.lag);
        EXPECT_EQ (r.polarityInverted, c.inverted);
        EXPECT_EQ (r.beyondMaximum, c.beyond);
        EXPECT_NEAR (r.cab1DelayMs, c.cab1Ms, 1.0e-6f);
        EXPECT_NEAR (r.cab2DelayMs, c.cab2Ms, 1.0e-6f);
        EXPECT_FALSE (r.applied);
        EXPECT_EQ (r.failure, 0);
    }
}

TEST (Align, NoCorrelationInTheSearchRangeGivesTheEmptyResult)
{
    const double rate = 48000.0;
    // A 32-sample burst delayed by 240 samples (5 ms) shares no lag with the original inside the
    // search.
    const auto burst = [rate] { return cabLikeIr (rate, 32.0 / rate); };
    const Samples silent (4800, 0.0f);
    const Samples ir = cabLikeIr (rate);

    struct Case
    {
        const char* name;
        Samples cab1, cab2;
        double rate;
    };
    const Case cases[] = {
        // 5 ms apart: past the 4 ms search, so no lag in range overlaps.
        { "offset beyond the search", burst(), delayed (burst(), 240), rate },
        { "silent cab 2", ir, silent, rate },
        { "empty cab 1", {}, ir, rate },
        { "no sample rate", ir, ir, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto [found, r] = correlate (c.cab1, c.cab2, c.rate);
        EXPECT_FALSE (found);
        expectEmpty (r);
    }
}

TEST (Align, RenderedSourcesAlignOrNameTheFailingCab)
{
    const double rate = 48000.0;
    const auto base = cabLikeIr (rate);

    // Builds a one-channel bank entry at the test rate from raw samples.
    const auto userIr = [rate] (const char* name, const Samples& samples) {
        CabCore::UserIRBank::IR ir;
        ir.samples.setSize (1, (int) samples.size());
        ir.samples.copyFrom (0, 0, samples.data(), (int) samples.size());
        ir.sampleRate = rate;
        ir.name = name;
        ir.path = juce::String ("/irs/") + name + ".wav";
        return ir;
    };
    // The same IR behind 48 samples of sub-threshold hiss.
    auto hissHead = base;
    // Each pass inserts at the front, so 48 samples of alternating plus and minus 0.5e-4 end up
    // ahead of the IR. The case below expects lag 0 despite them.
    for (int i = 0; i < 48; ++i)
        hissHead.insert (hissHead.begin(), i % 2 ? 0.5e-4f : -0.5e-4f);

    CabCore::UserIRBank::Record bank;
    CabCore::UserIRBank::List list;
    list.push_back (userIr ("plain", base));
    list.push_back (userIr ("late", hissHead));
    list.push_back (userIr ("silent", Samples (4800, 0.0f)));
    // The bank holds three IRs in this order: plain, late, silent.
    CabCore::storeBank (bank, std::move (list));

    using align::CabSource;
    struct Case
    {
        const char* name;
        CabSource cab1, cab2;
        int failure;
    };
    // In these cases, index 4 lies past the three-entry bank and index 3 is the silent IR. When
    // both cabs fail, failure reports 1.
    const Case cases[] = {
        { "leading silence only", { 1, 1, &bank }, { 1, 2, &bank }, 0 },
        { "cab 1 index past the bank", { 1, 4, &bank }, { 1, 1, &bank }, 1 },
        { "cab 1 user IR without a bank", { 1, 1, nullptr }, { 1, 1, &bank }, 1 },
        { "both missing names cab 1", { 1, 4, &bank }, { 1, 4, &bank }, 1 },
        { "cab 2 silent", { 1, 1, &bank }, { 1, 3, &bank }, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto [found, r] = alignSources (c.cab1, c.cab2, rate);
        // A result counts as found exactly when failure is 0. Even then the lag is 0 here, because
        // plain and late differ only by the hiss.
        EXPECT_EQ (found, c.failure == 0);
        EXPECT_EQ (r.failure, c.failure);
        EXPECT_EQ (r.lagSamples, 0);
        EXPECT_FALSE (r.polarityInverted);
        EXPECT_EQ (r.cab1DelayMs, 0.0f);
        EXPECT_EQ (r.cab2DelayMs, 0.0f);
        EXPECT_FALSE (r.applied);
    }
}

TEST (Align, FactoryCabsGiveAResultWithinTheLimit)
{
    // The sources below use factory indices 1 and 13, so the list must hold at least 13 cabs.
    ASSERT_GE (factoryCabs().size(), 13u);
    const double rate = 48000.0;
    const align::CabSource agate { 1, 0, nullptr }, garnet { 13, 0, nullptr };

    const auto [sameFound, same] = alignSources (agate, agate, rate);
    EXPECT_TRUE (sameFound);
    EXPECT_EQ (same.failure, 0);
    EXPECT_EQ (same.lagSamples, 0);
    EXPECT_FALSE (same.polarityInverted);

    const auto [found, r] = alignSources (agate, garnet, rate);
    EXPECT_TRUE (found);
    EXPECT_EQ (r.failure, 0);
    EXPECT_LE (std::abs (r.lagSamples), align::lagLimitFor (rate));
    EXPECT_TRUE (std::isfinite (r.cab1DelayMs) && std::isfinite (r.cab2DelayMs));
    // The two delays together equal the lag in milliseconds, and at least one of them is zero.
    EXPECT_NEAR (r.cab1DelayMs + r.cab2DelayMs, std::abs (r.lagSamples) * 1000.0 / rate, 1.0e-5);
    EXPECT_TRUE (r.cab1DelayMs == 0.0f || r.cab2DelayMs == 0.0f);

    // A rate that is not positive falls back to 48 kHz.
    const auto [fallbackFound, fallback] = alignSources (agate, garnet, 0.0);
    EXPECT_TRUE (fallbackFound);
    EXPECT_EQ (fallback.failure, 0);
    // With rate 0, the same lag as at 48 kHz is expected.
    EXPECT_EQ (fallback.lagSamples, r.lagSamples);
    EXPECT_EQ (fallback.polarityInverted, r.polarityInverted);
}
