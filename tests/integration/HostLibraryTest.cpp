// The host's own pieces: the demo phrase, the WAV files, and the reasons a
// bundle cannot be loaded.
#include "AudioFiles.h"
#include "DemoSignal.h"
#include "PluginHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace tramlo::host;

namespace
{
juce::File scratchFile (const juce::String& name)
{
    // Every scratch file lands in a "host-lib" folder under the home directory; nothing here
    // creates that folder, so a test that writes into it before any directory is made depends on
    // the writer doing so.
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("host-lib").getChildFile (name);
}
} // namespace

TEST (DemoPhrase, IsARepeatableTenSecondDiTakeAtEveryRate)
{
    for (double sampleRate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (sampleRate);
        const auto phrase = makeDemoPhrase (sampleRate);
        ASSERT_EQ (phrase.getNumChannels(), 1);
        // The phrase lasts ten seconds rounded to the nearest sample: at 44100 Hz that is 441000
        // samples, at 96000 Hz 960000.
        EXPECT_EQ (phrase.getNumSamples(), (int) std::lround (10.0 * sampleRate));

        const auto levels = measure (phrase);
        EXPECT_TRUE (levels.finite);
        EXPECT_NEAR (levels.peakDb, -6.0, 0.05) << "DI level: peaks around -6 dBFS";
        EXPECT_GT (levels.rmsDb, -32.0) << "mostly playing, not silence";
        EXPECT_LT (levels.rmsDb, -15.0) << "a DI's crest factor, not a squashed signal";

        // The same seed gives the same take, sample for sample; another seed does not.
        const auto again = makeDemoPhrase (sampleRate);
        // Compared as raw float bytes over the whole take, so even a difference in the last bit of
        // one sample counts.
        EXPECT_EQ (std::memcmp (phrase.getReadPointer (0), again.getReadPointer (0),
                                sizeof (float) * (size_t) phrase.getNumSamples()), 0);
        // A seed one past the default must change at least one byte, which shows the seed actually
        // reaches the generator.
        const auto other = makeDemoPhrase (sampleRate, demoSeed + 1);
        EXPECT_NE (std::memcmp (phrase.getReadPointer (0), other.getReadPointer (0),
                                sizeof (float) * (size_t) phrase.getNumSamples()), 0);
    }
}

TEST (DemoPhrase, HasPlayingInEverySectionAndEndsInSilence)
{
    constexpr double rate = 48000.0;
    const auto phrase = makeDemoPhrase (rate);
    // Measures the RMS of the span from `from` to `to` seconds: for start 1.0 at 48000 Hz the
    // window is 4800 samples copied from sample 48000.
    auto rmsDbOf = [&] (double from, double to)
    {
        juce::AudioBuffer<float> part (1, (int) ((to - from) * rate));
        part.copyFrom (0, 0, phrase, 0, (int) (from * rate), part.getNumSamples());
        return measure (part).rmsDb;
    };

    // Chords, chugs, the single-note line and the last chord all sound.
    for (double start : { 0.0, 1.0, 2.0, 2.75, 3.75, 4.8, 5.55, 6.4, 7.6, 8.4 })
        EXPECT_GT (rmsDbOf (start, start + 0.1), -40.0) << "at " << start << " s";

    // Between palm-muted chugs the strings are stopped.
    EXPECT_LT (rmsDbOf (2.9, 2.99), -60.0);
    // The last 10 ms ends exactly at sample 480000, the phrase's end, so the copy stays inside the
    // buffer.
    EXPECT_LT (rmsDbOf (9.99, 10.0), -50.0);
}

TEST (WavFiles, KeepSamplesChannelsAndRateThroughA24BitFile)
{
    struct Case
    {
        int channels;
        double sampleRate;
        int samples;
    };
    // A mono file with an odd sample count, a stereo one at 44.1 kHz and a single stereo frame at
    // 96 kHz.
    const Case cases[] = { { 1, 48000.0, 4801 }, { 2, 44100.0, 1000 }, { 2, 96000.0, 1 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.channels) + " ch at " + juce::String (c.sampleRate));
        juce::AudioBuffer<float> audio (c.channels, c.samples);
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < c.samples; ++i)
                audio.setSample (ch, i, 0.9f * std::sin (0.01f * (float) i * (float) (ch + 1)));

        const auto file = scratchFile ("round-trip.wav");
        writeWav (file.getFullPathName(), audio, c.sampleRate, 24);
        const auto read = readWav (file.getFullPathName());

        EXPECT_EQ (read.sampleRate, c.sampleRate);
        EXPECT_EQ (read.bitsPerSample, 24);
        ASSERT_EQ (read.audio.getNumChannels(), c.channels);
        ASSERT_EQ (read.audio.getNumSamples(), c.samples);
        float worst = 0.0f;
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < c.samples; ++i)
                worst = std::max (worst, std::abs (read.audio.getSample (ch, i) - audio.getSample (ch, i)));
        // 8388608 is 2^23, the size of one 24-bit step at full scale; half a step more is allowed
        // for rounding on write.
        EXPECT_LE (worst, 1.5f / 8388608.0f) << "within one 24-bit step";
    }
}

TEST (WavFiles, RefuseWhatTheHostCannotUse)
{
    const auto notWav = scratchFile ("text.wav");
    ASSERT_TRUE (notWav.getParentDirectory().createDirectory());
    ASSERT_TRUE (notWav.replaceWithText ("this is not audio\n"));

    const auto surround = scratchFile ("six.wav");
    // Six channels of silence: the file is valid, so only the channel count can make the read
    // fail.
    writeWav (surround.getFullPathName(), juce::AudioBuffer<float> (6, 100), 48000.0, 24);

    struct Case
    {
        juce::String path;
        const char* messagePart;
    };
    const Case cases[] = {
        { scratchFile ("absent.wav").getFullPathName(), "no such WAV file" },
        { notWav.getFullPathName(), "not a readable WAV file" },
        { surround.getFullPathName(), "6 channels" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        // Only a HostError counts as a refusal; a read that returns is reported as a failure, and
        // the message must name the reason.
        try
        {
            readWav (c.path);
            ADD_FAILURE() << "read";
        }
        catch (const HostError& e)
        {
            EXPECT_TRUE (juce::String (e.what()).contains (c.messagePart)) << e.what();
        }
    }
}

TEST (PluginLoading, ExplainsWhyABundleCannotBeLoaded)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto emptyBundle = home.getChildFile ("empty.vst3");
    // A folder with the bundle's suffix but nothing inside, unlike plainFolder, which lacks the
    // suffix.
    ASSERT_TRUE (emptyBundle.createDirectory());
    const auto plainFolder = home.getChildFile ("plain-folder");
    ASSERT_TRUE (plainFolder.createDirectory());

    struct Case
    {
        juce::String path;
        const char* messagePart;
    };
    const Case cases[] = {
        { home.getChildFile ("missing.vst3").getFullPathName(), "no such bundle" },
        { plainFolder.getFullPathName(), "not a VST3 bundle" },
        { emptyBundle.getFullPathName(), "no loadable VST3 plug-in" },
        { "", "no bundle given" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        try
        {
            loadVst3 (c.path, 48000.0, 512);
            ADD_FAILURE() << "loaded";
        }
        catch (const HostError& e)
        {
            EXPECT_TRUE (juce::String (e.what()).contains (c.messagePart)) << e.what();
        }
    }
}
