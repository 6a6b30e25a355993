// The built VST3 bundle, loaded through the framework's VST3 hosting exactly
// as a host loads it: what the host learns about the plug-in, the layouts it
// may use, processing, and parameters set and read back as text.
#include "DemoSignal.h"
#include "HostedParameters.h"
#include "PluginHost.h"
#include "PluginPresets.h"
#include "StateFiles.h"
#include "tests/common/Vst3Trailers.h"
#include "tests/unit/MessageLoop.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <map>
#include <vector>

using namespace tramlo::host;

namespace
{
// Loads the built VST3 bundle through JUCE's plug-in hosting and checks, with GoogleTest, what a
// host sees of it: its description, its parameter list, the bus layouts it accepts, processing
// across block sizes and rates, parameter values typed as text, and state saved by one instance
// and restored into another. Each fixture test gets a freshly loaded instance. The helpers feed
// audio through processBlock in blocks of cycling sizes, wait until the plug-in's message-thread
// bookkeeping settles (caughtUp), and take a hosted state apart: binary XML whose IComponent child
// holds base64 component bytes, which begin with the plug-in's own binary-XML state. State tests
// usually follow one pattern: set values, run a block, wait, save, restore into a second instance,
// then compare both the plug-in's XML and the values the host sees.
constexpr double rate = 48000.0;
// The scratch buffer in processWithBlockSizes holds this many samples, so every block size passed
// to it must be at most 1024.
constexpr int maxBlock = 1024;

// Fixture that loads a new instance at 48 kHz with a maximum block of maxBlock before each test
// and destroys it afterwards.
class HostedTramlo : public ::testing::Test
{
protected:
    // A fatal assertion in SetUp stops GoogleTest from running the test body, so no test ever
    // dereferences a null instance.
    void SetUp() override
    {
        loaded = loadVst3 (TRAMLO_VST3_BUNDLE, rate, maxBlock);
        ASSERT_NE (loaded.instance, nullptr);
    }

    // The instance is destroyed first, and the messages posted so far are then delivered,
    // including any posted during its destruction, so nothing queued by one test is handled during
    // the next.
    void TearDown() override
    {
        loaded.instance.reset();
        testing_support::pumpPostedMessages();
    }

    juce::AudioPluginInstance& plugin() { return *loaded.instance; }

    // Returns the parameter's current value as display text of at most 256 characters. For an
    // unknown id it returns a marker string instead of dereferencing null, so a comparison fails
    // readably or, as in the refused cases, compares two equal markers.
    juce::String textOf (const juce::String& id)
    {
        auto* p = findParameter (plugin(), id);
        return p != nullptr ? p->getText (p->getValue(), 256) : juce::String ("<no parameter " + id + ">");
    }

    // Holds the owned instance together with the description the host read when loading it.
    LoadedPlugin loaded;
};

// Processes the source through a prepared plug-in in blocks whose sizes cycle
// through the given list, the way hosts vary them (zero-sample calls included).
juce::AudioBuffer<float> processWithBlockSizes (juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& source,
                                                const std::vector<int>& sizes)
{
    // processBlock uses one buffer for input and output, so the scratch buffer is as wide as the
    // larger side. For example, mono in and stereo out gives a width of 2.
    const int inputs = plugin.getTotalNumInputChannels();
    const int outputs = plugin.getTotalNumOutputChannels();
    const int width = juce::jmax (inputs, outputs);
    juce::AudioBuffer<float> out (outputs, source.getNumSamples());
    // Allocated once, so the per-call views below allocate nothing.
    juce::AudioBuffer<float> block (width, maxBlock);
    juce::MidiBuffer midi;

    int start = 0;
    // call picks the block sizes cyclically, and n is clamped to the samples left. With 4800
    // samples and sizes {512}, nine calls of 512 cover 4608 samples and a tenth call of 192 covers
    // the rest. A 0 entry makes an empty call, and the next entry moves on.
    for (size_t call = 0; start < source.getNumSamples(); ++call)
    {
        const int n = juce::jmin (sizes[call % sizes.size()], source.getNumSamples() - start);
        // Wraps the scratch channel pointers with exactly n samples, so the plug-in sees a block
        // of the chosen size.
        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), width, n);
        // Clearing gives output-only channels silence instead of the previous block's samples.
        view.clear();
        // Input channels beyond the source's channel count repeat it modulo. A mono source
        // therefore feeds both inputs of a stereo layout, and a stereo source feeds a mono input
        // only its left channel.
        for (int ch = 0; ch < inputs; ++ch)
            view.copyFrom (ch, 0, source, ch % source.getNumChannels(), start, n);
        // The MIDI buffer stays empty throughout.
        plugin.processBlock (view, midi);
        for (int ch = 0; ch < outputs; ++ch)
            out.copyFrom (ch, start, view, ch, 0, n);
        start += n;
    }
    return out;
}

// Copies the mono demo phrase into every channel, each one starting ch * 4800 samples later (0.1 s
// at 48 kHz). The phrase must therefore be at least (channels - 1) * 4800 + seconds * sampleRate
// samples long.
juce::AudioBuffer<float> demoPhrase (double sampleRate, int channels, double seconds)
{
    const auto mono = makeDemoPhrase (sampleRate);
    juce::AudioBuffer<float> result (channels, (int) (seconds * sampleRate));
    for (int ch = 0; ch < channels; ++ch)
        result.copyFrom (ch, 0, mono, 0, ch * 4800, result.getNumSamples()); // the channels differ
    return result;
}

// Whatever the signal path does, a guitar DI at default settings must come out
// as real numbers within a sane range (+12 dBFS).
void expectFiniteAndBounded (const juce::AudioBuffer<float>& audio)
{
    // Checks two things: no NaN or infinity appears, and the peak stays at or below +12 dBFS.
    const auto levels = measure (audio);
    EXPECT_TRUE (levels.finite) << "NaN or infinity in the output";
    EXPECT_LE (levels.peakDb, 12.0);
}

