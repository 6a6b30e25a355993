/*
 * Tests the plug-in processor as a host drives it: bus layouts, host-facing identity, tail length,
 * prepare and release, and thread counts across instances. It also covers how the processor
 * behaves at sample rates inside and outside its range. The helpers build one-bus layouts and set
 * parameters in plain units through the host-notifying path. processNoise feeds blocks through
 * processBlock, each call inside an allocation trap, so any allocation on the audio path is
 * counted. passedThrough compares output with input bit for bit. A prepare at a refused rate must
 * leave the processor unprepared and passing audio through until a later prepare at a supported
 * rate.
 */
#include "engine/PluginProcessor.h"

#include "AllocationTrap.h"
#include "MessageLoop.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
using Set = juce::AudioChannelSet;

juce::AudioProcessor::BusesLayout layout (const Set& in, const Set& out)
{
    // One input bus and one output bus, which is the shape checkBusesLayoutSupported is asked
    // about.
    juce::AudioProcessor::BusesLayout l;
    l.inputBuses.add (in);
    l.outputBuses.add (out);
    return l;
}

void setParam (TramloAudioProcessor& p, const char* id, float plain)
{
    auto* param = p.apvts.getParameter (id);
    // A failed assertion here returns only from this helper, so the calling test goes on running.
    ASSERT_NE (param, nullptr);
    // setValueNotifyingHost takes a normalised value, so the plain value is converted through the
    // parameter's own range first.
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}
} // namespace

TEST (ProcessorLifecycle, AcceptsOnlyItsBusLayouts)
{
    TramloAudioProcessor p;
    struct Case { const char* what; Set in, out; bool supported; };
    // Mono or stereo in, with mono only to mono and any input to stereo. Stereo cannot fold to
    // mono, and missing, disabled or surround buses are refused.
    const Case cases[] = {
        { "mono to mono", Set::mono(), Set::mono(), true },
        { "stereo to stereo", Set::stereo(), Set::stereo(), true },
        { "mono to stereo", Set::mono(), Set::stereo(), true },
        { "stereo to mono", Set::stereo(), Set::mono(), false },
        { "no input to stereo", Set::disabled(), Set::stereo(), false },
        { "stereo to 5.1", Set::stereo(), Set::create5point1(), false },
        { "5.1 to 5.1", Set::create5point1(), Set::create5point1(), false },
        { "mono to nothing", Set::mono(), Set::disabled(), false },
        { "LCR to stereo", Set::createLCR(), Set::stereo(), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (p.checkBusesLayoutSupported (layout (c.in, c.out)), c.supported) << c.what;

    // The processor starts with stereo on both sides.
    EXPECT_EQ (p.getTotalNumInputChannels(), 2);
    EXPECT_EQ (p.getTotalNumOutputChannels(), 2);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
}

TEST (ProcessorLifecycle, HostFacingIdentity)
{
    TramloAudioProcessor p;
    EXPECT_EQ (p.getName(), "tramlo");
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "Default") << "hosts and the SDK validator refuse a program without a name";
    EXPECT_EQ (p.getLatencySamples(), 0);
    // Any change in the number of parameters fails here.
    EXPECT_EQ (p.getParameters().size(), 31);
    EXPECT_EQ (p.getBypassParameter(), nullptr) << "bypassOn is the plug-in's own switch, not the host's";
    // Both slots start on the factory default preset.
    EXPECT_EQ (p.getSlotPresetId (0), "Factory/Default");
    EXPECT_EQ (p.getSlotPresetId (1), "Factory/Default");
    EXPECT_EQ (p.apvts.state.getType().toString(), "tramloParams");
    EXPECT_EQ (p.apvtsPtr, &p.apvts);
}

TEST (ProcessorLifecycle, TailIsHalfASecondPlusOneForTheRoom)
{
    TramloAudioProcessor p;
    // The base tail is 0.5 s. Any non-zero shortRoomMix adds a whole second, so even 0.01 gives
    // 1.5 s, and 0 takes it away again.
    EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), 0.5);
    setParam (p, "shortRoomMix", 0.01f);
    EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), 1.5);
    setParam (p, "shortRoomMix", 0.0f);
    EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), 0.5);
}

TEST (ProcessorLifecycle, TimersRunFromConstruction)
{
    TramloAudioProcessor p;
    // Both timers are running before any prepare, while the prepared state and block size still
    // read as unprepared.
    EXPECT_TRUE (p.isPollerRunning());
    EXPECT_TRUE (p.isTimerRunning());
    EXPECT_FALSE (p.isPrepared());
    EXPECT_EQ (p.getPreparedBlockSize(), 0);
}

