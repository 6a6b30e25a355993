#include "DemoSignal.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tramlo::host
{
namespace
{
constexpr double pi = 3.14159265358979323846;

// splitmix64: fixed output for a fixed seed on every platform (the standard
// library's distributions are not).
class Random
{
public:
    explicit Random (std::uint64_t seed) : state (seed) {}

    std::uint64_t next()
    {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }

    double uniform() { return (double) (next() >> 11) * (1.0 / 9007199254740992.0); } // [0, 1)
    double bipolar() { return uniform() * 2.0 - 1.0; }
    double between (double low, double high) { return low + (high - low) * uniform(); }

private:
    std::uint64_t state;
};

double midiToHz (double note) { return 440.0 * std::pow (2.0, (note - 69.0) / 12.0); }

// A plucked string (Karplus-Strong with a fractional-delay allpass for
// tuning), added into the output from start to end, then damped by the
// fretting hand over a few milliseconds.
struct Pluck
{
    double startSeconds;
    double endSeconds;
    double note;       // MIDI note number
    double level;      // linear
    double brightness; // 0 dark .. 1 bright pick attack
    bool palmMuted;
};

void addPluck (std::vector<double>& out, double rate, const Pluck& pluck, Random& random)
{
    const double frequency = midiToHz (pluck.note);
    const double period = rate / frequency;               // samples per cycle
    const int length = std::max (2, (int) std::floor (period - 0.5));
    const double fraction = juce::jlimit (0.05, 0.95, period - 0.5 - length);
    const double allpass = (1.0 - fraction) / (1.0 + fraction);

    // Ringing time: the low strings sustain longer; a palm mute kills it.
    const double ringSeconds = pluck.palmMuted ? 0.22 : juce::jmap (juce::jlimit (40.0, 76.0, pluck.note), 40.0, 76.0, 12.0, 5.0);
    const double loss = std::pow (10.0, -3.0 / (ringSeconds * frequency));

    // Excitation: a burst of noise, darker for a soft or muted pick, with the
    // comb of the picking position (between a seventh and a fifth of the string).
    std::vector<double> line ((size_t) length);
    const double smoothing = juce::jmap (pluck.palmMuted ? pluck.brightness * 0.5 : pluck.brightness, 0.0, 1.0, 0.15, 0.85);
    double lowpassed = 0.0;
    for (auto& sample : line)
    {
        lowpassed += smoothing * (random.bipolar() - lowpassed);
        sample = lowpassed;
    }
    const int pickOffset = std::max (1, (int) std::round (length * random.between (0.14, 0.2)));
    std::vector<double> combed (line.size());
    for (size_t i = 0; i < line.size(); ++i)
        combed[i] = line[i] - (i >= (size_t) pickOffset ? line[i - (size_t) pickOffset] : 0.0);
    double mean = 0.0, peak = 1e-9;
    for (double s : combed)
        mean += s;
    mean /= (double) combed.size();
    for (auto& s : combed)
    {
        s -= mean;
        peak = std::max (peak, std::abs (s));
    }
    for (size_t i = 0; i < line.size(); ++i)
        line[i] = combed[i] / peak;

    const auto start = (size_t) std::llround (pluck.startSeconds * rate);
    const auto end = std::min (out.size(), (size_t) std::llround (pluck.endSeconds * rate));
    const auto dampSamples = (size_t) std::llround ((pluck.palmMuted ? 0.015 : 0.04) * rate);

    size_t position = 0;
    double previous = 0.0, apIn = 0.0, apOut = 0.0, mute = 0.0;
    const double muteCoefficient = 0.35;
    for (size_t n = start; n < std::min (out.size(), end + dampSamples); ++n)
    {
        const double y = line[position];

        // Loss filter (two-point average, half a sample of delay), the palm's
        // extra damping, then the tuning allpass.
        double filtered = loss * 0.5 * (y + previous);
        previous = y;
        if (pluck.palmMuted)
            filtered = (mute += muteCoefficient * (filtered - mute));
        const double tuned = allpass * filtered + apIn - allpass * apOut;
        apIn = filtered;
        apOut = tuned;
        line[position] = tuned;
        position = (position + 1) % line.size();

        double gain = pluck.level;
        if (n >= end)
            gain *= std::exp (-6.9 * (double) (n - end) / (double) dampSamples); // -60 dB over the damping time
        out[n] += gain * y;
    }
}

// A single fretted note, additive: decaying harmonics shaped by the picking
// position, with a bend and vibrato that move every harmonic together.
struct LeadNote
{
    double startSeconds;
    double durationSeconds;
    double note;
    double level;
    double bendSemitones;   // 0 for none
    double bendAtSeconds;   // from the note's start
    double vibratoSemitones; // depth once the vibrato has come in
};

void addLeadNote (std::vector<double>& out, double rate, const LeadNote& lead, Random& random)
{
    const double base = midiToHz (lead.note);
    const double pickPosition = random.between (0.1, 0.16);
    const double vibratoRate = random.between (5.2, 6.0);
    constexpr int maxHarmonics = 24;

    double amplitude[maxHarmonics] {}, decay[maxHarmonics] {}, phase[maxHarmonics] {};
    for (int k = 1; k <= maxHarmonics; ++k)
    {
        amplitude[k - 1] = std::abs (std::sin (pi * k * pickPosition)) / k;
        decay[k - 1] = 1.1 + 0.45 * std::pow ((double) k, 1.3);
        phase[k - 1] = random.uniform() * 2.0 * pi;
    }

    const auto start = (size_t) std::llround (lead.startSeconds * rate);
    const auto total = (size_t) std::llround ((lead.durationSeconds + 0.03) * rate);
    const double releaseAt = lead.durationSeconds;
    double pickNoise = 0.0;

    for (size_t i = 0; i < total && start + i < out.size(); ++i)
    {
        const double t = (double) i / rate;

        double semitones = 0.0;
        if (lead.bendSemitones != 0.0 && t > lead.bendAtSeconds)
        {
            const double x = std::min (1.0, (t - lead.bendAtSeconds) / 0.13);
            semitones += lead.bendSemitones * x * x * (3.0 - 2.0 * x);
        }
        const double vibratoIn = juce::jlimit (0.0, 1.0, (t - 0.35 * lead.durationSeconds) / 0.2);
        semitones += lead.vibratoSemitones * vibratoIn * std::sin (2.0 * pi * vibratoRate * t);
        const double frequency = base * std::pow (2.0, semitones / 12.0);

        double sum = 0.0;
        for (int k = 1; k <= maxHarmonics; ++k)
        {
            const double harmonic = frequency * k;
            if (harmonic > 0.45 * rate)
                break;
            phase[k - 1] += 2.0 * pi * harmonic / rate;
            if (phase[k - 1] > 2.0 * pi)
                phase[k - 1] -= 2.0 * pi;
            sum += amplitude[k - 1] * std::exp (-decay[k - 1] * t) * std::sin (phase[k - 1]);
        }

        const double attack = std::min (1.0, t / 0.002);
        const double release = t > releaseAt ? std::exp (-(t - releaseAt) / 0.006) : 1.0;
        pickNoise += 0.3 * (random.bipolar() - pickNoise);
        const double noise = t < 0.006 ? 0.25 * pickNoise * (1.0 - t / 0.006) : 0.0;
        out[start + i] += lead.level * attack * release * (sum + noise);
    }
}

// A strummed chord: the strings struck a few milliseconds apart, downwards
// (low to high) or upwards.
void addChord (std::vector<Pluck>& plucks, double start, double end, std::initializer_list<double> notes,
               bool down, double level, Random& random)
{
    std::vector<double> strings (notes);
    if (! down)
        std::reverse (strings.begin(), strings.end());
    const double spread = random.between (0.010, 0.016);
    for (size_t i = 0; i < strings.size(); ++i)
        plucks.push_back ({ start + spread * (double) i, end, strings[i], level * random.between (0.8, 1.0),
                            random.between (0.5, 0.8), false });
}

// The instrument's electronics: a gentle high-pass and the pickup's
// resonant roll-off near 4.5 kHz.
void shapeLikePickup (std::vector<double>& signal, double rate)
{
    const double hpCoefficient = std::exp (-2.0 * pi * 35.0 / rate);
    double hpIn = 0.0, hpOut = 0.0;

    const double w0 = 2.0 * pi * std::min (4500.0, 0.4 * rate) / rate, q = 1.4;
    const double alpha = std::sin (w0) / (2.0 * q), cosw = std::cos (w0);
    const double a0 = 1.0 + alpha;
    const double b0 = (1.0 - cosw) / 2.0 / a0, b1 = (1.0 - cosw) / a0, b2 = b0;
    const double a1 = -2.0 * cosw / a0, a2 = (1.0 - alpha) / a0;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;

    for (auto& s : signal)
    {
        hpOut = hpCoefficient * (hpOut + s - hpIn);
        hpIn = s;
        const double y = b0 * hpOut + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = hpOut;
        y2 = y1;
        y1 = y;
        s = y;
    }
}
} // namespace

juce::AudioBuffer<float> makeDemoPhrase (double sampleRate, std::uint64_t seed)
{
    jassert (sampleRate >= 8000.0);
    Random random (seed);
    const auto length = (size_t) std::llround (demoSeconds * sampleRate);
    std::vector<double> signal (length, 0.0);

    // MIDI notes of the open position: E2 = 40.
    std::vector<Pluck> plucks;
    addChord (plucks, 0.00, 0.98, { 40, 47, 52, 56, 59, 64 }, true, 0.55, random);  // E major
    addChord (plucks, 1.00, 1.48, { 45, 52, 57, 61, 64 }, true, 0.5, random);       // A major
    addChord (plucks, 1.50, 1.98, { 45, 52, 57, 61, 64 }, false, 0.4, random);      //   upstroke
    addChord (plucks, 2.00, 2.70, { 50, 57, 62, 66 }, true, 0.5, random);           // D major

    // Palm-muted chugs on the low E power chord, eighths then sixteenths.
    const double chugTimes[] = { 2.75, 3.0, 3.25, 3.5, 3.75, 4.0, 4.125, 4.25, 4.375, 4.5 };
    for (double t : chugTimes)
    {
        const bool accent = t == 2.75 || t == 3.75 || t == 4.5;
        const double level = (accent ? 0.75 : 0.55) * random.between (0.9, 1.0);
        for (double note : { 40.0, 47.0, 52.0 })
            plucks.push_back ({ t + random.between (0.0, 0.004), t + 0.11, note, level, random.between (0.3, 0.5), true });
    }

    // The final chord rings to the end.
    addChord (plucks, 8.35, demoSeconds, { 40, 47, 52, 56, 59, 64 }, true, 0.6, random);

    for (const auto& pluck : plucks)
        addPluck (signal, sampleRate, pluck, random);

    // A single-note line in A minor pentatonic with a bend and vibrato.
    const LeadNote line[] = {
        { 4.80, 0.24, 57, 0.45, 0.0, 0.0, 0.0 },
        { 5.05, 0.24, 60, 0.45, 0.0, 0.0, 0.0 },
        { 5.30, 0.24, 62, 0.45, 0.0, 0.0, 0.0 },
        { 5.55, 0.58, 64, 0.5, 0.0, 0.0, 0.25 },
        { 6.15, 0.24, 67, 0.45, 0.0, 0.0, 0.0 },
        { 6.40, 0.88, 69, 0.55, 2.0, 0.10, 0.3 },  // A bent up to B, held with vibrato
        { 7.30, 0.28, 67, 0.45, 0.0, 0.0, 0.0 },
        { 7.60, 0.70, 64, 0.5, 0.0, 0.0, 0.3 },
    };
    for (const auto& note : line)
        addLeadNote (signal, sampleRate, note, random);

    // The hiss of the pickup and the preamp, far below the playing.
    for (auto& s : signal)
        s += 0.0004 * random.bipolar();

    shapeLikePickup (signal, sampleRate);

    // DI level: peaks at demoPeakDb, and a short fade so the phrase ends in silence.
    double peak = 1e-12;
    for (double s : signal)
        peak = std::max (peak, std::abs (s));
    const double gain = std::pow (10.0, demoPeakDb / 20.0) / peak;
    const auto fade = (size_t) std::llround (0.3 * sampleRate);

    juce::AudioBuffer<float> result (1, (int) length);
    auto* out = result.getWritePointer (0);
    for (size_t i = 0; i < length; ++i)
    {
        double g = gain;
        if (i + fade > length)
            g *= (double) (length - i) / (double) fade;
        out[i] = (float) (signal[i] * g);
    }
    return result;
}
} // namespace tramlo::host
