/*
 * Tests how IRs are prepared. Silent ends are trimmed and the energy is normalised. The weighted
 * level is then corrected by at most 12 dB. Embedded WAV bytes decode to their first channel, and
 * factory and user cabs render at a host rate. It also tests the user IR bank: stored lists are
 * published as snapshots that readers keep, and one prepared copy of a user IR is shared by every
 * engine and dropped when its library is replaced. Helpers build sine bursts, in-memory WAV bytes
 * and bank entries.
 */
#include "content/FactoryCabs.h"
#include "content/IrPreparation.h"
#include "content/UserIRBank.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
// Measures channel 0 only. The energy scaling step brings this value to 0.125, and the tests below
// check against it.
double rootSumSquare (const juce::AudioBuffer<float>& b)
{
    double e = 0;
    for (int i = 0; i < b.getNumSamples(); ++i)
        e += (double) b.getSample (0, i) * b.getSample (0, i);
    return std::sqrt (e);
}

juce::AudioBuffer<float> sineBurst (double hz, double rate, int n, float amplitude)
{
    juce::AudioBuffer<float> b (1, n);
    for (int i = 0; i < n; ++i)
        b.setSample (0, i, amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate));
    return b;
}

// The inner scope destroys the writer before the block is returned, so the WAV data is complete.
// The writer owns the MemoryOutputStream it is given.
juce::MemoryBlock wavBytes (const juce::AudioBuffer<float>& audio, double rate, int bits)
{
    juce::MemoryBlock block;
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::MemoryOutputStream (block, false), rate, (unsigned) audio.getNumChannels(), bits, {}, 0));
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }
    return block;
}

CabCore::UserIRBank::IR makeIr (const char* name, juce::AudioBuffer<float> samples, double rate)
{
    CabCore::UserIRBank::IR ir;
    ir.samples = std::move (samples);
    ir.sampleRate = rate;
    ir.name = name;
    // irPathsOf is checked against this "/irs/<name>.wav" form.
    ir.path = juce::String ("/irs/") + name + ".wav";
    return ir;
}
} // namespace

TEST (IrPreparation, TrimmingCutsExactlyTheSilentEnds)
{
    juce::AudioBuffer<float> b (1, 400);
    b.clear();
    // These samples alternate at ±0.99e-4, just under the trim threshold. The decay below adds
    // 1.0e-4, so every sample from 100 to 349 stays at or above the threshold. Exactly 350 − 100 =
    // 250 samples are kept.
    for (int i = 0; i < 100; ++i)
        b.setSample (0, i, 0.99e-4f * (i % 2 ? 1.0f : -1.0f));
    for (int i = 100; i < 350; ++i)
        b.setSample (0, i, 0.5f * std::exp (-(i - 100) / 40.0f) + 1.0e-4f);
    for (int i = 350; i < 400; ++i)
        b.setSample (0, i, -0.5e-4f);
    const float firstKept = b.getSample (0, 100), lastKept = b.getSample (0, 349);

    trimIrSilence (b);
    ASSERT_EQ (b.getNumChannels(), 1);
    ASSERT_EQ (b.getNumSamples(), 250);
    EXPECT_EQ (b.getSample (0, 0), firstKept);
    EXPECT_EQ (b.getSample (0, 249), lastKept);

    // Channel 0's only sample, 0.9e-4, is below the threshold, so the whole buffer counts as
    // silent. What is left is a single zero sample in one channel.
    juce::AudioBuffer<float> quiet (2, 64);
    quiet.clear();
    quiet.setSample (0, 10, 0.9e-4f);
    quiet.setSample (1, 10, 0.9f);  // only the first channel counts
    trimIrSilence (quiet);
    EXPECT_EQ (quiet.getNumChannels(), 1);
    ASSERT_EQ (quiet.getNumSamples(), 1);
    EXPECT_EQ (quiet.getSample (0, 0), 0.0f);
}