// Lets the plug-in catch up with a block or a restore: it keeps its
// bookkeeping (the slots' dirty flags, what it tells the host) on its message
// thread, from a poll of its own, which the host cannot see. Its state and the
// host's values are read until they read the same after the messages posted
// meanwhile and a round of the timers; returns the state.
juce::MemoryBlock caughtUp (juce::AudioPluginInstance& plugin)
{
    // Snapshot of everything the plug-in may still update. The saved state has each parameter
    // value appended as six-decimal text plus ';', so a single comparison covers both the state
    // and the values the host sees.
    const auto look = [&plugin]
    {
        juce::MemoryBlock state;
        plugin.getStateInformation (state);
        for (auto* parameter : plugin.getParameters())
        {
            const auto value = juce::String (parameter->getValue(), 6) + ";";
            state.append (value.toRawUTF8(), value.getNumBytesAsUTF8());
        }
        return state;
    };
    // Rounds repeat until two consecutive snapshots match, with at least one round always run. If
    // they still differ after patientMs, the test is failed, without hanging.
    auto now = look();
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) testing_support::patientMs;
    for (;;)
    {
        const auto before = now;
        testing_support::pumpPostedMessages();
        testing_support::pumpTimerRound (50);
        now = look();
        if (now == before)
            break;
        if (juce::Time::getMillisecondCounter() >= end)
        {
            ADD_FAILURE() << "the plug-in's state kept changing";
            break;
        }
    }
    // Read again because the last snapshot has the parameter text appended and is not a real
    // state.
    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    return state;
}

// What a host saves of the instance once a block has carried the values set
// so far to the plug-in, as in any host.
juce::MemoryBlock stateAfterABlock (juce::AudioPluginInstance& plugin)
{
    // Prepares the plug-in with the layout it currently has, runs 0.1 s of stereo phrase in
    // 512-sample blocks and discards the output. It then releases the plug-in before waiting, so
    // the saved state is taken from an unprepared instance.
    prepare (plugin, rate, 512);
    processWithBlockSizes (plugin, demoPhrase (rate, 2, 0.1), { 512 });
    plugin.releaseResources();
    return caughtUp (plugin);
}
} // namespace

// Checks identity, MIDI support and latency as a host would read them.
TEST_F (HostedTramlo, IdentifiesItselfAsTheKestrixEffectWithoutMidiOrLatency)
{
    const auto& d = loaded.description;
    EXPECT_EQ (d.name, "tramlo");
    EXPECT_EQ (d.manufacturerName, "Kestrix");
    EXPECT_EQ (d.version, "1.0.0");
    EXPECT_EQ (d.pluginFormatName, "VST3");
    EXPECT_TRUE (d.category.contains ("Fx")) << d.category;
    EXPECT_FALSE (d.isInstrument);
    EXPECT_EQ (plugin().getName(), "tramlo");
    EXPECT_FALSE (plugin().acceptsMidi());
    EXPECT_FALSE (plugin().producesMidi());

    // Latency is read after prepare because a plug-in may set it only once it knows the rate and
    // block size.
    prepare (plugin(), rate, 512);
    EXPECT_EQ (plugin().getLatencySamples(), 0);
    plugin().releaseResources();
}

// Rows follow the host's parameter index order. Each row gives the string id, display name, group
// and default text.
TEST_F (HostedTramlo, ShowsTheHostItsParametersInOrderWithNamesGroupsAndDefaults)
{
    struct Expected
    {
        const char* id;
        const char* name;
        const char* group;
        const char* defaultText;
    };
    const Expected expected[] = {
        { "bypassOn", "Bypass", "General", "Off" },
        { "outputGain", "Output", "General", "0.00 dB" },
        { "clipMode", "Limiter Mode", "Advanced", "SAFE" },
        { "monoStereoMode", "Channel Mode", "Advanced", "Dual Mono" },
        { "push", "PUSH", "Advanced", "0%" },
        { "size", "SIZE", "Advanced", "0%" },
        { "cab1Index", "Cab 1", "Cabs", "1" },
        { "cab2Index", "Cab 2", "Cabs", "10" },
        { "cab1On", "Cab 1 Power", "Cabs", "On" },
        { "cab1PhaseFlip", "Cab 1 Polarity", "Cabs", "Normal" },
        { "cab1Vol", "Cab 1 Level", "Cabs", "0.00 dB" },
        { "cab1Delay", "Cab 1 Delay", "Cabs", "0.000 ms" },
        { "cab2On", "Cab 2 Power", "Cabs", "On" },
        { "cab2PhaseFlip", "Cab 2 Polarity", "Cabs", "Normal" },
        { "cab2Vol", "Cab 2 Level", "Cabs", "0.00 dB" },
        { "cab2Delay", "Cab 2 Delay", "Cabs", "0.000 ms" },
        { "cabBlend", "Cab Blend", "Cabs", "0%" },
        { "shortRoomMix", "Room", "Cabs", "0%" },
        { "unmudOn", "UNMUD Power", "EQ", "Off" },
        { "unmudThresh", "UNMUD Threshold", "EQ", "-6.00 dB" },
        { "cabEqHPF", "EQ HPF", "EQ", "80 Hz" },
        { "cabEqLPF", "EQ LPF", "EQ", "9000 Hz" },
        { "eq60", "EQ Band 1 60 Hz", "EQ", "0.00 dB" },
        { "eq125", "EQ Band 2 125 Hz", "EQ", "0.00 dB" },
        { "eq250", "EQ Band 3 250 Hz", "EQ", "0.00 dB" },
        { "eq500", "EQ Band 4 500 Hz", "EQ", "0.00 dB" },
        { "eq1k", "EQ Band 5 1000 Hz", "EQ", "0.00 dB" },
        { "eq2k", "EQ Band 6 2000 Hz", "EQ", "0.00 dB" },
        { "eq4k", "EQ Band 7 4000 Hz", "EQ", "0.00 dB" },
        { "eq8k", "EQ Band 8 8000 Hz", "EQ", "0.00 dB" },
        { "cabEqBypass", "EQ Bypass", "EQ", "On" },
    };
    // 31, taken from the table itself, so row i is checked against parameter index i.
    constexpr int pluginCount = (int) std::size (expected);

    const auto& parameters = plugin().getParameters();
    const auto described = describeParameters (plugin());
    // The VST3 wrapper adds its own bypass after the plug-in's parameters, so the host sees 32.
    ASSERT_EQ (parameters.size(), pluginCount + 1) << "the plug-in's 31 and the wrapper's bypass";
    ASSERT_EQ ((int) described.size(), parameters.size());

    for (int i = 0; i < pluginCount; ++i)
    {
        const auto& e = expected[i];
        SCOPED_TRACE (juce::String (i) + " " + e.id);
        auto* p = parameters[i];

        EXPECT_EQ (findParameter (plugin(), e.id), p) << "the host finds it by its string id";
        EXPECT_EQ (p->getName (256), e.name);
        EXPECT_EQ (p->getText (p->getDefaultValue(), 256), e.defaultText);
        // Both the default and the current value must show the default text, so a fresh instance
        // starts at its defaults.
        EXPECT_EQ (p->getText (p->getValue(), 256), e.defaultText) << "a fresh instance sits at its defaults";

        // describeParameters returns one entry per host parameter, in the same order, with the
        // string id and group path.
        EXPECT_EQ (described[(size_t) i].stringId, e.id) << "the id recovered from the saved state";
        EXPECT_EQ (described[(size_t) i].groupPath, e.group);
        EXPECT_FALSE (described[(size_t) i].isHostBypass);
    }

    // Index 31 is the wrapper's bypass. It shares the display name "Bypass" with the plug-in's own
    // bypassOn at index 0, and only isHostBypass tells the two apart.
    auto* wrapperBypass = parameters[pluginCount];
    EXPECT_EQ (plugin().getBypassParameter(), wrapperBypass);
    EXPECT_EQ (wrapperBypass->getName (256), "Bypass");
    EXPECT_TRUE (described.back().isHostBypass);
    // Excludes the host bypass from the count, which must give the 31 plug-in parameters.
    EXPECT_EQ (countPluginParameters (described), pluginCount);
}

