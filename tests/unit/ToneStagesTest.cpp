// The stages after the cabinets, measured on the processor's rendered output:
// the cab EQ and its post-cab filters, UNMUD, PUSH, SIZE and the limiter.
// Unless a test says otherwise both cabs are off (so the cab stage passes the
// input unchanged) and the limiter is "OFF", so what comes out is the stage
// under test.
#include "engine/CabEq.h"
#include "engine/OutputLimiter.h"
#include "engine/PluginProcessor.h"
#include "engine/PushAndSize.h"
#include "engine/UnmudProcessor.h"

#include "AllocationTrap.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <initializer_list>
#include <random>
#include <utility>
#include <vector>

namespace
{
using Set = juce::AudioChannelSet;
using Settings = std::vector<std::pair<const char*, float>>;
constexpr double pi = juce::MathConstants<double>::pi;

// Converts the plain value through the parameter's own range to 0..1 and sends it as a host
// change, so it reaches the processor the way automation would. The ASSERT returns from this void
// helper on an unknown id, and the test carries on without that setting.
void setParameter (TramloAudioProcessor& p, const char* id, float plain)
{
    auto* parameter = p.apvts.getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
}

// A processor with a fixed bus layout, prepared at one rate and block size. Audio is then fed
// through it in place, one block at a time.
struct Rig
{
    // The settings are in place before the processor is prepared, so every
    // ramp starts at rest on them.
    explicit Rig (const Settings& settings, double rate = 48000.0, int block = 512, bool stereo = true)
        : rate (rate), block (block)
    {
        // Input and output buses always match, both stereo or both mono. The layout is set before
        // any parameter is touched or the processor is prepared.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (stereo ? Set::stereo() : Set::mono());
        layout.outputBuses.add (stereo ? Set::stereo() : Set::mono());
        processor.setBusesLayout (layout);
        // Defaults for every rig: both cabs off and clipMode 0. They are set before the caller's
        // settings so a test can turn them back on, as the limiter tests do with clipMode and the
        // allocation test does with cab1On.
        for (const char* id : { "cab1On", "cab2On", "clipMode" })
            set (id, 0.0f);
        for (const auto& [id, value] : settings)
            set (id, value);
        // The processor's rate and block size are set before prepareToPlay, so what it reports
        // matches what it was prepared with.
        processor.setRateAndBufferSizeDetails (rate, block);
        processor.prepareToPlay (rate, block);
    }

    void set (const char* id, float plain) { setParameter (processor, id, plain); }

    // Processes [start, start + length) in chunks of at most block samples, and a negative length
    // runs to the end. For example, 24000 samples at block 256 make 93 full blocks and a last one
    // of 192.
    void run (juce::AudioBuffer<float>& audio, int start = 0, int length = -1)
    {
        if (length < 0)
            length = audio.getNumSamples() - start;
        juce::MidiBuffer midi;
        for (int offset = start; offset < start + length; offset += block)
        {
            // The view points into the caller's buffer at offset rather than copying it, so each
            // processBlock writes its result straight into audio.
            juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), audio.getNumChannels(), offset,
                                           juce::jmin (block, start + length - offset));
            processor.processBlock (view, midi);
        }
    }

    double rate;
    int block;
    TramloAudioProcessor processor;
};

// Each listed frequency at the same amplitude, starting at phase zero and identical on every
// channel. With three tones of 0.05 the peak can reach 0.15.
juce::AudioBuffer<float> tones (int channels, int n, double rate, std::initializer_list<double> frequencies, float amplitude)
{
    juce::AudioBuffer<float> b (channels, n);
    for (int i = 0; i < n; ++i)
    {
        double v = 0.0;
        for (double f : frequencies)
            v += amplitude * std::sin (2.0 * pi * f * i / rate);
        for (int ch = 0; ch < channels; ++ch)
            b.setSample (ch, i, (float) v);
    }
    return b;
}

using testing_support::noise;

// The complex amplitude of one frequency over [start, start + n).
std::complex<double> component (const juce::AudioBuffer<float>& b, int channel, int start, int n, double frequency, double rate)
{
    // A single-bin DFT at any frequency, not only a bin centre. Leakage from the other tones
    // cancels only when the window holds whole cycles of each of them.
    std::complex<double> sum;
    for (int i = start; i < start + n; ++i)
        sum += (double) b.getSample (channel, i) * std::polar (1.0, -2.0 * pi * frequency * i / rate);
    // Scaling by 2/n makes a sine of amplitude A come out with magnitude about A.
    return sum * (2.0 / n);
}

// Output over input at one frequency, in dB.
double gainDb (const juce::AudioBuffer<float>& in, const juce::AudioBuffer<float>& out, int channel,
               int start, int n, double frequency, double rate)
{
    // Only magnitudes are compared, so a phase shift of the stage does not matter. The input must
    // contain the frequency, or the ratio has no meaning.
    return 20.0 * std::log10 (std::abs (component (out, channel, start, n, frequency, rate))
                              / std::abs (component (in, channel, start, n, frequency, rate)));
}

// The response of a biquad given as {b0, b1, b2, a0, a1, a2} at one frequency.
std::complex<double> response (const std::array<float, 6>& c, double frequency, double rate)
{
    // Evaluates H at z^-1 = e^(-jω), where ω is 2π f / rate. c follows the order b0, b1, b2, a0,
    // a1, a2 of JUCE's ArrayCoefficients.
    const auto z1 = std::polar (1.0, -2.0 * pi * frequency / rate);
    const auto z2 = z1 * z1;
    return ((double) c[0] + (double) c[1] * z1 + (double) c[2] * z2) / ((double) c[3] + (double) c[4] * z1 + (double) c[5] * z2);
}

// A gain of 0 gives minus infinity.
double db (double gain) { return 20.0 * std::log10 (gain); }

// Largest magnitude over [start, end) of one channel. An empty range gives 0.
float maxAbs (const juce::AudioBuffer<float>& b, int channel, int start, int end)
{
    float m = 0.0f;
    for (int i = start; i < end; ++i)
        m = std::max (m, std::abs (b.getSample (channel, i)));
    return m;
}
} // namespace