TEST (ProcessorLifecycle, UnpreparedProcessorLeavesAudioAlone)
{
    // Mono in, stereo out, the second channel comes in as memory the host
    // never wrote; it goes out as the input.
    for (const int inputs : { 2, 1 })
    {
        SCOPED_TRACE (inputs == 1 ? "mono in, stereo out" : "stereo");
        TramloAudioProcessor p;
        ASSERT_TRUE (p.setBusesLayout (layout (inputs == 1 ? Set::mono() : Set::stereo(), Set::stereo())));
        juce::AudioBuffer<float> buffer (2, 64);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 64; ++i)
                buffer.setSample (ch, i, ch >= inputs ? 4.5e37f : (float) (i + 1) * (ch == 0 ? 0.01f : -0.01f));
        juce::AudioBuffer<float> before (buffer);
        juce::MidiBuffer midi;
        p.processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 64; ++i)
                ASSERT_EQ (buffer.getSample (ch, i), before.getSample (ch < inputs ? ch : 0, i)) << ch << ", " << i;
    }
}

TEST (ProcessorLifecycle, PrepareAndReleaseAlternate)
{
    TramloAudioProcessor p;
    for (int round = 0; round < 3; ++round)
    {
        // A block size of 0 is reported as a prepared size of 1, and the next prepare takes 512 as
        // given.
        p.prepareToPlay (48000.0, 0);
        EXPECT_TRUE (p.isPrepared());
        EXPECT_EQ (p.getPreparedBlockSize(), 1);
        p.prepareToPlay (44100.0, 512);
        EXPECT_EQ (p.getPreparedBlockSize(), 512);
        p.releaseResources();
        // Three rounds show that release fully resets the prepared state each time.
        EXPECT_FALSE (p.isPrepared());
    }
}

namespace
{
int threadsInProcess()
{
    int count = 0;
    // On Linux, each thread of the process has one directory under /proc/self/task.
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*", juce::File::findDirectories))
    {
        juce::ignoreUnused (entry);
        ++count;
    }
    return count;
}

int threadsNamed (const juce::String& name)
{
    int count = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*", juce::File::findDirectories))
        if (entry.getFile().getChildFile ("comm").loadFileAsString().trim() == name)
            ++count;
    return count;
}
} // namespace

TEST (ProcessorLifecycle, HundredConstructDestroyCyclesWithMessagesInBetween)
{
    // Under AddressSanitizer this also proves that no timer, listener or
    // callback outlives its processor. The first instance starts the
    // process-wide threads (the framework's timer thread), so the count is
    // taken after one has come and gone.
    // (The timer thread starts from a message; a stopped thread leaves the
    // process a moment after it has been joined.)
    std::make_unique<TramloAudioProcessor>()->prepareToPlay (48000.0, 128);
    // Pending messages are run so the process-wide timer thread starts now, not inside the loop.
    testing_support::pumpPostedMessages();
    // The first instance's user-IR thread must have gone before the baseline is taken.
    ASSERT_TRUE (testing_support::waitUntil ([] { return threadsNamed ("tramlo user IRs") == 0; }));
    const int threadsBefore = threadsInProcess();

    for (int i = 0; i < 100; ++i)
    {
        auto p = std::make_unique<TramloAudioProcessor>();
        // Every tenth instance is prepared and has a parameter changed, and every 25th gets
        // messages pumped while alive. Instance 0 gets both, so timers and listeners fire with
        // live instances.
        if (i % 10 == 0)
        {
            p->prepareToPlay (48000.0, 128);
            setParam (*p, "cab1Vol", -3.0f);
        }
        if (i % 25 == 0)
            testing_support::pumpMessages (20);
        p.reset();
    }
    testing_support::pumpPostedMessages();
    // Threads leave a moment after being joined, so the count is waited for. The check after it
    // still fails if the wait times out.
    testing_support::waitUntil ([threadsBefore] { return threadsInProcess() == threadsBefore; });
    EXPECT_EQ (threadsInProcess(), threadsBefore) << "every instance's loader and worker threads have ended";
}