// For each layout, both the capability query and the real setBusesLayout call must agree with the
// table. Only the accepted layouts are then processed.
TEST_F (HostedTramlo, AcceptsMonoStereoAndMonoToStereoButNotStereoToMono)
{
    struct Case
    {
        int inputs, outputs;
        bool supported;
    };
    const Case cases[] = { { 1, 1, true }, { 2, 2, true }, { 1, 2, true }, { 2, 1, false } };

    // A stereo phrase. With one input only its left channel reaches the plug-in (see
    // processWithBlockSizes).
    const auto phrase = demoPhrase (rate, 2, 0.5);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.inputs) + " -> " + juce::String (c.outputs));
        EXPECT_EQ (supportsMainLayout (plugin(), c.inputs, c.outputs), c.supported);

        // The request is built for the main buses only. A refused layout skips processing for that
        // case.
        const bool applied = plugin().setBusesLayout (mainBusLayout (plugin(), c.inputs, c.outputs));
        EXPECT_EQ (applied, c.supported);
        if (! applied)
            continue;

        // The committed layout is the one the plug-in then processes with.
        EXPECT_EQ (plugin().getMainBusNumInputChannels(), c.inputs);
        EXPECT_EQ (plugin().getMainBusNumOutputChannels(), c.outputs);
        // Prepared after the layout change, so the plug-in builds its processing for the committed
        // channel counts.
        prepare (plugin(), rate, maxBlock);
        const auto out = processWithBlockSizes (plugin(), phrase, { 512 });
        EXPECT_EQ (out.getNumChannels(), c.outputs);
        expectFiniteAndBounded (out);
        plugin().releaseResources();
    }
}

// applyLayoutFor chooses a layout from the source's channel count. Both a mono and a stereo source
// must end up with stereo output.
TEST_F (HostedTramlo, ProcessesBlocksOfChangingSizesInEveryLayout)
{
    struct Case
    {
        int fileChannels;
        int expectedOutputs;
    };
    const Case cases[] = { { 1, 2 }, { 2, 2 } };
    // Includes a 1-sample block, a 0-sample call, odd sizes and the full maxBlock. One cycle adds
    // up to 2943 samples, so the 3 s source (144000 samples) runs through the list about 49 times.
    const std::vector<int> sizes { 512, 1, 7, 0, 64, 333, 1024, 2, 1000 };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.fileChannels) + " channel source");
        const auto plan = applyLayoutFor (plugin(), c.fileChannels);
        EXPECT_EQ (plan.pluginOutputs, c.expectedOutputs);

        prepare (plugin(), rate, maxBlock);
        const auto out = processWithBlockSizes (plugin(), demoPhrase (rate, c.fileChannels, 3.0), sizes);
        ASSERT_EQ (out.getNumChannels(), c.expectedOutputs);
        expectFiniteAndBounded (out);
        plugin().releaseResources();
        // Delivers what the plug-in posted before the next case changes the layout again.
        testing_support::pumpPostedMessages();
    }
}

// Runs release, prepare and process again for each setup, including 1-sample blocks and a 96 kHz
// rate. The block size stays within maxBlock.
TEST_F (HostedTramlo, RunsAgainAfterReleaseAtOtherRatesAndBlockSizes)
{
    struct Setup
    {
        double sampleRate;
        int blockSize;
    };
    const Setup setups[] = { { 48000.0, 512 }, { 44100.0, 64 }, { 96000.0, 1024 }, { 48000.0, 1 } };

    applyLayoutFor (plugin(), 2);
    for (const auto& s : setups)
    {
        SCOPED_TRACE (juce::String (s.sampleRate) + " Hz, " + juce::String (s.blockSize));
        prepare (plugin(), s.sampleRate, s.blockSize);
        const auto out = processWithBlockSizes (plugin(), demoPhrase (s.sampleRate, 2, 1.0), { s.blockSize });
        expectFiniteAndBounded (out);
        plugin().releaseResources();
    }
}