//==============================================================================
TEST (CabEq, AllBandsAtZeroAreAnIdentity)
{
    // The identity must hold for a mono layout as well as a stereo one.
    for (bool stereo : { true, false })
    {
        SCOPED_TRACE (stereo ? "stereo" : "mono");
        // The EQ is in circuit with both post-cab filters at the values the other tests use for
        // off (0 Hz and 20001 Hz) and every band left at its default.
        Rig rig ({ { "cabEqBypass", 0.0f }, { "cabEqHPF", 0.0f }, { "cabEqLPF", 20001.0f } }, 48000.0, 256, stereo);
        const auto in = noise (stereo ? 2 : 1, 24000, 3, 0.5f);
        auto out = in;
        rig.run (out);
        for (int ch = 0; ch < in.getNumChannels(); ++ch)
            for (int i = 0; i < in.getNumSamples(); ++i)
                ASSERT_NEAR (out.getSample (ch, i), in.getSample (ch, i), 1.0e-6f) << ch << ":" << i;
    }
}

// Each case sets one band and checks the gain at its centre. It then checks the gain an octave
// either side against a peak filter of the Q the case expects.
TEST (CabEq, BandsBoostAndCutAtTheirCentreWithTheWidthOfTheirGain)
{
    // q is the Q the response must follow and baseQ the Q it must differ from. For eq1k at 6 dB,
    // (0.60 + 0.78) / 2 = 0.69.
    struct Case { const char* id; float gainDb; double centre; double q; double baseQ; };
    const Case cases[] = {
        { "eq1k", 12.0f, 1000.0, 0.78, 0.60 },    // full boost: boost Q
        { "eq1k", -12.0f, 1000.0, 1.25, 0.60 },   // full cut: cut Q
        { "eq1k", 6.0f, 1000.0, 0.69, 0.60 },     // half boost: mean of base and boost Q
        { "eq250", -6.0f, 250.0, 0.8785, 0.707 }, // half cut: mean of base and cut Q
        { "eq60", -12.0f, 60.0, 0.90, 0.707 },
        { "eq125", 12.0f, 125.0, 0.62, 0.707 },
        { "eq8k", -12.0f, 8000.0, 0.98, 0.60 },
    };

    const double rate = 48000.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " at " + juce::String (c.gainDb) + " dB");
        Rig rig ({ { "cabEqBypass", 0.0f }, { "cabEqHPF", 0.0f }, { "cabEqLPF", 20001.0f }, { c.id, c.gainDb } }, rate);
        // All test frequencies are multiples of 0.5 Hz, so the 96000 samples (2 s) after the
        // quarter-second settle hold whole cycles of each.
        const int settle = 12000, window = 96000;  // 2 s: whole cycles of every test frequency
        const auto in = tones (2, settle + window, rate, { c.centre / 2, c.centre, c.centre * 2 }, 0.05f);
        auto out = in;
        rig.run (out);

        // For example, 12 dB becomes a linear gain of about 3.98 for JUCE's peak design.
        const auto gain = (float) std::pow (10.0, c.gainDb / 20.0);
        const auto design = juce::dsp::IIR::Coefficients<double>::makePeakFilter (rate, c.centre, c.q, gain);
        const auto baseDesign = juce::dsp::IIR::Coefficients<double>::makePeakFilter (rate, c.centre, c.baseQ, gain);
        for (int ch = 0; ch < 2; ++ch)
        {
            // At the centre the gain must be the band's setting whatever the Q, so this line is
            // checked directly against c.gainDb.
            EXPECT_NEAR (gainDb (in, out, ch, settle, window, c.centre, rate), c.gainDb, 0.05);
            for (double f : { c.centre / 2, c.centre * 2 })
            {
                const double expected = db (design->getMagnitudeForFrequency (f, rate));
                EXPECT_NEAR (gainDb (in, out, ch, settle, window, f, rate), expected, 0.05) << f << " Hz";
                // The width is what tells the Q rule from the base Q.
                ASSERT_GT (std::abs (expected - db (baseDesign->getMagnitudeForFrequency (f, rate))), 0.15);
            }
        }
    }
}

TEST (CabEq, PostCabFiltersAreThreeDecibelsDownAtTheirCutoff)
{
    // cutoff is where the response must be 3 dB down, and other is a second tone a quarter or four
    // times away, always on the passing side of the cutoff.
    struct Case { double rate; float hpf; float lpf; double cutoff; double other; };
    const Case cases[] = {
        { 48000.0, 80.0f, 20001.0f, 80.0, 20.0 },
        { 48000.0, 1200.0f, 20001.0f, 1200.0, 300.0 },
        { 44100.0, 250.0f, 20001.0f, 250.0, 62.5 },
        { 48000.0, 0.0f, 1000.0f, 1000.0, 4000.0 },
        { 48000.0, 0.0f, 9000.0f, 9000.0, 2250.0 },
        { 48000.0, 0.0f, 15000.0f, 15000.0, 3750.0 },
        { 16000.0, 0.0f, 7000.0f, 7000.0, 1750.0 },
        { 16000.0, 0.0f, 9000.0f, 7840.0, 1960.0 },  // 0.49 of the rate at most
    };

    for (const auto& c : cases)
    {
        const bool highPass = c.hpf > 0.0f;
        // The last case asks for 9000 Hz at 16 kHz and expects 7840 Hz, that is 0.49 × 16000.
        SCOPED_TRACE ((highPass ? "HPF " : "LPF ") + juce::String (highPass ? c.hpf : c.lpf) + " Hz at " + juce::String (c.rate));
        Rig rig ({ { "cabEqBypass", 0.0f }, { "cabEqHPF", c.hpf }, { "cabEqLPF", c.lpf } }, c.rate);
        // A quarter second to settle, then a 2 s window. Every case frequency, including 62.5 Hz
        // and 7840 Hz, fits a whole number of cycles in it.
        const int settle = (int) c.rate / 4, window = 2 * (int) c.rate;
        const auto in = tones (2, settle + window, c.rate, { c.cutoff, c.other }, 0.1f);
        auto out = in;
        rig.run (out);

        // Second order with resonance 0.707 through the bilinear transform.
        const auto expected = [&] (double f)
        {
            // Pre-warped frequency ratio of the bilinear transform. For a high-pass at four times
            // the cutoff away, r is near 0.25, so r² / d ≈ 0.0625 / 1.002, about -24 dB.
            const double r = std::tan (pi * f / c.rate) / std::tan (pi * c.cutoff / c.rate);
            const double d = std::sqrt (std::pow (1.0 - r * r, 2.0) + std::pow (r / 0.707, 2.0));
            return db ((highPass ? r * r : 1.0) / d);
        };
        for (int ch = 0; ch < 2; ++ch)
        {
            // At r = 1 the denominator is 1 / 0.707, so the gain is 0.707, about -3.01 dB.
            EXPECT_NEAR (gainDb (in, out, ch, settle, window, c.cutoff, c.rate), db (0.707), 0.05);
            EXPECT_NEAR (gainDb (in, out, ch, settle, window, c.other, c.rate), expected (c.other), 0.1);
        }
    }
}