TEST (ProcessorLifecycle, AnInstanceStartsOneThreadWhateverItsEngines)
{
    // The first instance also starts the process-wide timer thread.
    TramloAudioProcessor first;
    first.prepareToPlay (48000.0, 256);
    // The sleep lets the first instance's threads start before the baseline count.
    juce::Thread::sleep (50);

    const int before = threadsInProcess();
    {
        TramloAudioProcessor second;
        second.prepareToPlay (48000.0, 256);  // four convolution engines and their standbys
        juce::Thread::sleep (50);
        EXPECT_EQ (threadsInProcess() - before, 1) << "only the user-IR pool's worker: engines are built on the message thread";
    }
    testing_support::waitUntil ([before] { return threadsInProcess() == before; });
    EXPECT_EQ (threadsInProcess(), before);
}

TEST (ProcessorLifecycle, APreparedInstanceSoundsTheSameWhateverItPlayedBefore)
{
    // Every prepare starts from the current settings: no stage ramps from
    // what it held before (or from silence when it is new).
    const auto renderFromPrepare = [] (TramloAudioProcessor& p)
    {
        p.releaseResources();
        p.setPlayConfigDetails (2, 2, 48000.0, 512);
        p.prepareToPlay (48000.0, 512);
        // Twelve blocks of 512 samples, each copied out at its offset after processing.
        juce::AudioBuffer<float> out (2, 512 * 12);
        juce::MidiBuffer midi;
        for (int start = 0; start < out.getNumSamples(); start += 512)
        {
            juce::AudioBuffer<float> block (2, 512);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    block.setSample (ch, i, ((start + i) / 100) % 2 == 0 ? 0.3f : -0.3f);
            p.processBlock (block, midi);
            for (int ch = 0; ch < 2; ++ch)
                out.copyFrom (ch, start, block, ch, 0, 512);
        }
        return out;
    };
    const auto maxDifference = [] (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        float worst = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < a.getNumSamples(); ++i)
                worst = juce::jmax (worst, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
        return worst;
    };

    TramloAudioProcessor used, fresh;
    setParam (used, "cab1Vol", -6.0f);
    setParam (fresh, "cab1Vol", -6.0f);
    const auto first = renderFromPrepare (used);
    const auto again = renderFromPrepare (used);
    const auto other = renderFromPrepare (fresh);
    // The output must be audible, or the equality checks below would pass on silence.
    EXPECT_GT (first.getMagnitude (0, 2048), 0.01f);
    // A second render from the same instance, after it has played, must match bit for bit. So must
    // a render from a new instance with the same setting.
    EXPECT_EQ (maxDifference (first, again), 0.0f);
    EXPECT_EQ (maxDifference (first, other), 0.0f);
}

namespace
{
// Blocks of noise through the processor, each call inside an allocation trap;
// returns the output and counts what the calls allocated and freed.
struct Processed
{
    juce::AudioBuffer<float> input, output;
    // passedThrough reads this to choose which input channel each output channel is compared with.
    int inputs = 2;
    int allocations = 0, frees = 0;
};

// With one input channel, the second channel of the buffer comes in as
// memory a host never wrote: huge, NaN, infinite and denormal values.
Processed processNoise (TramloAudioProcessor& p, int blocks, int block, int inputs = 2)
{
    Processed result;
    result.inputs = inputs;
    result.input = testing_support::noise (2, blocks * block, 7, 0.5f);
    // Output starts as a copy of the input and is processed in place, so the input stays available
    // for comparison.
    result.output = result.input;
    if (inputs == 1)
    {
        constexpr float garbage[] = { 4.5e37f, std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity(),
                                      1.0e-40f, -3.0e38f };
        for (int i = 0; i < result.output.getNumSamples(); ++i)
            result.output.setSample (1, i, garbage[(size_t) i % std::size (garbage)]);
    }
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        // The view points straight into the output at this block's offset, so processing writes
        // into result.output without a copy.
        juce::AudioBuffer<float> view (result.output.getArrayOfWritePointers(), 2, b * block, block);
        // A new trap for each call counts only what processBlock itself allocates and frees.
        testing_support::AllocationTrap trap;
        p.processBlock (view, midi);
        result.allocations += trap.allocations();
        result.frees += trap.frees();
    }
    return result;
}

bool sameAudio (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample (ch, i) != b.getSample (ch, i))
                return false;
    return true;
}