TEST (IrPreparation, SilentOrEmptyIrsAreRefused)
{
    juce::AudioBuffer<float> quiet (1, 1000);
    quiet.clear();
    // 5.0e-5 is below the trim threshold, so nothing audible remains.
    quiet.setSample (0, 500, 5.0e-5f);
    EXPECT_FALSE (normaliseIr (quiet, 48000.0));

    juce::AudioBuffer<float> tiny (1, 4);
    tiny.clear();
    tiny.setSample (0, 0, 1.0e-4f);  // above the trim threshold, below the energy floor
    EXPECT_FALSE (normaliseIr (tiny, 48000.0));

    juce::AudioBuffer<float> none;
    EXPECT_FALSE (normaliseIr (none, 48000.0));
}

TEST (IrPreparation, ImpulseLevelMatchesItsFlatSpectrum)
{
    // A lone impulse has the same magnitude in every bin, so its weighted
    // level is the impulse's own power whatever the weights are.
    juce::AudioBuffer<float> impulse (1, 1);
    // An impulse of 0.5 measures 20·log10 (0.5) ≈ −6.02 dB.
    impulse.setSample (0, 0, 0.5f);
    EXPECT_NEAR (measureIrWeightedLevel (impulse.getReadPointer (0), 1, 44100.0), 20.0 * std::log10 (0.5), 1e-4);

    // After the energy scaling the impulse is 0.125, then corrected up to the target.
    ASSERT_TRUE (normaliseIr (impulse, 44100.0));
    // The 0.125 impulse measures 20·log10 (0.125) ≈ −18.06 dB, so the correction is about +6.54
    // dB. This is within the 12 dB limit.
    const double expectedCorrection = -11.5237 - 20.0 * std::log10 (0.125);
    EXPECT_NEAR (rootSumSquare (impulse), 0.125 * std::pow (10.0, expectedCorrection / 20.0), 1e-5);

    // A null pointer, zero samples or a zero rate measures exactly the target. So the correction,
    // target minus measured level, comes out as zero.
    EXPECT_FLOAT_EQ (measureIrWeightedLevel (nullptr, 10, 44100.0), irprep::targetWeightedLevelDb);
    EXPECT_FLOAT_EQ (measureIrWeightedLevel (impulse.getReadPointer (0), 0, 44100.0), irprep::targetWeightedLevelDb);
    EXPECT_FLOAT_EQ (measureIrWeightedLevel (impulse.getReadPointer (0), 1, 0.0), irprep::targetWeightedLevelDb);
}

TEST (IrPreparation, LevelCorrectionIsLimitedToTwelveDecibels)
{
    // A smooth 30 Hz burst lies almost wholly below the analysed band: at the
    // target energy it measures far below the target level, and is raised by
    // the full 12 dB only.
    const int n = 9600;
    // The Hann window takes the ends to zero, and the 2.0e-4 offset keeps every sample above the
    // trim threshold. Trimming therefore leaves all 9600 samples and the burst keeps its shape.
    auto low = sineBurst (30.0, 48000.0, n, 0.8f);
    for (int i = 0; i < n; ++i)
        low.setSample (0, i, low.getSample (0, i) * (float) (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / (n - 1))) + 2.0e-4f);

    juce::AudioBuffer<float> scaled (low);
    // This copy imitates the energy scaling step, so the level measured on it is the one
    // normaliseIr corrects from.
    scaled.applyGain ((float) (0.125 / rootSumSquare (scaled)));
    ASSERT_LT (measureIrWeightedLevel (scaled.getReadPointer (0), n, 48000.0), irprep::targetWeightedLevelDb - 12.0f);

    ASSERT_TRUE (normaliseIr (low, 48000.0));
    // The full 12 dB lift gives 0.125 × 10^(12/20) ≈ 0.498.
    EXPECT_NEAR (rootSumSquare (low), 0.125 * std::pow (10.0, 12.0 / 20.0), 1e-4);
}