// Rates of 1.4 MHz, 2147483647 Hz, 100 Hz and 195 Hz. The source stays at 48 kHz samples, and the
// output must equal the input bit for bit. Each rate is followed by a normal 48 kHz run that must
// differ from the input by more than 0.01 somewhere, which shows that processing has resumed.
TEST_F (HostedTramlo, PassesAudioThroughAtRatesOutsideItsRangeAndRunsAgainAfter)
{
    // A mono source plays mono in, stereo out: the input goes out on both
    // channels, as at the rates the plug-in runs at.
    for (const int channels : { 2, 1 })
    {
        // A stereo source uses a stereo layout and a mono source uses mono in, stereo out. In both
        // cases the output has two channels.
        applyLayoutFor (plugin(), channels);
        const auto source = demoPhrase (48000.0, channels, 0.5);
        for (const double outside : { 1.4e6, 2147483647.0, 100.0, 195.0 })
        {
            SCOPED_TRACE (juce::String (channels) + " channel source, " + juce::String (outside) + " Hz");
            prepare (plugin(), outside, 512);
            EXPECT_EQ (plugin().getTailLengthSeconds(), 0.0) << "the audio passes through: no tail";
            // Alternates 512- and 100-sample blocks, so the pass-through is checked across unequal
            // block boundaries.
            const auto out = processWithBlockSizes (plugin(), source, { 512, 100 });
            ASSERT_EQ (out.getNumChannels(), 2);
            // ch % channels maps both outputs to the single source channel when the source is
            // mono.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < source.getNumSamples(); ++i)
                    ASSERT_EQ (out.getSample (ch, i), source.getSample (ch % channels, i)) << "channel " << ch << ", sample " << i;
            plugin().releaseResources();

            prepare (plugin(), 48000.0, 512);
            const auto processed = processWithBlockSizes (plugin(), source, { 512 });
            expectFiniteAndBounded (processed);
            // Largest absolute sample difference over both channels. Any value above 0.01 counts
            // as processed.
            float difference = 0.0f;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < source.getNumSamples(); ++i)
                    difference = juce::jmax (difference, std::abs (processed.getSample (ch, i) - source.getSample (ch % channels, i)));
            EXPECT_GT (difference, 0.01f) << "processed again";
            plugin().releaseResources();
        }
    }
}

// Each typed text goes through the host path getValueForText, then setValue, then getText, and
// must show the expected display form. For example, "-6 dB" shows as "-6.00 dB", and "Off" is a
// valid value for both EQ filters.
TEST_F (HostedTramlo, ReadsBackTheTextsAHostTypesIn)
{
    struct Case
    {
        const char* id;
        const char* typed;
        const char* shown;
    };
    const Case cases[] = {
        { "cabEqHPF", "Off", "Off" },
        { "cabEqHPF", "250 Hz", "250 Hz" },
        { "outputGain", "-6 dB", "-6.00 dB" },
        { "cabEqLPF", "Off", "Off" },
        { "clipMode", "AGGRO", "AGGRO" },
        { "cab1PhaseFlip", "Flip", "Flip" },
        { "cab2Delay", "1.5 ms", "1.500 ms" },
        { "shortRoomMix", "40%", "40%" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " <- " + c.typed);
        auto* p = findParameter (plugin(), c.id);
        ASSERT_NE (p, nullptr);
        p->setValue (p->getValueForText (c.typed));
        EXPECT_EQ (p->getText (p->getValue(), 256), c.shown);
    }
}

// setParameterFromText returns the text the parameter then shows. Accepted forms include unit
// text, plain numbers, choice names in any case ("aggro" becomes "AGGRO"), a choice index ("0"
// becomes "OFF"), and kHz input ("1.2 kHz" becomes "1200 Hz").
TEST_F (HostedTramlo, SetsParametersFromTextsAndPlainNumbersAndRefusesTheRest)
{
    struct Accepted
    {
        const char* id;
        const char* value;
        const char* shown;
    };
    const Accepted accepted[] = {
        { "outputGain", "-6 dB", "-6.00 dB" },
        { "outputGain", "3.5", "3.50 dB" },
        { "clipMode", "SAFE", "SAFE" },
        { "clipMode", "aggro", "AGGRO" },
        { "clipMode", "0", "OFF" },          // a choice's index
        { "monoStereoMode", "Sum to Mono", "Sum to Mono" },
        { "unmudOn", "1", "On" },
        { "bypassOn", "Off", "Off" },
        { "cab2Index", "3", "3" },
        { "cabEqHPF", "250", "250 Hz" },
        { "cabEqHPF", "Off", "Off" },
        { "cabEqLPF", "1.2 kHz", "1200 Hz" },
        { "cabBlend", "25%", "25%" },
        { "eq2k", "-12", "-12.00 dB" },
    };
    for (const auto& a : accepted)
    {
        SCOPED_TRACE (juce::String (a.id) + " = " + a.value);
        EXPECT_EQ (setParameterFromText (plugin(), a.id, a.value), a.shown);
        // The host side must read the same text that the setter reported.
        EXPECT_EQ (textOf (a.id), a.shown);
    }

    struct Refused
    {
        const char* id;
        const char* value;
        const char* messagePart;
    };
    // Each refusal throws HostError, and its message must contain the given part. For -30 dB that
    // part is -24.00 dB, the value it would become; for an unknown choice it is the list of valid
    // choices.
    const Refused refused[] = {
        { "noSuchParameter", "1", "unknown parameter id 'noSuchParameter'" },
        { "outputGain", "-30 dB", "-24.00 dB" }, // out of range: says what it would be
        { "clipMode", "HARD", "OFF, SAFE, AGGRO" },
        { "cab1Index", "99", "cab1Index" },
        { "outputGain", "loud", "outputGain" },
    };
    for (const auto& r : refused)
    {
        SCOPED_TRACE (juce::String (r.id) + " = " + r.value);
        // Taken for each case, after the earlier cases have already changed values. For the
        // unknown id, both reads give the same marker text.
        const auto before = textOf (r.id);
        try
        {
            setParameterFromText (plugin(), r.id, r.value);
            ADD_FAILURE() << "accepted";
        }
        catch (const HostError& e)
        {
            EXPECT_TRUE (juce::String (e.what()).contains (r.messagePart)) << e.what();
        }
        EXPECT_EQ (textOf (r.id), before) << "a refused value leaves the parameter alone";
    }
}