TEST (CabEq, SwitchingAFilterOffFadesItOut)
{
    // fadeSamples is how long the filter takes to leave at 48 kHz: 1920 samples is 40 ms and 1440
    // is 30 ms.
    struct Case { const char* name; Settings settings; const char* id; float off; int fadeSamples; };
    const Case cases[] = {
        { "high-pass", { { "cabEqHPF", 80.0f }, { "cabEqLPF", 20001.0f } }, "cabEqHPF", 0.0f, 1920 },     // 40 ms
        { "low-pass", { { "cabEqHPF", 0.0f }, { "cabEqLPF", 2000.0f } }, "cabEqLPF", 20001.0f, 1440 },    // 30 ms
    };
    const double rate = 48000.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto settings = c.settings;
        settings.push_back ({ "cabEqBypass", 0.0f });
        // Block 480 puts the switch at 4800 exactly on a block boundary, after ten blocks.
        Rig rig (settings, rate, 480);
        auto in = noise (2, 4800 + 9600, 9, 0.3f);
        // The 30 Hz tone lies below the 80 Hz high-pass and the 6000 Hz tone above the 2000 Hz
        // low-pass. Either filter therefore leaves a clear difference from the input while it is
        // still in.
        const auto low = tones (2, in.getNumSamples(), rate, { 30.0, 6000.0 }, 0.3f);
        for (int ch = 0; ch < 2; ++ch)
            in.addFrom (ch, 0, low, ch, 0, in.getNumSamples());
        auto out = in;
        rig.run (out, 0, 4800);
        // Only the filter under test is moved to its off value between the two runs.
        rig.set (c.id, c.off);
        rig.run (out, 4800);

        const int end = 4800 + c.fadeSamples - 1;  // the first sample with the filter fully out
        for (int ch = 0; ch < 2; ++ch)
        {
            float fading = 0.0f, after = 0.0f;
            // With the 40 ms high-pass, end is 6719: samples 6679..6718 must still differ from the
            // input, and from 6719 on out must equal it within 2e-6.
            for (int i = end - 40; i < end; ++i)
                fading = std::max (fading, std::abs (out.getSample (ch, i) - in.getSample (ch, i)));
            for (int i = end; i < in.getNumSamples(); ++i)
                after = std::max (after, std::abs (out.getSample (ch, i) - in.getSample (ch, i)));
            EXPECT_GT (fading, 1.0e-5f) << "still filtering just before the end of the fade";
            EXPECT_LT (after, 2.0e-6f) << "filter out from then on";
        }
    }
}

TEST (CabEq, BypassCrossfadesOver23MillisecondsWithCurrentFilters)
{
    const double rate = 48000.0;
    const Settings common { { "eq1k", 12.0f }, { "eq125", -8.0f }, { "cabEqHPF", 120.0f } };
    auto onSettings = common, bypassedSettings = common;
    onSettings.push_back ({ "cabEqBypass", 0.0f });
    bypassedSettings.push_back ({ "cabEqBypass", 1.0f });
    // Two rigs with the same EQ settings. on stays in circuit throughout and gives the wet
    // reference, and bypassed starts bypassed.
    Rig on (onSettings, rate, 256), bypassed (bypassedSettings, rate, 256);

    auto in = noise (2, 24000, 17, 0.2f);
    const auto tone = tones (2, in.getNumSamples(), rate, { 1000.0 }, 0.2f);
    for (int ch = 0; ch < 2; ++ch)
        in.addFrom (ch, 0, tone, ch, 0, in.getNumSamples());

    // The switch comes after 40 blocks of 256, at sample 10240, on a block boundary.
    const int switchAt = 256 * 40;
    auto wet = in, out = in;
    on.run (wet);
    bypassed.run (out, 0, switchAt);
    // Bypass is turned off between blocks, so the crossfade into the EQ begins at switchAt.
    bypassed.set ("cabEqBypass", 0.0f);
    bypassed.run (out, switchAt);

    const int fade = 1104;  // floor (0.023 x 48000)
    for (int ch = 0; ch < 2; ++ch)
    {
        for (int i = 0; i < switchAt; ++i)
            ASSERT_EQ (out.getSample (ch, i), in.getSample (ch, i)) << "bypassed: untouched";
        // Sample j of the fade is dry + (wet - dry) × (j + 1) / 1104. j = 0 takes 1/1104 of the
        // wet signal and j = 1102 takes 1103/1104. The tolerance grows with how far wet and dry
        // are apart.
        for (int j = 0; j < fade - 1; ++j)
        {
            const int i = switchAt + j;
            const float dry = in.getSample (ch, i), w = wet.getSample (ch, i);
            const float v = (float) (j + 1) / (float) fade;
            ASSERT_NEAR (out.getSample (ch, i), dry + (w - dry) * v, 1.0e-6f + 1.0e-4f * std::abs (w - dry)) << "crossfade sample " << j;
        }
        // The last fade sample is still short of fully wet.
        EXPECT_NE (out.getSample (ch, switchAt + fade - 2), wet.getSample (ch, switchAt + fade - 2));
        // Identical to the rig that was never bypassed, from the end of the fade on. The bypassed
        // rig's filters have therefore run on the same audio during bypass, with the same state.
        for (int i = switchAt + fade - 1; i < in.getNumSamples(); ++i)
            ASSERT_NEAR (out.getSample (ch, i), wet.getSample (ch, i), 1.0e-6f) << "on: the filters were current " << i;
    }
}