TEST (IrPreparation, FactoryCabinetsLandOnTheCommonLevel)
{
    for (int cab = 1; cab <= (int) factoryCabs().size(); ++cab)
    {
        SCOPED_TRACE (cab);
        juce::AudioBuffer<float> ir;
        double rate = 0;
        ASSERT_TRUE (prepareFactoryIr (cab, ir, rate));
        EXPECT_EQ (rate, 44100.0);
        // The stated lengths survive trimming.
        const auto& entry = factoryCabs()[(size_t) cab - 1];
        // The stated file size equals three bytes per sample, plus a 44-byte header, plus one pad
        // byte when the data length is odd. For 8,820 samples that is 26,460 + 44 = 26,504. A
        // trimmed IR would fail this check.
        EXPECT_EQ (ir.getNumSamples() * 3 + 44 + ((ir.getNumSamples() * 3) & 1), entry.size) << entry.name;
        const float level = measureIrWeightedLevel (ir.getReadPointer (0), ir.getNumSamples(), rate);
        EXPECT_NEAR (level, irprep::targetWeightedLevelDb, 0.01f);
    }
}

TEST (IrPreparation, DecodingKeepsTheFirstChannelOnly)
{
    juce::AudioBuffer<float> stereo (2, 300);
    for (int i = 0; i < 300; ++i)
    {
        stereo.setSample (0, i, 0.5f * std::sin ((float) i * 0.1f));
        stereo.setSample (1, i, -0.25f);
    }
    // The second channel, a constant −0.25, must be dropped. Channel 0 must come back within 1e-6
    // after the 24-bit round trip.
    const auto bytes = wavBytes (stereo, 48000.0, 24);
    juce::AudioBuffer<float> out;
    double rate = 0;
    ASSERT_TRUE (decodeEmbeddedWav (bytes.getData(), bytes.getSize(), out, rate));
    EXPECT_EQ (rate, 48000.0);
    ASSERT_EQ (out.getNumChannels(), 1);
    ASSERT_EQ (out.getNumSamples(), 300);
    for (int i = 0; i < 300; ++i)
        ASSERT_NEAR (out.getSample (0, i), stereo.getSample (0, i), 1e-6f);

    // The RIFF and WAVE tags are there, but no readable chunk follows. sizeof also counts the
    // terminating zero.
    const char junk[] = "RIFF....WAVEjunk";
    EXPECT_FALSE (decodeEmbeddedWav (junk, sizeof (junk), out, rate));
    EXPECT_FALSE (decodeEmbeddedWav (nullptr, 100, out, rate));
}

TEST (IrPreparation, FactoryIrsRenderAtTheHostRate)
{
    const auto& table = factoryCabs();
    // Cab numbers are 1-based, so table entry 7 is cab 8.
    ASSERT_EQ (table[7].name, "CORAL II");  // 8,820 samples at 44.1 kHz

    juce::AudioBuffer<float> own, at48, at96;
    // 44100.2 is close enough to the IR's own rate to keep 8,820 samples. At 48 kHz and 96 kHz the
    // length scales to 9,600 and 19,200.
    ASSERT_TRUE (renderCabIr (8, 0, nullptr, 44100.2, own));
    EXPECT_EQ (own.getNumSamples(), 8820);
    ASSERT_TRUE (renderCabIr (8, 0, nullptr, 48000.0, at48));
    EXPECT_EQ (at48.getNumSamples(), 9600);
    ASSERT_TRUE (renderCabIr (8, 0, nullptr, 96000.0, at96));
    EXPECT_EQ (at96.getNumSamples(), 19200);

    // Resampling keeps the energy per second: the sum of squares scales with the rate.
    const double ratio = rootSumSquare (at48) * rootSumSquare (at48) / (rootSumSquare (own) * rootSumSquare (own));
    // The expected ratio is about 1.088, with a tolerance of 0.05.
    EXPECT_NEAR (ratio, 48000.0 / 44100.0, 0.05);

    juce::AudioBuffer<float> clampedLow, first, clampedHigh, last;
    // Numbers below 1 render cab 1, and numbers beyond the table render the last cab, here taken
    // as 25. A zero host rate is refused.
    ASSERT_TRUE (renderCabIr (-3, 0, nullptr, 44100.0, clampedLow));
    ASSERT_TRUE (renderCabIr (1, 0, nullptr, 44100.0, first));
    ASSERT_TRUE (renderCabIr (999, 0, nullptr, 44100.0, clampedHigh));
    ASSERT_TRUE (renderCabIr (25, 0, nullptr, 44100.0, last));
    EXPECT_EQ (clampedLow.getNumSamples(), first.getNumSamples());
    EXPECT_EQ (clampedHigh.getNumSamples(), last.getNumSamples());
    EXPECT_FALSE (renderCabIr (1, 0, nullptr, 0.0, own));
}

