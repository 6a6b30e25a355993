// The strict checks that need no display: description, open/close, buses,
// audio, parameters, state, threading and prepare/release cycles.
#include "StrictValidate.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <set>
#include <sstream>
#include <thread>

namespace tramlo::strict
{
using validate::Problems;

namespace
{
std::string num (double v)
{
    std::ostringstream s;
    s.precision (7);
    s << v;
    return s.str();
}

using Clock = std::chrono::steady_clock;

// Elapsed time on the steady clock as fractional seconds, so the timeouts and timings below are
// not affected by wall-clock changes.
double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

// Builds a layout of exactly one input and one output bus, the shape checkBuses expects from a
// default instance, so each candidate only changes the channel sets.
juce::AudioProcessor::BusesLayout layoutOf (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (in);
    layout.outputBuses.add (out);
    return layout;
}

// Snapshots every normalised value in getParameters order; the state checks compare these vectors
// index by index against the same params list.
std::vector<float> valuesOf (juce::AudioPluginInstance& instance)
{
    std::vector<float> values;
    for (auto* p : instance.getParameters())
        values.push_back (p->getValue());
    return values;
}

// Draws from the shared seeded generator, so the values depend on the seed and on every earlier
// draw. setValue is used rather than setValueNotifyingHost, so no gesture or host notification is
// sent. The bypass parameter keeps its value unless includeBypass is set, because a bypassed
// instance would hide the processing these checks look at.
void setRandomValues (Context& ctx, juce::AudioPluginInstance& instance, bool includeBypass)
{
    std::uniform_real_distribution<float> uniform (0.0f, 1.0f);
    for (auto* p : instance.getParameters())
    {
        if (! includeBypass && p == instance.getBypassParameter())
            continue;
        p->setValue (uniform (ctx.random));
    }
}

// Lets queued parameter values reach the plug-in: one processed block and a
// turn of the message loop.
void settle (Context& ctx, juce::AudioPluginInstance& instance, Problems& problems)
{
    // One 256-sample noise block with the instance's own block size as the buffer limit; the
    // instance must already be prepared, since processBlock is called here.
    runAudio (ctx, instance, 256, 256, instance.getBlockSize(), Signal::noise, problems);
    pump (40);
}

// Adds at most one problem: the first parameter read outside [0, 1]. The negated range test also
// catches NaN, which fails every comparison.
void checkValuesSane (juce::AudioPluginInstance& instance, Problems& problems, const std::string& when)
{
    for (auto* p : instance.getParameters())
    {
        const auto v = p->getValue();
        if (! (v >= 0.0f && v <= 1.0f))
        {
            problems.add (when, ": \"", p->getName (64).toStdString(), "\" reads ", num (v));
            return;
        }
    }
}
} // namespace

//==============================================================================
std::unique_ptr<juce::AudioPluginInstance> createInstance (Context& ctx, double rate, int block, juce::String& error)
{
    // Creates the instance synchronously from the stored description; the result is not prepared,
    // so callers call prepareToPlay before processing.
    return ctx.formats.createPluginInstance (ctx.description, rate, block, error);
}

void pump (int milliseconds)
{
    // Handles queued messages on the calling thread for up to the given time, which lets
    // asynchronous updates the plug-in posts to the message loop run between steps.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// Writes only the first `channels` channels; callers clear the buffer first, so any other channel
// stays silent. Noise draws a fresh value per channel and sample, so channels differ; the sine is
// the same on every channel.
void generate (juce::AudioBuffer<float>& buffer, int channels, int numSamples, Signal signal, std::mt19937& random,
               double& phase, double rate)
{
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    // Per-sample phase step of a 220 Hz sine: at 48000 Hz it is 2π·220/48000, about 0.0288
    // radians.
    const double increment = 2.0 * juce::MathConstants<double>::pi * 220.0 / rate;
    for (int i = 0; i < numSamples; ++i)
    {
        const auto s = (float) std::sin (phase);
        // The phase advances for every signal kind, so a sine that follows noise or silence still
        // continues from where the sample count left it.
        phase += increment;
        for (int c = 0; c < channels; ++c)
            buffer.setSample (c, i, signal == Signal::noise ? noise (random) : signal == Signal::sine ? s : 0.0f);
    }
    // Wrapping the carried phase into [0, 2π) keeps it small over long runs, so sin keeps its
    // precision while staying continuous across blocks.
    phase = std::fmod (phase, 2.0 * juce::MathConstants<double>::pi);
}

void runAudio (Context& ctx, juce::AudioPluginInstance& instance, int total, int blockSize, int maxBlock, Signal signal,
               Problems& problems, bool bypassed)
{
    // The buffer gets max(ins, outs) channels because processing is in place: a mono-to-5.1 layout
    // needs six channels even though only one carries input.
    const int ins = instance.getTotalNumInputChannels();
    const int outs = instance.getTotalNumOutputChannels();
    const int channels = std::max (ins, outs);
    juce::AudioBuffer<float> buffer (channels, std::max (1, maxBlock));
    juce::MidiBuffer midi;
    double phase = 0.0;
    // An unprepared instance can report a rate of 0; 48000 is used then so the sine increment
    // stays finite.
    const double rate = instance.getSampleRate() > 0.0 ? instance.getSampleRate() : 48000.0;
    // Random sizes run from 1 to maxBlock; the max with 1 keeps the range valid when maxBlock is 0
    // or negative.
    std::uniform_int_distribution<int> randomSize (1, std::max (1, maxBlock));

    for (int done = 0; done < total;)
    {
        // A fixed size is clamped to what is left: total 1000 in blocks of 512 gives 512 then 488.
        // With blockSize 0 every block gets a new random size, also clamped.
        const int n = std::min (blockSize > 0 ? blockSize : randomSize (ctx.random), total - done);
        // Resizes without reallocating where the earlier allocation of maxBlock samples already
        // has room, so the loop does not allocate for each block.
        buffer.setSize (channels, n, false, false, true);
        buffer.clear();
        // Only the input channels receive the signal; output-only channels enter processing as
        // silence.
        generate (buffer, ins, n, signal, ctx.random, phase, rate);
        midi.clear();
        if (bypassed)
            instance.processBlockBypassed (buffer, midi);
        else
            instance.processBlock (buffer, midi);

        // Only output channels are scanned. The first non-finite or out-of-bound sample adds one
        // problem and ends the run, so the rest of `total` is not processed.
        for (int c = 0; c < outs; ++c)
        {
            const float* data = buffer.getReadPointer (c);
            for (int i = 0; i < n; ++i)
            {
                if (! std::isfinite (data[i]))
                {
                    problems.add ("non-finite output in channel ", c, " at sample ", done + i, " (blocks of ", n, ")");
                    return;
                }
                if (std::abs (data[i]) > Context::outputBound)
                {
                    problems.add ("output ", num (data[i]), " above the bound in channel ", c, " at sample ", done + i);
                    return;
                }
            }
        }
        done += n;
    }
}

bool sameSavedValue (const juce::AudioProcessorParameter& parameter, float a, float b)
{
    // A stepped parameter may hold any normalised value inside a step (a switch
    // set to 0.7 is on); what a state must bring back is the step.
    const int steps = parameter.getNumSteps();
    if (parameter.isDiscrete() && steps > 1 && steps < 0x7fffffff)
        return std::lround (a * (steps - 1)) == std::lround (b * (steps - 1));
    return std::abs (a - b) <= 1.0e-6f;
}

// Half a step plus a small margin for stepped parameters: 5 steps give 0.5/4 + 1e-6 = 0.125001.
// Continuous parameters may move by up to 0.025 of their normalised range, enough for a value
// snapped to a coarser grid.
double quantisationTolerance (const juce::AudioProcessorParameter& parameter)
{
    const int steps = parameter.getNumSteps();
    if (parameter.isDiscrete() && steps > 1 && steps < 0x7fffffff)
        return 0.5 / (steps - 1) + 1.0e-6;
    return 0.025;
}

//==============================================================================
void checkDescription (Context& ctx)
{
    // Every field that differs from the expected value adds one problem, and all of them end up in
    // the single strict.description result.
    const auto& d = ctx.description;
    Problems problems;
    if (d.name != "tramlo")
        problems.add ("name \"", d.name.toStdString(), "\"");
    if (d.manufacturerName != "Kestrix")
        problems.add ("manufacturer \"", d.manufacturerName.toStdString(), "\"");
    if (d.version != "1.0.0")
        problems.add ("version \"", d.version.toStdString(), "\"");
    if (d.isInstrument)
        problems.add ("described as an instrument");
    // The category is split at "|" and must hold the exact token "Fx": "Fx|Delay" passes, while
    // "Fxx" or "Delay" alone fails.
    if (! juce::StringArray::fromTokens (d.category, "|", {}).contains ("Fx"))
        problems.add ("category \"", d.category.toStdString(), "\" without Fx");
    // The default description must be two channels in and two out, matching the stereo default
    // checkBuses expects.
    if (d.numInputChannels != 2 || d.numOutputChannels != 2)
        problems.add (d.numInputChannels, " inputs and ", d.numOutputChannels, " outputs by default");
    if (d.pluginFormatName != "VST3")
        problems.add ("format \"", d.pluginFormatName.toStdString(), "\"");
    ctx.report.check ("strict.description", problems.empty(), problems.str());
}

void checkOpenClose (Context& ctx)
{
    auto& report = ctx.report;
    {
        Problems problems;
        double slowest = 0.0;
        // Ten create-and-destroy cycles with no prepare; each timing covers creation and the
        // destruction done by reset. The first failed creation ends the loop.
        for (int i = 0; i < 10; ++i)
        {
            const auto start = Clock::now();
            juce::String error;
            auto instance = createInstance (ctx, 44100.0, 512, error);
            if (instance == nullptr)
            {
                problems.add ("opening ", i + 1, " failed: ", error.toStdString());
                break;
            }
            instance.reset();
            slowest = std::max (slowest, secondsSince (start));
        }
        // Only the slowest cycle is judged, against a 5 s limit; the note gives the same figure in
        // milliseconds.
        if (slowest > 5.0)
            problems.add ("one open and close took ", num (slowest), " s");
        report.check (ctx.name ("strict.open_close_unprepared"), problems.empty(), problems.str());
        report.note (ctx.name ("strict.open_close_unprepared"), "slowest open and close " + num (slowest * 1000.0) + " ms");
    }

    {
        Problems problems;
        // Stops at the first problem, so a failing instance is not reopened nine more times and
        // the report holds one failure.
        for (int i = 0; i < 10 && problems.empty(); ++i)
        {
            juce::String error;
            auto instance = createInstance (ctx, 48000.0, 512, error);
            if (instance == nullptr)
            {
                problems.add ("opening ", i + 1, " failed: ", error.toStdString());
                break;
            }
            instance->prepareToPlay (48000.0, 512);
            runAudio (ctx, *instance, 2048, 512, 512, Signal::noise, problems);
            instance->releaseResources();
            // The message loop turns on iterations 0, 3, 6 and 9, so deferred message-thread work
            // from earlier instances runs while later ones are open.
            if (i % 3 == 0)
                pump (5);
        }
        report.check (ctx.name ("strict.open_prepare_process_close"), problems.empty(), problems.str());
    }

    {
        // Two instances at once must not share state.
        Problems problems;
        // Both creations write into one error string, so the problem text carries whatever the
        // calls left in it.
        juce::String error;
        auto a = createInstance (ctx, 48000.0, 512, error);
        auto b = createInstance (ctx, 48000.0, 512, error);
        if (a == nullptr || b == nullptr)
            problems.add ("opening two instances failed: ", error.toStdString());
        else
        {
            a->prepareToPlay (48000.0, 512);
            b->prepareToPlay (48000.0, 512);
            // Only `a` is randomised, then both get a block. `b`'s state is saved and reloaded,
            // and each of its values must still equal its default within 1e-6. A change shows that
            // the two instances share parameter storage.
            setRandomValues (ctx, *a, false);
            settle (ctx, *a, problems);
            settle (ctx, *b, problems);

            juce::MemoryBlock state;
            b->getStateInformation (state);
            b->setStateInformation (state.getData(), (int) state.getSize());
            for (auto* p : b->getParameters())
                if (std::abs (p->getValue() - p->getDefaultValue()) > 1.0e-6f)
                {
                    problems.add ("changing the first instance moved \"", p->getName (64).toStdString(), "\" of the second to ",
                                  num (p->getValue()));
                    break;
                }

            // Twenty interleaved rounds process noise through `a` and a sine through `b`, so any
            // shared processing state would show as non-finite or unbounded output in one of them.
            for (int i = 0; i < 20; ++i)
            {
                runAudio (ctx, *a, 512, 512, 512, Signal::noise, problems);
                runAudio (ctx, *b, 512, 512, 512, Signal::sine, problems);
            }
            a->releaseResources();
            b->releaseResources();
        }
        // `a` is destroyed first, the message loop turns, then `b` goes, so teardown of one
        // instance has to leave the other working.
        a.reset();
        pump (5);
        b.reset();

        // A second pair at another rate is opened and destroyed in reverse order of creation; the
        // same problems collect into the two_instances result.
        auto c = createInstance (ctx, 44100.0, 256, error);
        auto d = createInstance (ctx, 44100.0, 256, error);
        if (c == nullptr || d == nullptr)
            problems.add ("opening another two instances failed: ", error.toStdString());
        d.reset();
        c.reset();
        report.check (ctx.name ("strict.two_instances"), problems.empty(), problems.str());
    }
}

//==============================================================================
void checkBuses (Context& ctx)
{
    auto& report = ctx.report;
    juce::String error;
    auto instance = createInstance (ctx, 48000.0, 512, error);
    // The check result doubles as a guard: without an instance the rest of the bus checks are
    // skipped.
    if (! report.check (ctx.name ("strict.buses_instance"), instance != nullptr, error.toStdString()))
        return;

    {
        Problems problems;
        // Exactly one input and one output bus is required; the stereo test runs only when that
        // holds, so getChannelLayoutOfBus is never asked for a missing bus.
        if (instance->getBusCount (true) != 1 || instance->getBusCount (false) != 1)
            problems.add (instance->getBusCount (true), " input and ", instance->getBusCount (false), " output buses");
        else if (instance->getChannelLayoutOfBus (true, 0) != juce::AudioChannelSet::stereo()
                 || instance->getChannelLayoutOfBus (false, 0) != juce::AudioChannelSet::stereo())
            problems.add ("the default layout is not stereo in and out");
        report.check (ctx.name ("strict.bus_defaults"), problems.empty(), problems.str());
    }

    using Set = juce::AudioChannelSet;
    struct Candidate
    {
        Set in, out;
        const char* name;
        bool required;
    };
    // Required layouts fail when unsupported. Optional ones get only a note then, and are checked
    // only when the plug-in accepts them.
    const Candidate candidates[] = {
        { Set::mono(), Set::mono(), "mono_mono", true },
        { Set::stereo(), Set::stereo(), "stereo_stereo", true },
        { Set::mono(), Set::stereo(), "mono_stereo", true },
        { Set::stereo(), Set::mono(), "stereo_mono", false },
        { Set::create5point1(), Set::create5point1(), "surround_51", false },
        { Set::mono(), Set::create5point1(), "mono_51", false },
    };

    for (const auto& candidate : candidates)
    {
        Problems problems;
        const auto layout = layoutOf (candidate.in, candidate.out);
        // Supported is asked first and setBusesLayout second, so a plug-in that claims a layout
        // and then rejects it is reported separately.
        const bool supported = instance->checkBusesLayoutSupported (layout);
        if (! supported)
        {
            if (candidate.required)
                problems.add ("not supported");
            else
                report.note (ctx.name ("strict.layout_" + std::string (candidate.name)), "not supported");
        }
        else
        {
            if (! instance->setBusesLayout (layout))
                problems.add ("supported but setBusesLayout failed");
            else
            {
                // Each accepted layout is prepared at 44100 and 96000 Hz and fed 0.2 s of noise in
                // random blocks of up to 512: 8820 and 19200 samples.
                for (const double rate : { 44100.0, 96000.0 })
                {
                    instance->prepareToPlay (rate, 512);
                    runAudio (ctx, *instance, (int) (rate * 0.2), 0, 512, Signal::noise, problems);
                    instance->releaseResources();
                }
                // The instance's channel totals must match the candidate's set sizes: mono to 5.1
                // expects 1 input and 6 outputs.
                if (instance->getTotalNumInputChannels() != candidate.in.size()
                    || instance->getTotalNumOutputChannels() != candidate.out.size())
                    problems.add ("the instance reports ", instance->getTotalNumInputChannels(), " -> ",
                                  instance->getTotalNumOutputChannels(), " channels");
            }
            // An optional layout that was accepted gets a "supported" note even when its check
            // fails, so the report shows both.
            if (! candidate.required)
                report.note (ctx.name ("strict.layout_" + std::string (candidate.name)), "supported");
        }
        // A check entry is made only for required layouts and accepted optional ones; unsupported
        // optional layouts leave just the note.
        if (candidate.required || supported)
            report.check (ctx.name ("strict.layout_" + std::string (candidate.name)), problems.empty(), problems.str());
    }

    // The last accepted layout is still applied at this point, so stereo must be settable again
    // afterwards.
    report.check (ctx.name ("strict.layout_restore_stereo"), instance->setBusesLayout (layoutOf (Set::stereo(), Set::stereo())),
                  "stereo in and out could not be set again");
}

//==============================================================================
void checkAudio (Context& ctx)
{
    auto& report = ctx.report;
    juce::String error;
    auto instance = createInstance (ctx, 48000.0, 512, error);
    if (! report.check (ctx.name ("strict.audio_instance"), instance != nullptr, error.toStdString()))
        return;

    // A set, so the note lists each distinct latency once across all fifteen rate and block
    // combinations.
    std::set<int> latencies;
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        Problems problems;
        for (const int block : { 64, 128, 256, 512, 1024 })
        {
            instance->prepareToPlay (rate, block);
            latencies.insert (instance->getLatencySamples());
            // 0.12 s per signal: 5292 samples at 44100 Hz, 5760 at 48000 and 11520 at 96000, each
            // run as noise, sine and silence.
            const int length = (int) (rate * 0.12);
            runAudio (ctx, *instance, length, block, block, Signal::noise, problems);
            runAudio (ctx, *instance, length, block, block, Signal::sine, problems);
            runAudio (ctx, *instance, length, block, block, Signal::silence, problems);
            instance->releaseResources();
            // The first failing block size ends that rate and names the rate and block size. Each
            // rate collects its own problems, so later rates are still tested.
            if (! problems.empty())
            {
                problems.add ("at ", num (rate), " Hz with blocks of ", block);
                break;
            }
        }
        report.check (ctx.name ("strict.audio_" + std::to_string ((int) rate)), problems.empty(), problems.str());
    }
    {
        std::string text;
        // Joins the distinct latencies with ", ", for example "0, 128".
        for (const auto l : latencies)
            text += (text.empty() ? "" : ", ") + std::to_string (l);
        report.note (ctx.name ("strict.latency"), "reported latency " + text + " samples");
    }

    {
        // An effect at its defaults makes itself heard; engines may be built
        // asynchronously, so the message loop turns in between.
        Problems problems;
        instance->prepareToPlay (48000.0, 512);
        float peak = 0.0f;
        const auto start = Clock::now();
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        double phase = 0.0;
        // Rounds of four noise blocks go straight through processBlock, which skips runAudio's
        // finite and bound checks. Only the last block's peak across both channels is measured. A
        // 5 ms turn of the message loop follows each round. The negated test treats a NaN peak as
        // silent, so it keeps looping.
        while (secondsSince (start) < 5.0 && ! (peak > 1.0e-3f))
        {
            for (int block = 0; block < 4; ++block)
            {
                generate (buffer, 2, 512, Signal::noise, ctx.random, phase, 48000.0);
                midi.clear();
                instance->processBlock (buffer, midi);
            }
            peak = buffer.getMagnitude (0, 512);
            pump (5);
        }
        if (! (peak > 1.0e-3f))
            problems.add ("full-scale noise still comes out at a peak of ", num (peak), " after 5 s");
        report.check (ctx.name ("strict.audible_at_defaults"), problems.empty(), problems.str());
        report.note (ctx.name ("strict.audible_at_defaults"), "audible after " + num (secondsSince (start) * 1000.0) + " ms");
        instance->releaseResources();
    }

    {
        Problems problems;
        // Prepared for blocks of up to 1024. Four rounds of 24000 samples alternate noise and sine
        // in random sizes from 1 to 1024, all below the prepared maximum.
        instance->prepareToPlay (48000.0, 1024);
        for (int round = 0; round < 4; ++round)
            runAudio (ctx, *instance, 24000, 0, 1024, round % 2 == 0 ? Signal::noise : Signal::sine, problems);
        report.check (ctx.name ("strict.audio_random_block_sizes"), problems.empty(), problems.str());
    }

    {
        // Fuzzed parameters, then the same with full-scale noise.
        Problems problems;
        // Up to eight rounds of new random values, each followed by noise and a sine in random
        // block sizes. The loop stops at the first problem.
        for (int round = 0; round < 8 && problems.empty(); ++round)
        {
            setRandomValues (ctx, *instance, false);
            runAudio (ctx, *instance, 8192, 0, 1024, Signal::noise, problems);
            runAudio (ctx, *instance, 4096, 0, 1024, Signal::sine, problems);
        }
        // Non-bypass parameters go back to their defaults. The following 4096 samples run even
        // after a fuzz failure, to test that the return to defaults processes cleanly.
        for (auto* p : instance->getParameters())
            if (p != instance->getBypassParameter())
                p->setValue (p->getDefaultValue());
        runAudio (ctx, *instance, 4096, 512, 1024, Signal::noise, problems);
        report.check (ctx.name ("strict.audio_fuzzed_parameters"), problems.empty(), problems.str());
    }

    {
        Problems problems;
        // Releasing and preparing again clears whatever the fuzzing left, then half a second of
        // noise excites the tail before it is measured.
        instance->releaseResources();
        instance->prepareToPlay (48000.0, 512);
        runAudio (ctx, *instance, 24000, 512, 512, Signal::noise, problems);
        const double tail = instance->getTailLengthSeconds();
        // isfinite is false for both infinity and NaN, so either kind of reported tail skips this
        // check instead of failing it.
        if (! std::isfinite (tail))
            report.skip (ctx.name ("strict.silence_after_tail"), "the plug-in reports an infinite tail");
        else
        {
            // The tail is capped at 10 s, plus a quarter second of margin. A 2 s tail gives 96000
            // + 12000 = 108000 silent samples; the cap limits the run to 492000.
            const int settleSamples = (int) (std::min (tail, 10.0) * 48000.0) + 12000;
            runAudio (ctx, *instance, settleSamples, 512, 512, Signal::silence, problems);
            juce::AudioBuffer<float> buffer (2, 512);
            buffer.clear();
            juce::MidiBuffer midi;
            // One more silent block goes through processBlock directly so every sample of it can
            // be inspected: the peak must be at most 1e-4, and a NaN peak fails the negated test.
            instance->processBlock (buffer, midi);
            float peak = 0.0f;
            bool subnormal = false;
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                {
                    peak = std::max (peak, std::abs (buffer.getSample (c, i)));
                    // Subnormal floats are flagged on their own because a peak far below 1e-4 can
                    // still consist of them, and they are slow to compute on many CPUs.
                    subnormal |= std::fpclassify (buffer.getSample (c, i)) == FP_SUBNORMAL;
                }
            if (! (peak <= 1.0e-4f))
                problems.add ("output peak ", num (peak), " ", settleSamples, " samples into silence (tail ", num (tail), " s)");
            if (subnormal)
                problems.add ("subnormal output values after the tail");
            report.check (ctx.name ("strict.silence_after_tail"), problems.empty(), problems.str());
        }
    }

    {
        // A bypassed effect without latency passes its input through once any
        // crossfade has settled; processing resumes cleanly afterwards.
        Problems problems;
        // A missing bypass parameter is a problem, but the bypassed processing below still runs
        // through processBlockBypassed.
        if (instance->getBypassParameter() == nullptr)
            problems.add ("no bypass parameter");
        // 9600 bypassed samples (0.2 s at 48000 Hz) give any crossfade time to finish before the
        // output is compared.
        runAudio (ctx, *instance, 9600, 512, 512, Signal::noise, problems, true);
        juce::AudioBuffer<float> buffer (2, 512), input (2, 512);
        double phase = 0.0;
        generate (buffer, 2, 512, Signal::noise, ctx.random, phase, 48000.0);
        input.makeCopyOf (buffer);
        juce::MidiBuffer midi;
        instance->processBlockBypassed (buffer, midi);
        float worst = 0.0f;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                worst = std::max (worst, std::abs (buffer.getSample (c, i) - input.getSample (c, i)));
        // The sample-by-sample comparison with the input applies only at zero latency; with
        // latency the passed-through signal is shifted in time, so it is not compared.
        if (instance->getLatencySamples() == 0 && ! (worst <= 1.0e-6f))
            problems.add ("bypassed output differs from the input by up to ", num (worst));
        // Normal processing after bypass must still give finite, bounded output.
        runAudio (ctx, *instance, 9600, 512, 512, Signal::noise, problems);
        report.check (ctx.name ("strict.bypass"), problems.empty(), problems.str());
    }
    instance->releaseResources();
}

//==============================================================================
void checkParameters (Context& ctx)
{
    auto& report = ctx.report;
    juce::String error;
    auto instance = createInstance (ctx, 48000.0, 512, error);
    if (! report.check (ctx.name ("strict.parameters_instance"), instance != nullptr, error.toStdString()))
        return;
    // Prepared once; every fuzz round below processes audio on this instance.
    instance->prepareToPlay (48000.0, 512);
    const auto& params = instance->getParameters();

    {
        Problems problems;
        // The exact count of 32 includes the bypass parameter, so a list that lacks it fails here
        // as well as below.
        if (params.size() != 32)
            problems.add (params.size(), " parameters instead of 32 (31 and the host bypass)");
        auto* bypass = instance->getBypassParameter();
        if (bypass == nullptr)
            problems.add ("no bypass parameter");
        // Duplicate names only produce a note; empty names are problems. Each default must lie in
        // [0, 1], and a fresh instance must start at it within 1e-6.
        std::set<juce::String> names;
        juce::StringArray duplicates;
        for (auto* p : params)
        {
            const auto name = p->getName (128);
            if (name.isEmpty())
                problems.add ("parameter ", p->getParameterIndex(), " has no name");
            else if (! names.insert (name).second)
                duplicates.add (name);
            const auto d = p->getDefaultValue();
            if (! (d >= 0.0f && d <= 1.0f))
                problems.add ("\"", name.toStdString(), "\" default ", num (d));
            else if (std::abs (p->getValue() - d) > 1.0e-6f)
                problems.add ("\"", name.toStdString(), "\" starts at ", num (p->getValue()), " instead of ", num (d));
        }
        report.check (ctx.name ("strict.parameter_list"), problems.empty(), problems.str());
        if (! duplicates.isEmpty())
            report.note (ctx.name ("strict.parameter_list"),
                         "more than one parameter is called " + duplicates.joinIntoString ("\", \"").quoted().toStdString());
    }

    {
        Problems problems;
        std::uniform_real_distribution<float> uniform (0.0f, 1.0f);
        // Round 0 sets every parameter to 0 and round 1 to 1. The ten rounds after that use random
        // values. The bypass parameter is included, unlike in setRandomValues.
        for (int round = 0; round < 12; ++round)
        {
            for (auto* p : params)
            {
                const float v = round == 0 ? 0.0f : round == 1 ? 1.0f : uniform (ctx.random);
                p->setValue (v);
                const auto back = p->getValue();
                const auto name = p->getName (64).toStdString();
                if (! (back >= 0.0f && back <= 1.0f))
                    problems.add ("\"", name, "\" reads ", num (back), " after being set to ", num (v));

                // The text is taken for the value that was set, not the value read back. It has to
                // parse into [0, 1] and display as the same text again. Example: 0.333 shown as
                // "33%" may parse to 0.33, but 0.33 must still show as "33%".
                const auto text = p->getText (v, 1024);
                if (text.isEmpty())
                {
                    problems.add ("\"", name, "\" has no text for ", num (v));
                    // A missing text or an out-of-range parse skips the remaining checks for that
                    // parameter, since they would only repeat the failure.
                    continue;
                }
                const auto parsed = p->getValueForText (text);
                if (! (parsed >= 0.0f && parsed <= 1.0f))
                {
                    problems.add ("\"", name, "\" parses \"", text.toStdString(), "\" to ", num (parsed));
                    continue;
                }
                const auto again = p->getText (parsed, 1024);
                if (again != text)
                    problems.add ("\"", name, "\" shows ", num (v), " as \"", text.toStdString(), "\", which parses to ", num (parsed),
                                  " shown as \"", again.toStdString(), "\"");
                if (p->getCurrentValueAsText().isEmpty())
                    problems.add ("\"", name, "\" has no current text");
            }
            // Audio runs after each round in random blocks up to 512; the message loop turns after
            // rounds 3, 7 and 11.
            runAudio (ctx, *instance, 2048, 0, 512, Signal::noise, problems);
            if (round % 4 == 3)
                pump (10);
        }
        report.check (ctx.name ("strict.parameter_fuzz"), problems.empty(), problems.str());
    }
    instance->releaseResources();
}

//==============================================================================
void checkState (Context& ctx)
{
    auto& report = ctx.report;
    juce::String error;
    auto instance = createInstance (ctx, 48000.0, 512, error);
    if (! report.check (ctx.name ("strict.state_instance"), instance != nullptr, error.toStdString()))
        return;
    instance->prepareToPlay (48000.0, 512);
    const auto& params = instance->getParameters();

    Problems setup;
    std::vector<float> requested, canonical;
    juce::MemoryBlock saved;
    // The values read straight after a save and reload become the reference (canonical). Later
    // checks compare against them, not against the requested values, so a plug-in that snaps
    // values is judged by what it actually stores.
    setRandomValues (ctx, *instance, false);
    requested = valuesOf (*instance);
    settle (ctx, *instance, setup);
    instance->getStateInformation (saved);
    instance->setStateInformation (saved.getData(), (int) saved.getSize());
    canonical = valuesOf (*instance);

    {
        // Starts from the setup's problems so that a failure while settling counts against the
        // round trip.
        Problems problems = setup;
        if (saved.getSize() == 0)
            problems.add ("the state is empty");
        // Saved values may differ from the requested ones only within the quantisation tolerance:
        // a continuous parameter set to 0.4 may come back as 0.42 but not as 0.43.
        for (int i = 0; i < params.size(); ++i)
            if (std::abs (canonical[(size_t) i] - requested[(size_t) i]) > quantisationTolerance (*params[i]))
                problems.add ("\"", params[i]->getName (64).toStdString(), "\" saved as ", num (canonical[(size_t) i]),
                              " after being set to ", num (requested[(size_t) i]));

        // Randomising every parameter, bypass included, before restoring makes sure the restore
        // really sets each value rather than leaving it unchanged.
        setRandomValues (ctx, *instance, true);
        settle (ctx, *instance, problems);
        instance->setStateInformation (saved.getData(), (int) saved.getSize());
        settle (ctx, *instance, problems);
        const auto restored = valuesOf (*instance);
        for (int i = 0; i < params.size(); ++i)
            if (! sameSavedValue (*params[i], restored[(size_t) i], canonical[(size_t) i]))
                problems.add ("\"", params[i]->getName (64).toStdString(), "\" restored as ", num (restored[(size_t) i]),
                              " instead of ", num (canonical[(size_t) i]));
        report.check (ctx.name ("strict.state_round_trip"), problems.empty(), problems.str());
    }

    {
        Problems problems;
        auto fresh = createInstance (ctx, 44100.0, 256, error);
        if (fresh == nullptr)
            problems.add ("opening a fresh instance failed: ", error.toStdString());
        else
        {
            // The state is applied before prepareToPlay and at another rate and block size, so
            // restoring must work on an instance that was never prepared.
            fresh->setStateInformation (saved.getData(), (int) saved.getSize());
            fresh->prepareToPlay (44100.0, 256);
            runAudio (ctx, *fresh, 4096, 256, 256, Signal::noise, problems);
            const auto restored = valuesOf (*fresh);
            // Bounded by both lengths, so a fresh instance with a different parameter count cannot
            // index past its values.
            for (int i = 0; i < params.size() && i < (int) restored.size(); ++i)
                if (! sameSavedValue (*params[i], restored[(size_t) i], canonical[(size_t) i]))
                    problems.add ("\"", params[i]->getName (64).toStdString(), "\" restored as ", num (restored[(size_t) i]),
                                  " in a fresh instance instead of ", num (canonical[(size_t) i]));

            // The fresh instance's own saved state is loaded into the first instance and must
            // reproduce the reference values; the first mismatch ends the loop.
            juce::MemoryBlock again;
            fresh->getStateInformation (again);
            instance->setStateInformation (again.getData(), (int) again.getSize());
            const auto twice = valuesOf (*instance);
            for (size_t i = 0; i < twice.size(); ++i)
                if (! sameSavedValue (*params[(int) i], twice[i], canonical[i]))
                {
                    problems.add ("the state saved by the fresh instance restores \"", params[(int) i]->getName (64).toStdString(),
                                  "\" as ", num (twice[i]));
                    break;
                }
            fresh->releaseResources();
        }
        report.check (ctx.name ("strict.state_into_fresh_instance"), problems.empty(), problems.str());
    }

    {
        // Damaged states: random bytes, empty, truncated copies, and the same
        // inside the host's wrapper so that they reach the plug-in itself.
        Problems problems;
        // The blob list starts with an empty state, then adds random blocks of 1, 7, 64 and 4096
        // bytes and copies of the saved state cut to 5 %, 30 %, 50 %, 80 % and 97 % of its size.
        std::vector<juce::MemoryBlock> blobs;
        blobs.emplace_back();
        std::uniform_int_distribution<int> byte (0, 255);
        auto randomBytes = [&] (size_t size) {
            juce::MemoryBlock b (size);
            for (size_t i = 0; i < size; ++i)
                b[i] = (char) byte (ctx.random);
            return b;
        };
        for (const size_t size : { (size_t) 1, (size_t) 7, (size_t) 64, (size_t) 4096 })
            blobs.push_back (randomBytes (size));
        for (const double fraction : { 0.05, 0.3, 0.5, 0.8, 0.97 })
            blobs.emplace_back (saved.getData(), (size_t) ((double) saved.getSize() * fraction));

        // The component part of the host state, damaged and wrapped again.
        juce::MemoryBlock component;
        // Reads the saved state as JUCE's binary-wrapped XML and takes the base64 text of its
        // IComponent child as the plug-in's own state. If that layout is absent, component stays
        // empty and a problem is recorded.
        if (auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize()))
            if (auto* child = xml->getChildByName ("IComponent"))
                component.fromBase64Encoding (child->getAllSubText());
        if (component.getSize() == 0)
            problems.add ("the host state holds no component state");
        // Rebuilds the same wrapper around any inner bytes, so the damage reaches the plug-in's
        // own parser rather than being rejected by the host's.
        auto wrap = [] (const juce::MemoryBlock& inner) {
            juce::XmlElement state ("VST3PluginState");
            state.createNewChildElement ("IComponent")->addTextElement (inner.toBase64Encoding());
            juce::MemoryBlock out;
            juce::AudioProcessor::copyXmlToBinary (state, out);
            return out;
        };
        // The component cut at 0 %, 10 %, 50 %, 90 % and 99 %; the 0 % cut wraps an empty
        // component.
        for (const double fraction : { 0.0, 0.1, 0.5, 0.9, 0.99 })
            blobs.push_back (wrap (juce::MemoryBlock (component.getData(), (size_t) ((double) component.getSize() * fraction))));
        // For each small size both a random block and the component's first bytes are wrapped;
        // std::min keeps the copy inside a short component.
        for (const size_t size : { (size_t) 1, (size_t) 3, (size_t) 8, (size_t) 16, (size_t) 40 })
        {
            blobs.push_back (wrap (randomBytes (size)));
            blobs.push_back (wrap (juce::MemoryBlock (component.getData(), std::min (size, component.getSize()))));
        }
        {
            juce::MemoryBlock noise (2048);
            for (size_t i = 0; i < noise.getSize(); ++i)
                noise[i] = (char) byte (ctx.random);
            blobs.push_back (wrap (noise));
            auto flipped = component;
            // Alters every fifth byte starting from the first, keeping the length while corrupting
            // the contents.
            for (size_t i = 0; i < flipped.getSize(); i += 5)
                flipped[i] = (char) (flipped[i] ^ 0x21);
            blobs.push_back (wrap (flipped));
            // A well-formed document with values far outside every range.
            auto text = component.toString();
            // Treats the component as text from its first "<". Each direct child with a "value"
            // attribute gets a huge or NaN text, so the document stays well formed while its
            // values are out of range.
            if (auto xml = juce::parseXML (text.fromFirstOccurrenceOf ("<", true, false)))
            {
                for (auto* param : xml->getChildIterator())
                    if (param->hasAttribute ("value"))
                        param->setAttribute ("value", byte (ctx.random) % 2 == 0 ? "1e30" : "-nan");
                juce::MemoryBlock odd;
                juce::AudioProcessor::copyXmlToBinary (*xml, odd);
                blobs.push_back (wrap (odd));
            }
        }

        // After each blob every value must stay within [0, 1] and audio must remain finite. With a
        // full list of 28 blobs, the problems name each one by its index.
        for (size_t b = 0; b < blobs.size(); ++b)
        {
            instance->setStateInformation (blobs[b].getData(), (int) blobs[b].getSize());
            checkValuesSane (*instance, problems, "after damaged state " + std::to_string (b));
            runAudio (ctx, *instance, 2048, 0, 512, Signal::noise, problems);
        }
        pump (20);

        // Loading the valid state after all the damage must still give the reference values; the
        // first mismatch ends the loop.
        instance->setStateInformation (saved.getData(), (int) saved.getSize());
        const auto restored = valuesOf (*instance);
        for (size_t i = 0; i < restored.size(); ++i)
            if (! sameSavedValue (*params[(int) i], restored[i], canonical[i]))
            {
                problems.add ("a valid state no longer restores \"", params[(int) i]->getName (64).toStdString(),
                              "\" after the damaged ones (", num (restored[i]), " instead of ", num (canonical[i]), ")");
                break;
            }
        report.check (ctx.name ("strict.state_damaged"), problems.empty(), problems.str());
        report.note (ctx.name ("strict.state_damaged"), std::to_string (blobs.size()) + " damaged states tried");
    }
    instance->releaseResources();
}