TEST (CabEq, EveryBandStaysStableAtLowRates)
{
    // At 8 and 11.025 kHz the upper bands lie at or above Nyquist: they are
    // designed just below it instead, and the EQ keeps sounding.
    for (double rate : { 8000.0, 11025.0 })
    {
        SCOPED_TRACE (rate);
        Settings settings { { "cabEqBypass", 0.0f } };
        // All eight bands are boosted by the full 12 dB at once.
        for (const char* id : { "eq60", "eq125", "eq250", "eq500", "eq1k", "eq2k", "eq4k", "eq8k" })
            settings.push_back ({ id, 12.0f });
        Rig rig (settings, rate, 256);
        // Two seconds of quiet noise. Only the second second is judged, after the boosts have
        // settled.
        auto out = noise (2, (int) rate * 2, 29, 0.01f);
        rig.run (out);
        for (int ch = 0; ch < 2; ++ch)
        {
            // The late peak must stay above 0.005, so the EQ still passes sound, and below 1.0, so
            // its filters do not grow without bound.
            const float late = maxAbs (out, ch, (int) rate, out.getNumSamples());
            EXPECT_GT (late, 0.005f) << "not silenced";
            EXPECT_LT (late, 1.0f) << "not running away";
        }
    }
}

TEST (CabEq, ReleasingResourcesClearsEveryFilterAndDetector)
{
    // Loud audio through boosted bands, both post-cab filters and a working
    // UNMUD leaves ringing states; after releaseResources silence stays silent.
    Settings settings { { "cabEqBypass", 0.0f }, { "eq60", 12.0f }, { "eq8k", 12.0f }, { "unmudOn", 1.0f }, { "unmudThresh", -40.0f } };
    Rig rig (settings, 48000.0, 512);
    auto loud = tones (2, 24000, 48000.0, { 60.0, 120.0, 7000.0 }, 0.3f);
    rig.run (loud);
    // Makes sure UNMUD really is cutting before the release, so the test clears working detector
    // state and not idle state.
    ASSERT_GT (rig.processor.getUnmudReductionDb(), 10.0f);

    rig.processor.releaseResources();
    juce::AudioBuffer<float> silence (2, 512);
    silence.clear();
    // One block of zeros after release. Any filter or envelope state left over would show up as
    // non-zero output.
    rig.run (silence);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (maxAbs (silence, ch, 0, 512), 0.0f);
}

//==============================================================================
namespace
{
// What the detector reports, in dB, for a steady sine of amplitude 1 at the
// band's centre: the band-pass has 0 dB gain there, the rectified sine is
// followed with a 12 ms attack and an 80 ms release, and the level is the
// mean of the envelope in dB once it has settled.
double detectedLevelOfAUnitSine (double rate)
{
    // One-pole coefficients exp(-1 / (rate × τ)). At 48 kHz they are exp(-1/576) for the attack
    // and exp(-1/3840) for the release.
    const double attack = std::exp (-1.0 / (rate * 0.012)), release = std::exp (-1.0 / (rate * 0.080));
    // Two seconds are simulated and only the second half is averaged, once the envelope has
    // settled.
    const int n = (int) (rate * 2.0);
    double envelope = 0.0, sum = 0.0;
    int count = 0;
    for (int i = 0; i < n; ++i)
    {
        // A rectified 120 Hz sine, the frequency the UNMUD tests feed.
        const double e = std::abs (std::sin (2.0 * pi * 120.0 * i / rate));
        // The attack coefficient applies while the input is above the envelope, and the release
        // while it is below.
        const double c = e > envelope ? attack : release;
        envelope = c * envelope + (1.0 - c) * e;
        if (i >= n / 2)
        {
            sum += db (envelope);
            ++count;
        }
    }
    // The mean of the envelope in dB, not the dB of its mean.
    return sum / count;
}

// The detected level in dB rises one for one with the input level. The amplitude is therefore the
// threshold plus the wanted excess minus the level a unit sine reads. At threshold -30 and 20
// above, that is 10^((-10 - D) / 20), where D is detectedLevelOfAUnitSine.
float amplitudeFor (double levelAboveThreshold, double thresholdDb, double rate)
{
    return (float) std::pow (10.0, (thresholdDb + levelAboveThreshold - detectedLevelOfAUnitSine (rate)) / 20.0);
}
} // namespace

TEST (Unmud, ASteadyToneIsCutFourToOneAboveTheThreshold)
{
    // The reduction is 0.75 of the excess for a 4:1 ratio and is capped at 24 dB. Inside the 6 dB
    // knee it is 0.75 × (excess + 3)² / 12.
    struct Case { double above; float threshold; double reduction; double tolerance; };
    const Case cases[] = {
        { 20.0, -30.0f, 15.0, 0.15 },     // 0.75 x 20
        { 40.0, -40.0f, 24.0, 0.02 },     // 0.75 x 40 = 30, limited to 24
        { 0.0, -20.0f, 0.5625, 0.05 },    // inside the 6 dB knee: 0.75 x 3^2 / 12
        { -10.0, -20.0f, 0.0, 0.001 },    // below the knee
    };
    const double rate = 48000.0;
    // A unit sine is detected well below its peak of 0 dB, so levels taken
    // from the peak would miss these reductions by more than a decibel.
    ASSERT_LT (detectedLevelOfAUnitSine (rate), -1.0);

    for (bool stereo : { true, false })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.above) + " dB above the threshold, " + (stereo ? "stereo" : "mono"));
            Rig rig ({ { "unmudOn", 1.0f }, { "unmudThresh", c.threshold } }, rate, 512, stereo);
            // One second to settle, then half a second (60 cycles of 120 Hz) to measure the cut.
            const int settle = 48000, window = 24000;
            const auto in = tones (stereo ? 2 : 1, settle + window, rate, { 120.0 }, amplitudeFor (c.above, c.threshold, rate));
            auto out = in;
            rig.run (out);
            for (int ch = 0; ch < in.getNumChannels(); ++ch)
                EXPECT_NEAR (-gainDb (in, out, ch, settle, window, 120.0, rate), c.reduction, c.tolerance);

            // The meter shows the block's largest reduction, a little above the mean.
            const float meter = rig.processor.getUnmudReductionDb();
            EXPECT_GE (meter, c.reduction - c.tolerance);
            EXPECT_LE (meter, c.reduction + 0.5);
            // At the 24 dB cap the meter must read exactly 24, not just near it.
            if (c.reduction == 24.0)
            {
                EXPECT_EQ (meter, 24.0f);
            }
        }
    }
}