// Every setting is chosen to differ from its default in the parameter table: 0 dB becomes -6 dB,
// SAFE becomes AGGRO, cab 10 becomes cab 3, 80 Hz becomes 250 Hz, 9000 Hz becomes Off, Off becomes
// On, 0 dB becomes 4.5 dB, and 0% becomes 30%. This lets the default check below catch a restore
// that did nothing.
TEST_F (HostedTramlo, ValuesSetByTheHostAreSavedByThePluginAndRestoredInANewInstance)
{
    struct Setting
    {
        const char* id;
        const char* value;
    };
    const Setting settings[] = {
        { "outputGain", "-6 dB" }, { "clipMode", "AGGRO" },  { "cab2Index", "3" },
        { "cabEqHPF", "250 Hz" },  { "cabEqLPF", "Off" },    { "unmudOn", "On" },
        { "eq500", "4.5 dB" },     { "shortRoomMix", "30%" },
    };

    applyLayoutFor (plugin(), 2);
    for (const auto& s : settings)
        setParameterFromText (plugin(), s.id, s.value);

    // A block runs before saving, so the saved state reflects the values the host set.
    const auto state = stateAfterABlock (plugin());
    ASSERT_GT (state.getSize(), 0u);

    // A second instance that has never been prepared or given a layout here. It is restored
    // directly from the bytes the first instance saved.
    auto fresh = loadVst3 (TRAMLO_VST3_BUNDLE, rate, 512);
    fresh.instance->setStateInformation (state.getData(), (int) state.getSize());
    caughtUp (*fresh.instance);

    for (const auto& s : settings)
    {
        SCOPED_TRACE (s.id);
        auto* original = findParameter (plugin(), s.id);
        auto* restored = findParameter (*fresh.instance, s.id);
        ASSERT_NE (restored, nullptr);
        EXPECT_EQ (restored->getText (restored->getValue(), 256), original->getText (original->getValue(), 256));
        // Compares normalised values, so a restore that silently fell back to the default fails
        // even if the text matched by chance.
        EXPECT_NE (restored->getValue(), restored->getDefaultValue()) << "still at the default";
    }
}

// Not a fixture test. A symbolic link to the bundle is created in the home directory, replacing
// any existing link. Both a path through the bundle's parent, such as /x/p.vst3/../p.vst3, and the
// link must load the plug-in and report the bundle's real full path.
TEST (HostedTramloPaths, LoadsFromRoundaboutAndLinkedPaths)
{
    const juce::File bundle (TRAMLO_VST3_BUNDLE);
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto link = home.getChildFile ("linked.vst3");
    ASSERT_TRUE (bundle.createSymbolicLink (link, true));

    const juce::String paths[] = {
        bundle.getFullPathName() + "/../" + bundle.getFileName(),
        link.getFullPathName(),
    };
    for (const auto& path : paths)
    {
        SCOPED_TRACE (path);
        const auto loaded = loadVst3 (path, 48000.0, 512);
        EXPECT_EQ (loaded.description.name, "tramlo");
        EXPECT_EQ (loaded.description.fileOrIdentifier, bundle.getFullPathName()) << "the real path";
    }
}

namespace
{
// The plug-in's own state inside a hosted VST3 state: the component state
// starts with it; the wrapper may append its own private data after it.
juce::MemoryBlock componentStateOf (const juce::MemoryBlock& hostedState)
{
    // Returns an empty block if the hosted state is not binary XML, has no IComponent child, or
    // holds text that is not base64.
    juce::MemoryBlock component;
    if (auto head = juce::AudioProcessor::getXmlFromBinary (hostedState.getData(), (int) hostedState.getSize()))
        if (auto* element = head->getChildByName ("IComponent"))
            component.fromBase64Encoding (element->getAllSubText());
    return component;
}

std::unique_ptr<juce::XmlElement> pluginStateOf (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock hosted;
    instance.getStateInformation (hosted);
    const auto component = componentStateOf (hosted);
    return juce::AudioProcessor::getXmlFromBinary (component.getData(), (int) component.getSize());
}

// A hosted state whose component state is the given plug-in state.
juce::MemoryBlock hostedStateWith (const juce::MemoryBlock& pluginState) { return tramlo::host::hostedStateFor (pluginState); }

// The parameter values inside one of the plug-in state's slot snapshots.
std::map<juce::String, juce::String> slotValues (const juce::XmlElement& pluginState, const char* slot)
{
    // Decodes the slot's base64 text into a binary-XML snapshot and maps each PARAM id to its
    // value string. Any failed step leaves the map empty, and a repeated id keeps the last value.
    std::map<juce::String, juce::String> values;
    juce::MemoryBlock snapshot;
    if (auto* element = pluginState.getChildByName (slot); element != nullptr && snapshot.fromBase64Encoding (element->getAllSubText()))
        if (auto tree = juce::AudioProcessor::getXmlFromBinary (snapshot.getData(), (int) snapshot.getSize()))
            for (auto* param : tree->getChildWithTagNameIterator ("PARAM"))
                values[param->getStringAttribute ("id")] = param->getStringAttribute ("value");
    return values;
}

// Keys join name and index because names repeat (the two "Bypass" parameters). Values are
// formatted to six decimals, so the comparisons ignore differences smaller than that.
std::map<juce::String, juce::String> hostValues (juce::AudioPluginInstance& instance)
{
    std::map<juce::String, juce::String> values;
    for (auto* parameter : instance.getParameters())
        values[parameter->getName (64) + "#" + juce::String (parameter->getParameterIndex())] = juce::String (parameter->getValue(), 6);
    return values;
}
} // namespace