TEST (IrPreparation, UserIrsRenderFromTheBank)
{
    CabCore::UserIRBank::Record bank;
    CabCore::UserIRBank::List list;
    list.push_back (makeIr ("Near", sineBurst (900.0, 48000.0, 2400, 0.3f), 48000.0));
    juce::AudioBuffer<float> silent (1, 100);
    silent.clear();
    list.push_back (makeIr ("Silent", std::move (silent), 48000.0));
    list.push_back (makeIr ("Empty", juce::AudioBuffer<float>(), 48000.0));
    CabCore::storeBank (bank, std::move (list));

    juce::AudioBuffer<float> out;
    // The second argument selects a user IR by 1-based index. Samples near zero at the burst's
    // ends may be trimmed, so a little under 2,400 samples is accepted.
    ASSERT_TRUE (renderCabIr (1, 1, &bank, 48000.0, out));
    EXPECT_GE (out.getNumSamples(), 2390);
    EXPECT_FALSE (renderCabIr (1, 2, &bank, 48000.0, out)) << "near-silent IR";
    EXPECT_FALSE (renderCabIr (1, 3, &bank, 48000.0, out)) << "IR without samples";
    EXPECT_FALSE (renderCabIr (1, 4, &bank, 48000.0, out)) << "index beyond the bank";
    EXPECT_FALSE (renderCabIr (1, 1, nullptr, 48000.0, out)) << "no bank";
}

TEST (UserIrBank, ReadersKeepTheirSnapshotUntilTheyLetGo)
{
    CabCore::UserIRBank::Record bank;
    EXPECT_TRUE (CabCore::irNamesOf (bank).isEmpty());
    EXPECT_TRUE (CabCore::irPathsOf (bank).isEmpty());
    // The version starts at 0 and each storeBank adds one. makeEmptyBank sets it back to 0.
    EXPECT_EQ (bank.bankVersion.load(), 0);

    CabCore::UserIRBank::List first;
    first.push_back (makeIr ("A", sineBurst (100, 48000, 10, 0.5f), 48000));
    first.push_back (makeIr ("B", sineBurst (100, 48000, 10, 0.5f), 48000));
    CabCore::storeBank (bank, std::move (first));
    EXPECT_EQ (bank.bankVersion.load(), 1);

    // loadBank hands out shared ownership of the current list. A later storeBank replaces the
    // bank's list but leaves this reader's snapshot intact.
    auto held = CabCore::loadBank (bank);
    std::weak_ptr<const CabCore::UserIRBank::List> watch = held;

    CabCore::UserIRBank::List second;
    second.push_back (makeIr ("C", sineBurst (100, 48000, 10, 0.5f), 48000));
    CabCore::storeBank (bank, std::move (second));
    EXPECT_EQ (bank.bankVersion.load(), 2);

    ASSERT_EQ (held->size(), 2u);
    EXPECT_EQ ((*held)[1].name, "B");
    EXPECT_EQ (CabCore::irNamesOf (bank), juce::StringArray ({ "C" }));
    EXPECT_EQ (CabCore::irPathsOf (bank), juce::StringArray ({ "/irs/C.wav" }));

    held.reset();
    EXPECT_TRUE (watch.expired()) << "the old list is freed with its last reader";

    CabCore::makeEmptyBank (bank);
    EXPECT_EQ (bank.bankVersion.load(), 0);
    EXPECT_TRUE (CabCore::irNamesOf (bank).isEmpty());
}