TEST (Unmud, TheLinkedProcessorFollowsTheLouderChannel)
{
    struct Case { bool link; int loud; double reductionLeft; double reductionRight; };
    const Case cases[] = {
        { true, 0, 15.0, 15.0 },
        { true, 1, 15.0, 15.0 },
        { false, 0, 15.0, 0.0 },
        { false, 1, 0.0, 15.0 },
    };
    const double rate = 48000.0;
    // An amplitude that reads 20 dB above a -30 dB threshold, for a 15 dB cut.
    const float loud = amplitudeFor (20.0, -30.0, rate);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.link ? "linked" : "unlinked") + ", loud channel " + juce::String (c.loud));
        // UnmudProcessor is driven directly. Its settings are written, then snapToTargets is
        // called before any audio.
        UnmudProcessor unmud;
        unmud.prepare (rate, 2);
        unmud.settings.threshold = -30.0f;
        unmud.settings.on = 1.0f;
        unmud.settings.link = c.link ? 1.0f : 0.0f;
        unmud.snapToTargets();

        const int settle = 48000, window = 24000;
        auto in = tones (2, settle + window, rate, { 120.0 }, loud);
        // The quiet channel is scaled by 0.01 (-40 dB), putting it 20 dB below the threshold.
        in.applyGain (1 - c.loud, 0, in.getNumSamples(), 0.01f);  // 40 dB down: 20 dB below the threshold
        auto out = in;
        // Processed in 256-sample sub-blocks of one AudioBlock. The last of 72000 samples is 64
        // long.
        for (int start = 0; start < out.getNumSamples(); start += 256)
            unmud.process (juce::dsp::AudioBlock<float> (out).getSubBlock ((size_t) start, (size_t) std::min (256, out.getNumSamples() - start)));

        // Linked, both channels take the loud channel's 15 dB cut. Unlinked, the quiet one is left
        // alone.
        EXPECT_NEAR (-gainDb (in, out, 0, settle, window, 120.0, rate), c.reductionLeft, 0.15);
        EXPECT_NEAR (-gainDb (in, out, 1, settle, window, 120.0, rate), c.reductionRight, 0.15);
        // lastReductionDb is negative. In every case its size is the loud channel's 15 dB.
        EXPECT_NEAR (-unmud.lastReductionDb, 15.0, 0.5);
    }
}

TEST (Unmud, SwitchingOffFadesTheCutOver23MillisecondsAndTheMeterFollows)
{
    const double rate = 48000.0;
    // Blocks of 32 samples, so the meter is read many times during the 1104-sample fade.
    const int block = 32;
    Rig rig ({ { "unmudOn", 1.0f }, { "unmudThresh", -40.0f } }, rate, block);
    // One second to reach the cap, then 4800 samples (150 blocks) after switching off.
    const int settle = 48000, tail = 4800;
    // 40 dB above the threshold would be a 30 dB cut, so the cut sits at the 24 dB cap.
    const auto in = tones (2, settle + tail, rate, { 120.0 }, amplitudeFor (40.0, -40.0, rate));
    auto out = in;
    rig.run (out, 0, settle);
    ASSERT_EQ (rig.processor.getUnmudReductionDb(), 24.0f);

    rig.set ("unmudOn", 0.0f);
    std::vector<float> meter;
    juce::MidiBuffer midi;
    for (int start = settle; start < settle + tail; start += block)
    {
        // Each processBlock must raise the meter sequence by exactly one.
        const int sequence = rig.processor.getUnmudMeterSequence();
        juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), 2, start, block);
        rig.processor.processBlock (view, midi);
        ASSERT_EQ (rig.processor.getUnmudMeterSequence(), sequence + 1) << "every block publishes";
        meter.push_back (rig.processor.getUnmudReductionDb());
    }

    // The on ramp takes 1104 samples; the reduction follows it every 8 samples.
    const int fade = 1104;
    for (size_t b = 0; b < meter.size(); ++b)
    {
        // The expected meter falls linearly from 24 to 0 across the fade, read at each block's
        // start. Block 10 starts at 320 and expects 24 × (1 - 320/1104) ≈ 17.0.
        const double start = (double) b * block;
        const double expected = 24.0 * juce::jmax (0.0, 1.0 - start / fade);
        ASSERT_NEAR (meter[b], expected, 0.6) << "block " << b;
        if (b > 0)
        {
            // The meter never rises while the cut fades out.
            ASSERT_LE (meter[b], meter[b - 1]);
        }
    }
    // Index 32 starts at 1024 and expects about 1.7 dB. Index 36 starts at 1152, past the fade,
    // and must read zero.
    EXPECT_GT (meter[(size_t) (fade - 64) / block], 0.5f);
    EXPECT_EQ (meter[(size_t) (fade + 64) / block], 0.0f);

    // Once the cut has gone the stage stops touching the signal.
    const int quiet = settle + 2 * fade;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = quiet; i < in.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (ch, i), in.getSample (ch, i)) << i;
}