// Only the state carries the A/B slots, so the host can reach them only by editing it. The test
// sets PUSH to 30% in slot A, then makes B active with PUSH 70 and EQ 500 at 4, plus a preset name
// and a baseline. It then checks that a save and restore into another instance keeps both slots,
// the UI bookkeeping and every host value. Finally it checks that random garbage changes nothing.
TEST_F (HostedTramlo, BothStatesAndTheirBookkeepingTravelThroughTheHost)
{
    setParameterFromText (plugin(), "push", "30%");
    prepare (plugin(), rate, 512);
    processWithBlockSizes (plugin(), demoPhrase (rate, 2, 0.05), { 512 });
    caughtUp (plugin());

    // Give the saved state a B slot of its own, active and dirty, with a
    // preset name: the host can only reach A/B through the state.
    auto crafted = pluginStateOf (plugin());
    ASSERT_NE (crafted, nullptr);
    ASSERT_EQ (crafted->getTagName(), "tramloState");
    juce::MemoryBlock snapshot;
    // The slot element's text is the base64 of a binary-XML snapshot with one PARAM child per
    // parameter.
    ASSERT_TRUE (snapshot.fromBase64Encoding (crafted->getChildByName ("STATE_A")->getAllSubText()));
    auto tree = juce::AudioProcessor::getXmlFromBinary (snapshot.getData(), (int) snapshot.getSize());
    ASSERT_NE (tree, nullptr);
    for (auto* param : tree->getChildWithTagNameIterator ("PARAM"))
    {
        if (param->getStringAttribute ("id") == "push")
            param->setAttribute ("value", "70");
        if (param->getStringAttribute ("id") == "eq500")
            param->setAttribute ("value", "4");
    }
    juce::AudioProcessor::copyXmlToBinary (*tree, snapshot);
    // The edited copy of A replaces the text held by B's first child, so B differs from A only in
    // PUSH and EQ 500.
    crafted->getChildByName ("STATE_B")->getFirstChildElement()->setText (snapshot.toBase64Encoding());
    // "0" makes B the active slot, which is why PUSH must read 70% after the restore.
    crafted->setAttribute ("isStateA", "0");
    auto* ui = crafted->getChildByName ("UI");
    ui->setAttribute ("presetBPath", "Factory/Stadium Sized");
    ui->setAttribute ("presetB", "Factory/Stadium Sized");
    juce::StringArray baseline;
    // A baseline of 30 comma-separated values stored for slot B.
    for (int i = 0; i < 30; ++i)
        baseline.add ("0.250000000");
    ui->setAttribute ("baselineB01", baseline.joinIntoString (","));
    ui->setAttribute ("hasBaselineB", "1");

    juce::MemoryBlock craftedBlob;
    juce::AudioProcessor::copyXmlToBinary (*crafted, craftedBlob);
    // The crafted plug-in state is wrapped back into a hosted state before the host hands it over.
    plugin().setStateInformation (hostedStateWith (craftedBlob).getData(), (int) hostedStateWith (craftedBlob).getSize());
    caughtUp (plugin());
    EXPECT_EQ (textOf ("push"), "70%");

    juce::MemoryBlock saved;
    plugin().getStateInformation (saved);
    auto second = loadVst3 (TRAMLO_VST3_BUNDLE, rate, 512);
    second.instance->setStateInformation (saved.getData(), (int) saved.getSize());
    caughtUp (*second.instance);

    const auto first = pluginStateOf (plugin());
    const auto restored = pluginStateOf (*second.instance);
    ASSERT_NE (first, nullptr);
    ASSERT_NE (restored, nullptr);
    EXPECT_EQ (restored->getStringAttribute ("isStateA"), "0");
    EXPECT_TRUE (restored->getChildByName ("UI")->isEquivalentTo (first->getChildByName ("UI"), false));
    EXPECT_EQ (restored->getChildByName ("UI")->getStringAttribute ("presetB"), "Factory/Stadium Sized");
    // After the restore and save, the restored UI must have dirtyB set to "1".
    EXPECT_EQ (restored->getChildByName ("UI")->getStringAttribute ("dirtyB"), "1");
    EXPECT_EQ (slotValues (*restored, "STATE_A"), slotValues (*first, "STATE_A"));
    EXPECT_EQ (slotValues (*restored, "STATE_B"), slotValues (*first, "STATE_B"));
    // Slot A still holds the 30% set through the host, while the active B shows 70%.
    EXPECT_NEAR (slotValues (*restored, "STATE_A")["push"].getDoubleValue(), 30.0, 0.01);
    EXPECT_EQ (hostValues (*second.instance), hostValues (plugin()));

    // Garbage leaves the instance as it was.
    const auto before = restored->toString();
    const auto valuesBefore = hostValues (*second.instance);
    // Fixed seed, so the garbage is the same on every run. nextInt ({ 1, 400 }) gives sizes from 1
    // to 399 bytes.
    juce::Random random (11);
    for (int i = 0; i < 20; ++i)
    {
        juce::MemoryBlock garbage ((size_t) random.nextInt ({ 1, 400 }));
        random.fillBitsRandomly (garbage.getData(), garbage.getSize());
        if (i % 2 == 0)
            std::memcpy (garbage.getData(), "VC2!", 4);
        const auto hosted = hostedStateWith (garbage);
        second.instance->setStateInformation (hosted.getData(), (int) hosted.getSize());
    }
    // One wait after all twenty restores. Both the plug-in's XML and the host values must still
    // match the earlier snapshots.
    caughtUp (*second.instance);
    EXPECT_EQ (pluginStateOf (*second.instance)->toString(), before);
    EXPECT_EQ (hostValues (*second.instance), valuesBefore);
}

// Writes the bytes a host saves to a file, then checks the tool's own reading of that file against
// the hosting layer and a restore into a fresh instance.
TEST_F (HostedTramlo, AStateFileAsTheHostWritesItRestoresThroughTheToolsOwnReading)
{
    setParameterFromText (plugin(), "outputGain", "-9 dB");
    setParameterFromText (plugin(), "cab2Index", "7");
    const auto hosted = stateAfterABlock (plugin());
    const auto file = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("session.state");
    ASSERT_TRUE (file.replaceWithData (hosted.getData(), hosted.getSize()));

    // The component state as the framework's hosting finds it, and the
    // plug-in's own state in front of the VST3 layer's data.
    const auto read = readStateFile (file);
    // readStateFile must find the same component bytes as componentStateOf. Its pluginState must
    // be longer than 8 bytes and shorter than the component, because the VST3 layer's trailer
    // follows it.
    EXPECT_EQ (read.component, componentStateOf (hosted));
    ASSERT_GT (read.pluginState.getSize(), 8u);
    EXPECT_LT (read.pluginState.getSize(), read.component.getSize()) << "the VST3 layer's data is not the plug-in's";
    EXPECT_EQ (std::memcmp (read.pluginState.getData(), "VC2!", 4), 0);
    // An empty string means the plug-in state is not refused.
    EXPECT_EQ (pluginStateRefusal (read.pluginState), juce::String());

    auto fresh = loadVst3 (TRAMLO_VST3_BUNDLE, rate, 512);
    // Restores from the file through the tool's own path rather than through setStateInformation.
    restoreState (*fresh.instance, file);
    caughtUp (*fresh.instance);
    EXPECT_EQ (hostValues (*fresh.instance), hostValues (plugin()));
    auto* gain = findParameter (*fresh.instance, "outputGain");
    ASSERT_NE (gain, nullptr);
    EXPECT_EQ (gain->getText (gain->getValue(), 64), "-9.00 dB");
}