namespace
{
bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample (ch, i) != b.getSample (ch, i))
                return false;
    return true;
}

// What a user IR plays as, prepared from scratch.
juce::AudioBuffer<float> preparedFromScratch (const juce::AudioBuffer<float>& source, double rate)
{
    // Only channel 0 is copied, the same as the mono IR the bank prepares.
    juce::AudioBuffer<float> ir (1, source.getNumSamples());
    ir.copyFrom (0, 0, source, 0, 0, source.getNumSamples());
    EXPECT_TRUE (normaliseIr (ir, rate));
    return ir;
}
} // namespace

TEST (IrPreparation, UserIrIsPreparedOnceForEveryEngineOfItsCab)
{
    CabCore::UserIRBank::Record bank;
    const auto near = sineBurst (900.0, 48000.0, 2400, 0.3f);
    const auto far = sineBurst (300.0, 44100.0, 3000, 0.05f);
    CabCore::UserIRBank::List list;
    list.push_back (makeIr ("Near", juce::AudioBuffer<float> (near), 48000.0));
    list.push_back (makeIr ("Far", juce::AudioBuffer<float> (far), 44100.0));
    CabCore::storeBank (bank, std::move (list));

    juce::AudioBuffer<float> first, second;
    double firstRate = 0.0, secondRate = 0.0;
    ASSERT_TRUE (prepareUserIr (bank, 1, first, firstRate));
    EXPECT_EQ (firstRate, 48000.0);
    EXPECT_TRUE (sameSamples (first, preparedFromScratch (near, 48000.0)));

    // The bank caches its one prepared IR in prepared.samples. A second call for the same index
    // must reuse that pointer rather than prepare again.
    const auto kept = bank.prepared.samples;
    ASSERT_NE (kept, nullptr);
    ASSERT_TRUE (prepareUserIr (bank, 1, second, secondRate));
    EXPECT_EQ (bank.prepared.samples, kept) << "the second engine takes the first one's preparation";
    EXPECT_EQ (secondRate, 48000.0);
    EXPECT_TRUE (sameSamples (second, first));

    // Clearing a caller's buffer leaves the cache unchanged, because each call fills the caller's
    // own copy.
    second.clear();
    ASSERT_TRUE (prepareUserIr (bank, 1, first, firstRate));
    EXPECT_TRUE (sameSamples (first, preparedFromScratch (near, 48000.0))) << "each caller gets a copy of its own";

    ASSERT_TRUE (prepareUserIr (bank, 2, second, secondRate));
    EXPECT_EQ (secondRate, 44100.0);
    EXPECT_TRUE (sameSamples (second, preparedFromScratch (far, 44100.0)));

    // A new list with the same names and indices is a new library.
    CabCore::UserIRBank::List replacement;
    // The names and count stay the same but the contents swap, so index 2 must now yield Near's
    // samples at 48 kHz. A cache matched only by name or index would give Far's.
    replacement.push_back (makeIr ("Near", juce::AudioBuffer<float> (far), 44100.0));
    replacement.push_back (makeIr ("Far", juce::AudioBuffer<float> (near), 48000.0));
    CabCore::storeBank (bank, std::move (replacement));
    ASSERT_TRUE (prepareUserIr (bank, 2, first, firstRate));
    EXPECT_EQ (firstRate, 48000.0);
    EXPECT_TRUE (sameSamples (first, preparedFromScratch (near, 48000.0)));

    juce::AudioBuffer<float> rendered;
    ASSERT_TRUE (renderCabIr (1, 2, &bank, 48000.0, rendered));
    EXPECT_TRUE (sameSamples (rendered, first)) << "rendering at the IR's own rate gives what the engines play";
    EXPECT_FALSE (prepareUserIr (bank, 3, first, firstRate)) << "index beyond the bank";
    // Index 0 is refused, like any index past the end, because user indices start at 1.
    EXPECT_FALSE (prepareUserIr (bank, 0, first, firstRate));
}