TEST (Unmud, TheBandStaysBelowNyquistAtLowRates)
{
    // At 200 Hz the band sits at 90 Hz (0.45 of the rate) and a loud tone there
    // is cut by the full 24 dB.
    const double rate = 200.0;
    UnmudProcessor unmud;
    // A single channel at 200 Hz with the threshold at -48 and link off.
    unmud.prepare (rate, 1);
    unmud.settings.threshold = -48.0f;
    unmud.settings.link = 0.0f;
    unmud.snapToTargets();

    const int settle = 2000, window = 2000;
    const auto in = tones (1, settle + window, rate, { 90.0 }, 0.9f);
    auto out = in;
    // 4000 samples in exactly 40 sub-blocks of 100.
    for (int start = 0; start < out.getNumSamples(); start += 100)
        unmud.process (juce::dsp::AudioBlock<float> (out).getSubBlock ((size_t) start, 100));
    EXPECT_NEAR (-gainDb (in, out, 0, settle, window, 90.0, rate), 24.0, 0.05);
}

//==============================================================================
TEST (PushAndSize, AtZeroTheSignalIsBitExactOnceTheRampsRest)
{
    // Both stages start well in, so switching them to zero has a ramp to show.
    Rig rig ({ { "push", 70.0f }, { "size", 70.0f } });
    const auto in = noise (2, 48000, 23, 0.4f);
    auto out = in;
    rig.run (out, 0, 9600);
    rig.set ("push", 0.0f);
    rig.set ("size", 0.0f);
    rig.run (out, 9600);

    const int rest = 9600 + 960;  // both ramps and the make-up take 959 samples
    float shaped = 0.0f;
    // During the first 900 samples after the switch the output must still be shaped by more than
    // 1e-3.
    for (int i = 9600; i < 9600 + 900; ++i)
        shaped = std::max (shaped, std::abs (out.getSample (0, i) - in.getSample (0, i)));
    EXPECT_GT (shaped, 1.0e-3f);
    // From 10560 on, every sample must equal the input exactly.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = rest; i < in.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (ch, i), in.getSample (ch, i)) << i;
}

TEST (PushAndSize, PushGainAndSaturation)
{
    const double rate = 48000.0;
    // Small signals pass both stages' drive and gain and the output gain:
    // 2 x (30 p^2 - 6 p) - 7 p dB.
    struct Case { float push; double smallSignalDb; };
    // From the formula with p = push / 100: p = 1 gives 2 × 24 - 7 = 41, p = 0.5 gives 2 × 4.5 -
    // 3.5 = 5.5, and p = 0.2 gives 0 - 1.4 = -1.4.
    const Case cases[] = { { 100.0f, 41.0 }, { 50.0f, 5.5 }, { 20.0f, -1.4 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.push) + "%");
        Rig rig ({ { "push", c.push } }, rate);
        // An amplitude of 1e-4 keeps the saturation in its linear region. The window of 38400
        // samples after 9600 holds 800 whole cycles of 1 kHz.
        const auto in = tones (2, 48000, rate, { 1000.0 }, 1.0e-4f);
        auto out = in;
        rig.run (out);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR (gainDb (in, out, ch, 9600, 38400, 1000.0, rate), c.smallSignalDb, 0.02);
    }

    // Loud input at full PUSH flattens on the plateau 0.9993 x -6 dB x -7 dB.
    Rig rig ({ { "push", 100.0f } }, rate);
    const auto in = tones (2, 24000, rate, { 100.0 }, 1.0f);
    auto out = in;
    rig.run (out);
    // 0.9993 × 0.5012 × 0.4467 ≈ 0.2237.
    const float plateau = padeTanh (2.6f) * std::pow (10.0f, -6.0f / 20.0f) * std::pow (10.0f, -7.0f / 20.0f);
    EXPECT_NEAR (plateau, 0.2237f, 1.0e-4f);
    for (int ch = 0; ch < 2; ++ch)
    {
        // After the first 4800 samples the peak equals the plateau within 1e-6, and over half of
        // the 19200 samples sit on it.
        EXPECT_NEAR (maxAbs (out, ch, 4800, 24000), plateau, 1.0e-6f);
        int flat = 0;
        for (int i = 4800; i < 24000; ++i)
            flat += std::abs (std::abs (out.getSample (ch, i)) - plateau) < 1.0e-6f ? 1 : 0;
        EXPECT_GT (flat, 19200 / 2) << "most of a loud sine sits on the plateau";
    }
}

TEST (PushAndSize, SizeAtFullThickensTheLowsAndLowersTheLevel)
{
    // Small signals: the low band's drive (+6.3 dB at 0.525 of its effect),
    // half of each peak filter's effect, -5.5 dB, then the make-up of -0.75 dB.
    const double rate = 48000.0;
    using Design = juce::dsp::IIR::ArrayCoefficients<float>;
    const auto lowBand = Design::makeLowPass (rate, 150.0f, 0.70710677f);
    const auto lowPeak = Design::makePeakFilter (rate, 65.0f, 0.5f, std::pow (10.0f, 0.6f));
    const auto bodyPeak = Design::makePeakFilter (rate, 71.0f, 0.3f, std::pow (10.0f, 0.8f));
    const auto presencePeak = Design::makePeakFilter (rate, 5000.0f, 0.3f, std::pow (10.0f, 0.6f));
    // drive is 10^(12 × 0.525 / 20) ≈ 2.07, the +6.3 dB of the comment. m mixes each peak filter
    // half wet, half dry.
    const double k = 0.525, m = 0.5, drive = std::pow (10.0, 12.0 * k / 20.0);
    const auto expected = [&] (double f)
    {
        const auto low = response (lowBand, f, rate);
        // The low band adds the driven, low-passed signal on top of the dry path. The
        // low-frequency peak and the body and presence pair are each mixed in at m.
        const auto h = (1.0 + (drive - 1.0) * k * low)
                     * ((1.0 - m) + m * response (lowPeak, f, rate))
                     * ((1.0 - m) + m * response (bodyPeak, f, rate) * response (presencePeak, f, rate));
        return db (std::abs (h)) - 5.5 - 0.75;
    };

    Rig rig ({ { "size", 100.0f } }, rate);
    const std::initializer_list<double> frequencies { 40.0, 100.0, 1000.0, 5000.0, 12000.0 };
    // Five tones of 1e-3 each. The 1 s window after 4800 holds whole cycles of every one.
    const auto in = tones (2, 4800 + 48000, rate, frequencies, 1.0e-3f);
    auto out = in;
    rig.run (out);
    for (double f : frequencies)
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR (gainDb (in, out, ch, 4800, 48000, f, rate), expected (f), 0.02) << f << " Hz";

    // A loud low tone saturates in the low band: less than the small-signal gain.
    Rig loud ({ { "size", 100.0f } }, rate);
    const auto big = tones (2, 4800 + 48000, rate, { 60.0 }, 1.0f);
    auto bigOut = big;
    loud.run (bigOut);
    // A unit 60 Hz tone must come out more than 1 dB below the small-signal prediction, showing
    // the low band saturates.
    EXPECT_LT (gainDb (big, bigOut, 0, 4800, 48000, 60.0, rate), expected (60.0) - 1.0);
}