namespace
{
// The plug-in state with a USER_CABS element naming one IR for cab 1 added to
// its active snapshot.
juce::MemoryBlock withUserIrOnCab1 (const juce::XmlElement& pluginState, const juce::File& ir)
{
    // Works on a copy, so the caller's XML is unchanged. Any earlier USER_CABS is replaced by cab
    // 1 selected with the IR path and cab 2 unselected. cabUserBaseline is removed, the snapshot
    // is re-encoded into STATE_A, and A is made active. An empty block means STATE_A was missing
    // or could not be decoded, which the test asserts against.
    auto state = std::make_unique<juce::XmlElement> (pluginState);
    auto* slot = state->getChildByName ("STATE_A");
    juce::MemoryBlock snapshot;
    if (slot == nullptr || ! snapshot.fromBase64Encoding (slot->getAllSubText()))
        return {};
    auto tree = juce::AudioProcessor::getXmlFromBinary (snapshot.getData(), (int) snapshot.getSize());
    if (tree == nullptr)
        return {};
    if (auto* old = tree->getChildByName ("USER_CABS"))
        tree->removeChildElement (old, true);
    auto* userCabs = tree->createNewChildElement ("USER_CABS");
    auto* cab1 = userCabs->createNewChildElement ("CAB");
    cab1->setAttribute ("slot", 1);
    cab1->setAttribute ("selected", 1);
    cab1->createNewChildElement ("IR")->setAttribute ("path", ir.getFullPathName());
    auto* cab2 = userCabs->createNewChildElement ("CAB");
    cab2->setAttribute ("slot", 2);
    cab2->setAttribute ("selected", 0);
    tree->removeAttribute ("cabUserBaseline");

    juce::AudioProcessor::copyXmlToBinary (*tree, snapshot);
    slot->getFirstChildElement()->setText (snapshot.toBase64Encoding());
    state->setAttribute ("isStateA", "1");
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (*state, blob);
    return blob;
}

// A bright user IR: a decaying click with alternating sign.
juce::File writeUserIr()
{
    // 2400 samples at 48 kHz (50 ms). The amplitude falls as exp(-i/300), so it is about 0.37 of
    // its start at i = 300. The sign flips on every sample, which puts the energy near Nyquist.
    const auto file = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("irs/bright.wav");
    file.getParentDirectory().createDirectory();
    juce::AudioBuffer<float> ir (1, 2400);
    for (int i = 0; i < ir.getNumSamples(); ++i)
        ir.setSample (0, i, (float) std::exp (-i / 300.0) * (i % 2 == 0 ? 0.8f : -0.6f));
    juce::WavAudioFormat wav;
    // Deleted first, because a JUCE FileOutputStream on an existing file writes after its old
    // contents.
    file.deleteFile();
    // A mono 24-bit WAV at 48 kHz. The writer takes ownership of the stream, and destroying it
    // when the function returns completes the file before the caller uses it.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 48000.0, 1, 24, {}, 0));
    if (writer != nullptr)
        writer->writeFromAudioSampleBuffer (ir, 0, ir.getNumSamples());
    return file;
}

// Declared here so that restoreAndRender can use it before its definition below.
double rmsDifferenceDb (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b);

// Restores a hosted state, lets the user IRs load, then renders from a fresh
// prepare (which builds the engines with what was loaded). The IRs load on a
// thread of the plug-in's own and are installed from its message thread: the
// render is made again, from a fresh prepare, until it no longer sounds as
// the factory cabinet (the same input through the instance before any user IR).
juce::AudioBuffer<float> restoreAndRender (juce::AudioPluginInstance& instance, const juce::MemoryBlock& hostedState,
                                           const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& factory)
{
    // Releasing first means the restore reaches an unprepared instance, as after a session load.
    instance.releaseResources();
    instance.setStateInformation (hostedState.getData(), (int) hostedState.getSize());
    caughtUp (instance);
    juce::AudioBuffer<float> out;
    // The user IR loads off the message thread and is installed later, so each round releases,
    // prepares and renders again. Rounds continue while the render still equals the factory sound
    // (within -100 dB) and patientMs has not passed. On timeout the last render is returned, and
    // the caller's assertions report it.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) testing_support::patientMs;
    do
    {
        testing_support::pumpPostedMessages();
        instance.releaseResources();
        prepare (instance, rate, 512);
        out = processWithBlockSizes (instance, input, { 512 });
    } while (rmsDifferenceDb (factory, out) < -100.0 && juce::Time::getMillisecondCounter() < end);
    return out;
}

// Energy of a - b relative to the energy of a, in dB, over the channels and samples both buffers
// share. Identical buffers with a reference energy of 1 give 10 * log10(1e-30 / 1) = -300 dB,
// while a silent b gives 0 dB. The 1e-30 terms keep the logarithm finite when both sums are zero.
double rmsDifferenceDb (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    double sum = 0.0, reference = 0.0;
    for (int ch = 0; ch < juce::jmin (a.getNumChannels(), b.getNumChannels()); ++ch)
        for (int i = 0; i < juce::jmin (a.getNumSamples(), b.getNumSamples()); ++i)
        {
            const double d = (double) a.getSample (ch, i) - b.getSample (ch, i);
            sum += d * d;
            reference += (double) a.getSample (ch, i) * a.getSample (ch, i);
        }
    return 10.0 * std::log10 ((sum + 1.0e-30) / (reference + 1.0e-30));
}
} // namespace

// The factory render is made with the default cabinets before any user IR. The edited state must
// change the sound by more than -20 dB. The state saved afterwards must then make both a new
// instance and the same instance render within -100 dB of that first render.
TEST_F (HostedTramlo, AUserIrSavedInTheStatePlaysTheSameInAnotherInstance)
{
    applyLayoutFor (plugin(), 2);
    prepare (plugin(), rate, 512);
    const auto input = demoPhrase (rate, 2, 0.5);
    const auto factory = processWithBlockSizes (plugin(), input, { 512 });
    caughtUp (plugin());

    const auto original = pluginStateOf (plugin());
    ASSERT_NE (original, nullptr);
    const auto withIr = withUserIrOnCab1 (*original, writeUserIr());
    ASSERT_FALSE (withIr.isEmpty());

    const auto first = restoreAndRender (plugin(), hostedStateWith (withIr), input, factory);
    EXPECT_GT (rmsDifferenceDb (factory, first), -20.0) << "the user IR changes the sound";

    juce::MemoryBlock saved;
    plugin().getStateInformation (saved);

    // Gets the same stereo layout as the first instance, so the renders compare channel for
    // channel.
    auto second = loadVst3 (TRAMLO_VST3_BUNDLE, rate, maxBlock);
    applyLayoutFor (*second.instance, 2);
    const auto restored = restoreAndRender (*second.instance, saved, input, factory);
    EXPECT_LT (rmsDifferenceDb (first, restored), -100.0) << "the second instance plays the same user IR";
    EXPECT_EQ (hostValues (*second.instance), hostValues (plugin()));
    EXPECT_EQ (pluginStateOf (*second.instance)->toString(), pluginStateOf (plugin())->toString());
    const auto again = restoreAndRender (plugin(), saved, input, factory);
    EXPECT_LT (rmsDifferenceDb (first, again), -100.0) << "the first instance again";
}