//==============================================================================
void checkThreading (Context& ctx)
{
    auto& report = ctx.report;
    juce::String error;
    auto instance = createInstance (ctx, 48000.0, 256, error);
    if (! report.check (ctx.name ("strict.threading_instance"), instance != nullptr, error.toStdString()))
        return;
    instance->prepareToPlay (48000.0, 256);

    // The stop flag and the counters are atomics because the two worker threads write them while
    // this thread reads them.
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 }, bad { 0 }, edits { 0 };
    auto& params = instance->getParameters();

    // The audio thread keeps its own generator seeded from ctx.seed, so it never touches
    // ctx.random, which is not safe to share across threads. Bad samples are counted, but
    // processing does not stop.
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        std::mt19937 random (ctx.seed + 11);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        while (! stop.load())
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (c, i, noise (random));
            midi.clear();
            instance->processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    if (! std::isfinite (buffer.getSample (c, i)) || std::abs (buffer.getSample (c, i)) > Context::outputBound)
                        ++bad;
            ++blocks;
            // The 0.5 ms pause caps the loop at about 4000 blocks in 2 s, so the fewer-than-50
            // test below only catches real stalls.
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    });

    // Picks a random non-bypass parameter and changes it inside a begin/end gesture with host
    // notification; after every 16 edits the thread sleeps for 1 ms.
    std::thread automation ([&] {
        std::mt19937 random (ctx.seed + 23);
        std::uniform_int_distribution<int> pick (0, params.size() - 1);
        std::uniform_real_distribution<float> uniform (0.0f, 1.0f);
        while (! stop.load())
        {
            auto* p = params[pick (random)];
            if (p == instance->getBypassParameter())
                continue;
            p->beginChangeGesture();
            p->setValueNotifyingHost (uniform (random));
            p->endChangeGesture();
            if (++edits % 16 == 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    Problems problems;
    const auto start = Clock::now();
    int states = 0;
    // For 2 s the message thread handles messages, reads every parameter's text and takes a state
    // snapshot on every eighth pass while both other threads run.
    while (secondsSince (start) < 2.0)
    {
        pump (25);
        // The message thread reads texts and takes state snapshots meanwhile.
        for (auto* p : params)
            if (p->getCurrentValueAsText().isEmpty())
                problems.add ("\"", p->getName (64).toStdString(), "\" has no text while automated");
        if (++states % 8 == 0)
        {
            juce::MemoryBlock state;
            instance->getStateInformation (state);
            if (state.getSize() == 0)
                problems.add ("an empty state while automated");
        }
    }
    // Both threads are joined before the counters are read and before anything else touches the
    // instance, so the checks below run single-threaded.
    stop = true;
    audio.join();
    automation.join();
    pump (50);

    if (blocks.load() < 50)
        problems.add ("only ", blocks.load(), " blocks were processed in 2 s");
    if (bad.load() > 0)
        problems.add (bad.load(), " non-finite or unbounded output samples while automated");
    checkValuesSane (*instance, problems, "after the automation");

    // The pipeline still carries values afterwards.
    std::vector<float> requested;
    // After the threads end, new random values must still save within the quantisation tolerance;
    // only the first mismatch is reported.
    setRandomValues (ctx, *instance, false);
    requested = valuesOf (*instance);
    settle (ctx, *instance, problems);
    juce::MemoryBlock state;
    instance->getStateInformation (state);
    instance->setStateInformation (state.getData(), (int) state.getSize());
    const auto values = valuesOf (*instance);
    for (int i = 0; i < params.size(); ++i)
        if (std::abs (values[(size_t) i] - requested[(size_t) i]) > quantisationTolerance (*params[i]))
        {
            problems.add ("after the automation, \"", params[i]->getName (64).toStdString(), "\" set to ",
                          num (requested[(size_t) i]), " is saved as ", num (values[(size_t) i]));
            break;
        }
    report.check (ctx.name ("strict.automation_from_another_thread"), problems.empty(), problems.str());
    report.note (ctx.name ("strict.automation_from_another_thread"),
                 std::to_string (blocks.load()) + " blocks and " + std::to_string (edits.load()) + " edits in 2 s");
    instance->releaseResources();
}

//==============================================================================
void checkPrepareRelease (Context& ctx)
{
    auto& report = ctx.report;
    juce::String error;
    auto instance = createInstance (ctx, 44100.0, 512, error);
    if (! report.check (ctx.name ("strict.prepare_release_instance"), instance != nullptr, error.toStdString()))
        return;

    Problems problems;
    struct Setting
    {
        double rate;
        int block;
    };
    // Rates from 22050 to 192000 Hz and block sizes from 1 to 4096, with each setting changing
    // both values from the one before.
    const Setting settings[] = { { 44100.0, 512 }, { 96000.0, 64 }, { 48000.0, 2048 }, { 22050.0, 256 },
                                 { 192000.0, 1024 }, { 48000.0, 1 }, { 88200.0, 128 }, { 44100.0, 4096 } };
    for (const auto& s : settings)
    {
        instance->prepareToPlay (s.rate, s.block);
        // Random block sizes up to the prepared size over at least four blocks or 50 ms: 48000 Hz
        // with blocks of 1 gives max(4, 2400) = 2400 samples, and 192000 Hz with 1024 gives 9600.
        runAudio (ctx, *instance, std::max (s.block * 4, (int) (s.rate * 0.05)), 0, s.block, Signal::noise, problems);
        // A second prepare without a release, as some hosts do.
        instance->prepareToPlay (s.rate, s.block);
        runAudio (ctx, *instance, s.block * 2, s.block, s.block, Signal::sine, problems);
        instance->releaseResources();
        // The first failing setting ends the loop and names its rate and block size.
        if (! problems.empty())
        {
            problems.add ("at ", num (s.rate), " Hz with blocks of ", s.block);
            break;
        }
    }
    // The loop has already released, so this is a second release in a row, which the plug-in must
    // also accept.
    instance->releaseResources();
    report.check (ctx.name ("strict.prepare_release_cycles"), problems.empty(), problems.str());
}
} // namespace tramlo::strict