//==============================================================================
TEST (Limiter, ReleaseCoefficientsFollowTheMode)
{
    // The coefficient is exp(-1 / (rate × τ)). 7200 is 48000 × 0.15 s, shared by modes 0 and 1,
    // and 480 is 48000 × 0.01 s for mode 2.
    EXPECT_FLOAT_EQ (limiterReleaseCoefficient (1, 48000.0), (float) std::exp (-1.0 / 7200.0));
    EXPECT_FLOAT_EQ (limiterReleaseCoefficient (0, 48000.0), (float) std::exp (-1.0 / 7200.0));
    EXPECT_FLOAT_EQ (limiterReleaseCoefficient (2, 48000.0), (float) std::exp (-1.0 / 480.0));
    // At rate 0 the coefficient is still defined: exp(-1/0.01).
    EXPECT_FLOAT_EQ (limiterReleaseCoefficient (2, 0.0), (float) std::exp (-1.0 / 0.01));
    // The threshold is about -0.010 dB and the ceiling about -0.003 dB, so the ceiling sits just
    // above the threshold and both sit just under full scale.
    EXPECT_NEAR (OutputLimiter::limiterThreshold, 0.998849f, 1.0e-6f);
    EXPECT_NEAR (OutputLimiter::limiterCeiling, 0.999655f, 1.0e-6f);
}

TEST (Limiter, SafeAndAggroHoldAFullScaleSineUnderTheCeiling)
{
    // Modes 1 and 2, with input up to 3.5 and +12 dB of output gain.
    for (float mode : { 1.0f, 2.0f })
        for (float amplitude : { 1.0f, 3.5f })
            for (float outputDb : { 0.0f, 12.0f })
            {
                SCOPED_TRACE ("mode " + juce::String (mode) + ", amplitude " + juce::String (amplitude) + ", output " + juce::String (outputDb));
                Rig rig ({ { "clipMode", mode }, { "outputGain", outputDb } });
                const auto in = tones (2, 24000, 48000.0, { 997.0 }, amplitude);
                auto out = in;
                rig.run (out);
                for (int ch = 0; ch < 2; ++ch)
                {
                    const float peak = maxAbs (out, ch, 0, out.getNumSamples());
                    EXPECT_LE (peak, OutputLimiter::limiterCeiling);
                    // The limiter must hold under the ceiling yet not pull the peak below 0.99.
                    EXPECT_GT (peak, 0.99f);
                }
            }
}

TEST (Limiter, ReleaseTimesAre150MillisecondsSafeAnd10Aggro)
{
    struct Case { float mode; double seconds; };
    for (const auto& c : { Case { 1.0f, 0.15 }, Case { 2.0f, 0.01 } })
    {
        SCOPED_TRACE (c.mode == 1.0f ? "SAFE" : "AGGRO");
        const double rate = 48000.0;
        Rig rig ({ { "clipMode", c.mode } }, rate);
        // A steady 0.1, a burst at 2 (the gain drops to the threshold over 2),
        // then 0.1 again while the gain recovers.
        const int burstStart = 9600, burstEnd = 10600, n = 96000;
        juce::AudioBuffer<float> in (2, n);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                in.setSample (ch, i, i >= burstStart && i < burstEnd ? 2.0f : 0.1f);
        auto out = in;
        rig.run (out);

        for (int ch = 0; ch < 2; ++ch)
        {
            // The sample before the burst is an exact 0.1, untouched.
            EXPECT_EQ (out.getSample (ch, burstStart - 1), 0.1f);
            // The step the gain must recover at the end of the burst: 0.1 - 0.1 × threshold / 2 ≈
            // 0.050.
            const double dropped = 0.1 - 0.1 * OutputLimiter::limiterThreshold / 2.0;
            int tau = -1;
            for (int i = burstEnd; i < n && tau < 0; ++i)
                if (0.1 - out.getSample (ch, i) <= dropped / std::exp (1.0))
                    tau = i - burstEnd + 1;
            EXPECT_NEAR (tau / rate, c.seconds, c.seconds * 0.01);
        }
    }
}

TEST (Limiter, OffLetsTheOutputClipAsTheSanitiserSays)
{
    struct Case { float outputDb; float in; float out; };
    const float inf = std::numeric_limits<float>::infinity();
    // With the limiter off, NaN, infinities and 1e9 become 0. Values beyond ±4 are clipped to ±4,
    // and smaller ones pass unchanged.
    const Case cases[] = {
        { 0.0f, std::numeric_limits<float>::quiet_NaN(), 0.0f },
        { 0.0f, inf, 0.0f },
        { 0.0f, -inf, 0.0f },
        { 0.0f, 1.0e9f, 0.0f },
        { 0.0f, 10.0f, 4.0f },
        { 0.0f, -10.0f, -4.0f },
        { 0.0f, 3.5f, 3.5f },
        { 0.0f, -1.5f, -1.5f },
        { 24.0f, 2.5f, 0.0f },   // 39.7 after the output gain: a runaway
        { 24.0f, 1.0f, 4.0f },   // 15.8: clipped
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.in) + " at " + juce::String (c.outputDb) + " dB");
        // Block 64. The ten set samples fall inside the second block and everything else is zero,
        // so exact equality checks every sample.
        Rig rig ({ { "outputGain", c.outputDb } }, 48000.0, 64);
        juce::AudioBuffer<float> audio (2, 256);
        audio.clear();
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 100; i < 110; ++i)
                audio.setSample (ch, i, c.in);
        rig.run (audio);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                ASSERT_EQ (audio.getSample (ch, i), i >= 100 && i < 110 ? c.out : 0.0f) << i;
    }
}