TEST (IrPreparation, PreparedUserIrKeepsNoLibraryAlive)
{
    CabCore::UserIRBank::Record bank;
    CabCore::UserIRBank::List list;
    list.push_back (makeIr ("Near", sineBurst (900.0, 48000.0, 2400, 0.3f), 48000.0));
    CabCore::storeBank (bank, std::move (list));

    juce::AudioBuffer<float> out;
    double rate = 0.0;
    std::weak_ptr<const CabCore::UserIRBank::List> watch = CabCore::loadBank (bank);
    ASSERT_TRUE (prepareUserIr (bank, 1, out, rate));

    // Storing an empty list must free both the old list and the cached preparation. This shows the
    // cache holds no reference to its library.
    CabCore::storeBank (bank, {});
    EXPECT_TRUE (watch.expired()) << "the replaced library is freed";
    EXPECT_EQ (bank.prepared.samples, nullptr) << "and so is its prepared IR";
    EXPECT_FALSE (prepareUserIr (bank, 1, out, rate));

    CabCore::UserIRBank::List again;
    again.push_back (makeIr ("Near", sineBurst (900.0, 48000.0, 2400, 0.3f), 48000.0));
    CabCore::storeBank (bank, std::move (again));
    ASSERT_TRUE (prepareUserIr (bank, 1, out, rate));
    CabCore::makeEmptyBank (bank);
    EXPECT_EQ (bank.prepared.samples, nullptr);
}

TEST (IrPreparation, UserIrPreparedFromTwoThreadsWhileTheLibraryChanges)
{
    const auto a = sineBurst (900.0, 48000.0, 2400, 0.3f);
    const auto b = sineBurst (300.0, 48000.0, 2000, 0.1f);
    const auto preparedA = preparedFromScratch (a, 48000.0);
    const auto preparedB = preparedFromScratch (b, 48000.0);

    CabCore::UserIRBank::Record bank;
    const auto publish = [&bank] (const juce::AudioBuffer<float>& samples) {
        CabCore::UserIRBank::List list;
        list.push_back (makeIr ("One", juce::AudioBuffer<float> (samples), 48000.0));
        CabCore::storeBank (bank, std::move (list));
    };
    publish (a);

    std::atomic<bool> stop { false };
    std::atomic<int> wrong { 0 }, prepared { 0 };
    // Each engine counts only successful preparations. A result counts as wrong unless it is
    // exactly A's or B's preparation at 48 kHz. A mix of the two, or a stale rate, would count as
    // wrong.
    const auto engine = [&] {
        juce::AudioBuffer<float> out;
        double rate = 0.0;
        while (! stop.load())
            if (prepareUserIr (bank, 1, out, rate))
            {
                prepared.fetch_add (1);
                if (rate != 48000.0 || ! (sameSamples (out, preparedA) || sameSamples (out, preparedB)))
                    wrong.fetch_add (1);
            }
    };
    std::thread left (engine), right (engine);
    // The main thread swaps the library 200 times while both engines run, alternating between B
    // and A.
    for (int i = 0; i < 200; ++i)
        publish (i % 2 == 0 ? b : a);
    // Waiting for at least 100 preparations makes sure the engines really ran before the check.
    while (prepared.load() < 100)
        std::this_thread::yield();
    stop.store (true);
    left.join();
    right.join();
    EXPECT_EQ (wrong.load(), 0);
}