namespace
{
// Byte-exact conversions, so the trailers can be compared and cut with std::string operations.
std::string bytesOf (const juce::MemoryBlock& block) { return { static_cast<const char*> (block.getData()), block.getSize() }; }

juce::MemoryBlock blockOf (const std::string& bytes) { return { bytes.data(), bytes.size() }; }

// The framework's trailer after the plug-in's bytes: 8 zero bytes, the
// 29-byte bypass tree, its size, the mark.
const std::size_t trailerSize = vst3trailers::withTrailer ("", vst3trailers::bypassTree (false)).size();

// The host bypass as the host sees it after a restore.
float hostBypassOf (juce::AudioPluginInstance& instance)
{
    // Returns -1 when there is no bypass parameter, a value that no normalised parameter value (0
    // to 1) takes.
    auto* bypass = instance.getBypassParameter();
    return bypass != nullptr ? bypass->getValue() : -1.0f;
}
} // namespace

// A component state as the framework's VST3 layer writes it carries the
// host bypass after the plug-in's bytes; another instance restores both.
TEST_F (HostedTramlo, AStateTheLayerWroteRestoresTheHostBypass)
{
    // Runs for both bypass values, so a restore that keeps the reader's starting value, or that
    // always sets one value, fails one of the two cases.
    for (const bool bypassed : { true, false })
    {
        SCOPED_TRACE (bypassed ? "written bypassed" : "written not bypassed");
        // Each case uses its own writer instance, with a PUSH value that shows which case was
        // restored.
        auto writer = loadVst3 (TRAMLO_VST3_BUNDLE, rate, 512);
        setParameterFromText (*writer.instance, "push", bypassed ? "40%" : "60%");
        writer.instance->getBypassParameter()->setValueNotifyingHost (bypassed ? 1.0f : 0.0f);
        const auto saved = stateAfterABlock (*writer.instance);
        const auto component = bytesOf (componentStateOf (saved));
        ASSERT_GT (component.size(), trailerSize);
        // The last trailerSize bytes of the component must be exactly the trailer for the bypass
        // value that was written.
        EXPECT_EQ (component.substr (component.size() - trailerSize), vst3trailers::withTrailer ("", vst3trailers::bypassTree (bypassed)))
            << "the layer's trailer, as the framework writes it";

        // The reader starts from the other bypass value.
        auto reader = loadVst3 (TRAMLO_VST3_BUNDLE, rate, 512);
        // The reader starts at the opposite bypass and runs a block before the restore, so only
        // the restore can bring it to the written value.
        reader.instance->getBypassParameter()->setValueNotifyingHost (bypassed ? 0.0f : 1.0f);
        stateAfterABlock (*reader.instance);
        reader.instance->setStateInformation (saved.getData(), (int) saved.getSize());
        caughtUp (*reader.instance);
        EXPECT_EQ (hostBypassOf (*reader.instance), bypassed ? 1.0f : 0.0f);
        auto* push = findParameter (*reader.instance, "push");
        EXPECT_EQ (push->getText (push->getValue(), 64), bypassed ? "40%" : "60%");
        EXPECT_EQ (hostValues (*reader.instance), hostValues (*writer.instance));
    }
}

// Component states whose trailer a host or a damaged session hands back: a
// size that does not fit the state hands the plug-in nothing; a private-data
// tree the framework could not have written, or its tree where the framework
// does not put it (a size a byte off, no zero bytes in front), leaves the host
// bypass alone and the plug-in gets its own bytes in front of it.
TEST_F (HostedTramlo, AHostileTrailerIsRefusedAndLeavesTheStateAlone)
{
    // What the hostile states carry in front of their trailer: a valid state
    // of another instance (PUSH 70 %, host bypass off).
    setParameterFromText (plugin(), "push", "70%");
    // Another instance's valid state: the component bytes saved after PUSH is set to 70%.
    const auto otherComponent = bytesOf (componentStateOf (stateAfterABlock (plugin())));
    // Dropping the trailer leaves the plug-in's own bytes, which every hostile state carries in
    // front of its trailer.
    const auto otherPluginState = otherComponent.substr (0, otherComponent.size() - trailerSize);

    // Each hostile state has a name, the component bytes, and a flag for whether the plug-in
    // should get nothing (damaged) or its own bytes.
    for (const auto& hostile : vst3trailers::hostileStates (otherPluginState))
    {
        SCOPED_TRACE (hostile.name);
        // Each case on an instance at PUSH 30 %, host bypass on.
        auto target = loadVst3 (TRAMLO_VST3_BUNDLE, rate, 512);
        auto& instance = *target.instance;
        setParameterFromText (instance, "push", "30%");
        instance.getBypassParameter()->setValueNotifyingHost (1.0f);
        stateAfterABlock (instance);
        const auto stateBefore = pluginStateOf (instance)->toString();
        const auto valuesBefore = hostValues (instance);
        ASSERT_EQ (hostBypassOf (instance), 1.0f);

        // The hostile bytes are wrapped as the component state, just as a host would hand them
        // over.
        const auto hosted = hostedStateWith (blockOf (hostile.bytes));
        instance.setStateInformation (hosted.getData(), (int) hosted.getSize());
        caughtUp (instance);

        EXPECT_EQ (hostBypassOf (instance), 1.0f) << "the host bypass is left alone";
        auto* push = findParameter (instance, "push");
        // A damaged state must leave both the plug-in's XML and every host value as they were.
        // Otherwise the 70% from the bytes in front of the trailer must be read, while the host
        // bypass stays on in both cases.
        if (hostile.damaged)
        {
            EXPECT_EQ (pluginStateOf (instance)->toString(), stateBefore);
            EXPECT_EQ (hostValues (instance), valuesBefore);
        }
        else
        {
            EXPECT_EQ (push->getText (push->getValue(), 64), "70%") << "the plug-in's own bytes in front of the trailer are read";
        }
    }
}