TEST (Limiter, OffFadesItOutOver23MillisecondsAndItRestartsClean)
{
    const double rate = 48000.0;
    Rig rig ({ { "clipMode", 1.0f } }, rate, 256);
    // Both switch points are block boundaries: 38 × 256 and 78 × 256.
    const int switchOff = 9728, switchOn = 19968, n = 38400;
    auto in = tones (2, n, rate, { 1000.0 }, 2.0f);
    // Samples from 15168 on are scaled to 0.5, below the threshold, well before SAFE returns.
    in.applyGain (switchOn - 4800, n - (switchOn - 4800), 0.25f);  // 0.5 from well before SAFE returns
    auto out = in;
    rig.run (out, 0, switchOff);
    rig.set ("clipMode", 0.0f);
    rig.run (out, switchOff, switchOn - switchOff);
    rig.set ("clipMode", 1.0f);
    rig.run (out, switchOn);

    const int fade = 1104;
    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_LE (maxAbs (out, ch, 0, switchOff), OutputLimiter::limiterCeiling);
        float fading = 0.0f;
        // The 39 samples before the fade's end still differ from the input by more than 1e-4.
        for (int i = switchOff + fade - 40; i < switchOff + fade - 1; ++i)
            fading = std::max (fading, std::abs (out.getSample (ch, i) - in.getSample (ch, i)));
        EXPECT_GT (fading, 1.0e-4f) << "still limiting just before 23 ms";
        for (int i = switchOff + fade - 1; i < switchOn; ++i)
            ASSERT_EQ (out.getSample (ch, i), in.getSample (ch, i)) << "off " << i;
        // Back on with a quiet signal: the gains start again at 1, so nothing
        // of the earlier gain reduction comes back.
        for (int i = switchOn; i < n; ++i)
            ASSERT_EQ (out.getSample (ch, i), in.getSample (ch, i)) << "on again " << i;
    }
}

//==============================================================================
TEST (ToneStages, TheAudioThreadNeverAllocatesOrFreesWhileTheyMove)
{
    for (bool stereo : { true, false })
    {
        SCOPED_TRACE (stereo ? "stereo" : "mono");
        Rig rig ({ { "cab1On", 1.0f }, { "unmudOn", 1.0f }, { "cabEqBypass", 0.0f } }, 48000.0, 512, stereo);
        std::mt19937 rng (7);
        auto uniform = [&rng] (float lo, float hi) { return std::uniform_real_distribution<float> (lo, hi) (rng); };
        const char* bands[] = { "eq60", "eq125", "eq250", "eq500", "eq1k", "eq2k", "eq4k", "eq8k" };

        int allocations = 0, frees = 0;
        float largestMeter = 0.0f;
        for (int round = 0; round < 60; ++round)
        {
            for (const char* id : bands)
                rig.set (id, uniform (-12.0f, 12.0f));
            // The high-pass is off every seventh round and the low-pass every fifth. Otherwise
            // both take random cutoffs.
            rig.set ("cabEqHPF", round % 7 == 0 ? 0.0f : uniform (10.0f, 2000.0f));
            rig.set ("cabEqLPF", round % 5 == 0 ? 20001.0f : uniform (1000.0f, 20000.0f));
            rig.set ("unmudThresh", uniform (-48.0f, 0.0f));
            rig.set ("push", uniform (0.0f, 100.0f));
            rig.set ("size", uniform (0.0f, 100.0f));
            rig.set ("outputGain", uniform (-24.0f, 24.0f));
            if (round % 3 == 0)
                rig.set ("cabEqBypass", (float) (round % 2));
            if (round % 4 == 0)
                rig.set ("unmudOn", round % 8 == 0 ? 0.0f : 1.0f);
            // clipMode steps through 0, 1 and 2, changing every sixth round.
            if (round % 6 == 0)
                rig.set ("clipMode", (float) (round / 6 % 3));
            if (round % 9 == 0)
                rig.set ("monoStereoMode", (float) (round % 2));
            // Every tenth round PUSH drops to 0 after its random value, so its ramp to rest is
            // exercised too.
            if (round % 10 == 0)
                rig.set ("push", 0.0f);
            // The processor's pending async update runs here, before the trap is set, so work done
            // there is not counted.
            rig.processor.handleAsyncUpdate();

            // Every third round the block is 4096 samples, eight times the prepared 512.
            auto audio = tones (stereo ? 2 : 1, round % 3 == 0 ? 4096 : 512, 48000.0, { 120.0, 3000.0 }, 0.5f);
            // A 33-sample view onto the start of the same audio, an odd length that is not a
            // multiple of anything the stages use.
            juce::AudioBuffer<float> small (audio.getArrayOfWritePointers(), audio.getNumChannels(), 0, 33);
            juce::MidiBuffer midi;
            {
                // Only the two processBlock calls are inside the trap. The counts are read before
                // it leaves scope.
                testing_support::AllocationTrap trap;
                rig.processor.processBlock (audio, midi);
                rig.processor.processBlock (small, midi);
                allocations += trap.allocations();
                frees += trap.frees();
            }
            largestMeter = std::max (largestMeter, rig.processor.getUnmudReductionDb());
            // Whatever the settings, including clipMode 0, no sample exceeds 4.
            for (int ch = 0; ch < audio.getNumChannels(); ++ch)
                ASSERT_LE (maxAbs (audio, ch, 0, audio.getNumSamples()), 4.0f);
        }
        EXPECT_EQ (allocations, 0);
        EXPECT_EQ (frees, 0);
        // At least one round must show more than 1 dB of UNMUD reduction, so its detector and gain
        // ran during the trapped blocks.
        EXPECT_GT (largestMeter, 1.0f) << "UNMUD took part";
    }
}