// Every sample of every output channel is the input bit for bit: a mono
// input on both channels, as the rates the processor runs at put it.
bool passedThrough (const Processed& run)
{
    for (int ch = 0; ch < run.output.getNumChannels(); ++ch)
        for (int i = 0; i < run.output.getNumSamples(); ++i)
        {
            // With a mono input, every output channel is compared with input channel 0, so the
            // junk on channel 1 must have been replaced.
            const float in = run.input.getSample (run.inputs == 1 ? 0 : ch, i);
            const float out = run.output.getSample (ch, i);
            // memcmp compares the stored bits, so a changed sign of zero or a different NaN counts
            // as a difference.
            if (std::memcmp (&in, &out, sizeof (float)) != 0)
                return false;
        }
    return true;
}

bool sameRate (std::optional<double> refused, double rate)
{
    // NaN never equals itself, so two NaNs count as the same rate; an empty optional never
    // matches.
    return refused.has_value() && (*refused == rate || (std::isnan (*refused) && std::isnan (rate)));
}
} // namespace

TEST (ProcessorLifecycle, AtARateOutsideItsRangeItStaysUnpreparedAndPassesAudioThrough)
{
    constexpr int block = 256;
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case { const char* what; double rate; };
    const Case cases[] = {
        { "1.4 MHz", 1.4e6 },
        { "2^31 - 1 Hz", 2147483647.0 },
        { "just above the highest", SampleRates::highest + 0.5 },
        { "768001 Hz", 768001.0 },
        { "just below the lowest", SampleRates::lowest - 0.5 },
        { "195 Hz", 195.0 },
        { "100 Hz", 100.0 },
        { "1 Hz", 1.0 },
        { "0 Hz", 0.0 },
        { "negative", -48000.0 },
        { "NaN", std::numeric_limits<double>::quiet_NaN() },
        { "infinity", inf },
        { "minus infinity", -inf },
    };
    for (const auto& c : cases)
    for (const int inputs : { 2, 1 })
    {
        SCOPED_TRACE (juce::String (c.what) + ", " + (inputs == 1 ? "mono in, stereo out" : "stereo"));
        TramloAudioProcessor p;
        ASSERT_TRUE (p.setBusesLayout (layout (inputs == 1 ? Set::mono() : Set::stereo(), Set::stereo())));
        setParam (p, "shortRoomMix", 1.0f);
        setParam (p, "unmudOn", 1.0f);
        // Stereo runs are non-realtime and mono runs realtime, so both modes meet every refused
        // rate.
        p.setNonRealtime (inputs == 2);
        p.setRateAndBufferSizeDetails (c.rate, block);
        {
            testing_support::AllocationTrap trap;
            p.prepareToPlay (c.rate, block);
            if (testing_support::AllocationTrap::seesMalloc())
            {
                // Peak bytes stay under 64 KiB, so no buffer sized by the rate was allocated, even
                // for 2^31 - 1 Hz.
                EXPECT_LT (trap.peakBytes(), (size_t) 64 * 1024) << "nothing the size of the rate is held";
            }
        }
        EXPECT_FALSE (p.isPrepared());
        EXPECT_EQ (p.getPreparedBlockSize(), 0);
        EXPECT_TRUE (sameRate (p.getRefusedSampleRate(), c.rate));

        // The tail is zero even though shortRoomMix is at 1, where a prepared instance reports 1.5
        // s.
        EXPECT_EQ (p.getTailLengthSeconds(), 0.0) << "nothing rings on after the input, the room on or not";

        const auto run = processNoise (p, 8, block, inputs);
        EXPECT_TRUE (passedThrough (run)) << "the input passes untouched, on every output channel";
        // Passing audio through at a refused rate must not allocate or free anything on the audio
        // path.
        EXPECT_EQ (run.allocations, 0);
        EXPECT_EQ (run.frees, 0);
        p.releaseResources();
    }
}

TEST (ProcessorLifecycle, ARefusedRateIsNeverToldAsOneItRunsAt)
{
    struct Case { double rate; const char* text; };
    // Below 1 kHz the text is in Hz, in kHz below 1 MHz, and in MHz above. Enough digits are kept
    // that no refused rate rounds to an edge. The value just under lowest prints in full rather
    // than as 196 Hz, and 768000.5 reads 768.0005 kHz rather than 768 kHz.
    const Case cases[] = {
        { 195.9, "195.9 Hz" },
        { 195.96, "195.96 Hz" },
        { std::nextafter (SampleRates::lowest, 0.0), "195.99999999999997 Hz" },
        { SampleRates::lowest, "196 Hz" },
        { 44100.0, "44.1 kHz" },
        { SampleRates::highest, "768 kHz" },
        { 768000.5, "768.0005 kHz" },
        { 768001.0, "768.001 kHz" },
        { 768049.0, "768.05 kHz" },
        { 768100.0, "768.1 kHz" },
        { 1.4e6, "1.4 MHz" },
        { 2147483647.0, "2147.5 MHz" },
        { -48000.0, "-48 kHz" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (SampleRates::notSupportedText (c.rate), juce::String ("Sample rate not supported: ") + c.text) << c.rate;

    // Rates every way just outside the range read as a number outside it, so
    // no text of a rate inside it (which reads as a number inside) is theirs.
    for (const double edge : { SampleRates::lowest, SampleRates::highest })
        for (const double step : { 1.0e-9, 1.0e-4, 0.01, 0.04, 0.05, 0.3, 49.0 })
        {
            // Each step moves the rate just outside the range, for example highest plus 0.3. The
            // text is then parsed back, scaled by 1000 for kHz, and must still fall outside the
            // range.
            const double rate = edge == SampleRates::lowest ? edge - step : edge + step;
            const auto text = SampleRates::describe (rate);
            const double unit = text.endsWith (" kHz") ? 1.0e3 : 1.0;
            EXPECT_FALSE (SampleRates::isSupported (text.getDoubleValue() * unit)) << rate << " Hz reads " << text;
        }
}

TEST (ProcessorLifecycle, RunsAtEveryRateOfItsRange)
{
    constexpr int block = 256;
    // Both edges of the range and common rates between them.
    for (const double rate : { SampleRates::lowest, 200.0, 8000.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0,
                               SampleRates::highest })
    {
        SCOPED_TRACE (juce::String (rate) + " Hz");
        TramloAudioProcessor p;
        // Every stage at work: the room, UNMUD, PUSH, SIZE, the delays and the limiter.
        for (const auto& [id, value] : { std::pair { "shortRoomMix", 1.0f }, { "unmudOn", 1.0f }, { "unmudThresh", -48.0f },
                                         { "push", 100.0f }, { "size", 100.0f }, { "cab1Delay", 2.0f }, { "cab2Delay", 1.0f },
                                         { "clipMode", 2.0f } })
            setParam (p, id, value);
        // Called in real time, as by a host's audio thread, which must never allocate.
        p.setRateAndBufferSizeDetails (rate, block);
        p.prepareToPlay (rate, block);
        EXPECT_TRUE (p.isPrepared());
        EXPECT_EQ (p.getPreparedBlockSize(), block);
        EXPECT_FALSE (p.getRefusedSampleRate().has_value());

        // Sixteen blocks at every rate must change the audio, stay finite and below 4.0, and
        // allocate nothing.
        const auto run = processNoise (p, 16, block);
        EXPECT_FALSE (sameAudio (run.output, run.input)) << "the input is processed";
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < run.output.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (run.output.getSample (ch, i)) && std::abs (run.output.getSample (ch, i)) < 4.0f) << i;
        EXPECT_EQ (run.allocations, 0);
        EXPECT_EQ (run.frees, 0);
    }
}

TEST (ProcessorLifecycle, APrepareInsideTheRangeAfterOneOutsideItProcessesAgain)
{
    constexpr int block = 512;
    TramloAudioProcessor p;
    p.setNonRealtime (true);
    const auto prepareAt = [&p] (double rate)
    {
        p.setRateAndBufferSizeDetails (rate, block);
        p.prepareToPlay (rate, block);
    };

    prepareAt (48000.0);
    auto run = processNoise (p, 4, block);
    EXPECT_FALSE (sameAudio (run.output, run.input));

    prepareAt (1.4e6);
    EXPECT_FALSE (p.isPrepared());
    EXPECT_TRUE (sameRate (p.getRefusedSampleRate(), 1.4e6));
    run = processNoise (p, 4, block);
    // After the refused prepare, nothing from the 48 kHz state is played; the input comes back
    // unchanged.
    EXPECT_TRUE (sameAudio (run.output, run.input)) << "what the earlier prepare left is not played";

    prepareAt (44100.0);
    // A supported rate clears the refused rate and processing resumes.
    EXPECT_TRUE (p.isPrepared());
    EXPECT_FALSE (p.getRefusedSampleRate().has_value());
    run = processNoise (p, 4, block);
    EXPECT_FALSE (sameAudio (run.output, run.input));
}
