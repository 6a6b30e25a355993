// Processing checks: sample sizes, setup, block sizes, flushes, silence flags,
// parameter changes inside blocks, bypass, tails, inactive buses, offline
// processing, speaker arrangements and suspend/resume cycles.
#include "Vst3ConformanceChecks.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <chrono>
#include <thread>

#include <pluginterfaces/vst/vstspeaker.h>

namespace tramlo::vst3check
{
using validate::Problems;
using Signal = AudioRunner::Signal;

namespace
{
// Only the four arrangements used by these checks get names. Any other value prints as its
// hexadecimal bit mask after "0x".
std::string arrangementName (Vst::SpeakerArrangement a)
{
    if (a == Vst::SpeakerArr::kMono)
        return "mono";
    if (a == Vst::SpeakerArr::kStereo)
        return "stereo";
    if (a == Vst::SpeakerArr::k51)
        return "5.1";
    if (a == Vst::SpeakerArr::kEmpty)
        return "empty";
    return "0x" + [a] { std::ostringstream s; s << std::hex << a; return s.str(); }();
}
} // namespace

//==============================================================================
void checkProcessing (Context& ctx, PluginInstance& instance)
{
    auto& report = ctx.report;
    auto& component = *instance.component;
    auto& processor = *instance.processor;
    const int maxBlock = Context::maxBlock;
    const double rate = Context::sampleRate;

    report.check ("processing.sample_size_32", processor.canProcessSampleSize (Vst::kSample32) == kResultTrue,
                  "32-bit processing is not supported");
    const bool supports64 = processor.canProcessSampleSize (Vst::kSample64) == kResultTrue;
    report.note ("processing.sample_size_64", supports64 ? "supported" : "not supported");
    // The refusal is tested only when 64-bit is not advertised: a setup that the plug-in accepts
    // despite saying it cannot process 64-bit fails.
    if (! supports64)
        report.check ("processing.setup_64_refused", ! setup (processor, rate, maxBlock, Vst::kRealtime, Vst::kSample64),
                      "setupProcessing accepted 64-bit samples that canProcessSampleSize refuses");

    // The offline setup runs first and the realtime one second, so the instance is left set up for
    // realtime processing.
    report.check ("processing.setup", setup (processor, rate, maxBlock, Vst::kOffline) && setup (processor, rate, maxBlock),
                  "setupProcessing refused a 48 kHz, 32-bit, 1024-sample setup");

    {
        Problems problems;
        if (component.setActive (true) != kResultOk)
            problems.add ("setActive(true) failed");
        const auto p = processor.setProcessing (true);
        // kNotImplemented is accepted alongside kResultOk. Any other result from
        // setProcessing(true) counts as a problem.
        if (p != kResultOk && p != kNotImplemented)
            problems.add ("setProcessing(true) returned ", p);
        report.check ("processing.activate", problems.empty(), problems.str());
    }

    report.check ("processing.latency", processor.getLatencySamples() == 0,
                  "latency is " + std::to_string (processor.getLatencySamples()) + " samples");

    {
        const auto tail = processor.getTailSamples();
        // The tail may be kNoTail, kInfiniteTail, or at most 60 seconds of samples; at 48000 Hz
        // that limit is 2,880,000 samples.
        const bool sane = tail == Vst::kNoTail || tail == Vst::kInfiniteTail || tail <= (uint32) (60.0 * rate);
        report.check ("processing.tail_reported", sane, "tail of " + std::to_string (tail) + " samples is over a minute");
        report.note ("processing.tail_reported",
                     tail == Vst::kInfiniteTail ? std::string ("infinite")
                                                : std::to_string (tail) + " samples at 48 kHz (" + formatNumber (tail / rate) + " s)");
    }

    AudioRunner stereo (2, 2, maxBlock, rate);
    for (const int blockSize : { 1, 2, 32, 64, 256, maxBlock })
    {
        Problems problems;
        // Each size processes at least 4096 samples. Block 1 runs 4096 one-sample calls, and block
        // 1024 runs max(4096, 4096) = 4096 samples in four calls.
        runAudio (ctx, stereo, processor, std::max (4 * blockSize, 4096), blockSize, Signal::noise, problems);
        report.check ("processing.block_size_" + std::to_string (blockSize), problems.empty(), problems.str());
    }

    {
        Problems problems;
        runAudio (ctx, stereo, processor, (int) rate, 0, Signal::sine, problems);
        runAudio (ctx, stereo, processor, (int) rate / 2, 0, Signal::noise, problems);
        report.check ("processing.random_block_sizes", problems.empty(), problems.str());
    }

    {
        Problems problems;
        // Sixteen samples are generated but zero are processed, so the buffers are valid while
        // numSamples is 0.
        stereo.generate (Signal::noise, 16, ctx.random);
        if (const auto r = stereo.process (processor, 0); r != kResultOk)
            problems.add ("process with zero samples and buses returned ", r);
        ParameterChanges changes;
        if (const auto r = flushParameters (processor, changes); r != kResultOk)
            problems.add ("a flush call without buses returned ", r);
        report.check ("processing.zero_samples", problems.empty(), problems.str());
    }

    {
        // Parameter changes in a flush call must reach the processor.
        Problems problems;
        ParameterChanges changes;
        std::vector<double> requested;
        for (const auto& p : ctx.params)
        {
            // Bypass is flushed as 0 so that later checks do not run with the effect bypassed.
            // Every other parameter gets a random value that the state must then reproduce.
            const double v = p.info.id == ctx.bypassId ? 0.0 : randomValue (ctx, p.info);
            requested.push_back (v);
            changes.add (p.info.id, 0, v);
        }
        if (const auto r = flushParameters (processor, changes); r != kResultOk)
            problems.add ("the flush call returned ", r);
        const auto values = componentValues (ctx, instance, problems);
        // `values` is indexed like ctx.params. A mismatch counts only when it is larger than the
        // parameter's quantisation tolerance, so stepped parameters may round.
        for (size_t i = 0; i < ctx.params.size(); ++i)
            if (std::abs (values[i] - requested[i]) > quantisationTolerance (ctx.params[i].info))
                problems.add ("\"", ctx.params[i].title, "\" was flushed as ", formatNumber (requested[i]), " but the state holds ",
                              formatNumber (values[i]));
        report.check ("processing.flush_applies_parameters", problems.empty(), problems.str());
    }

    {
        Problems problems;
        // The input silence flags stay set for these eight blocks only and are cleared again
        // before the next check.
        stereo.flagInputSilence = true;
        for (int block = 0; block < 8; ++block)
        {
            stereo.generate (Signal::silence, 512, ctx.random);
            if (stereo.process (processor, 512) != kResultOk)
                problems.add ("process with silence flags failed");
            if (! stereo.outputFinite (512))
                problems.add ("non-finite output for flagged silence");
            for (int c = 0; c < stereo.numOutputs(); ++c)
            {
                // Bit c of the output silence mask stands for channel c. Only channels the plug-in
                // marks silent must hold exact zeros, and unmarked channels are not inspected.
                if ((stereo.outputSilenceFlags() & ((uint64) 1 << c)) == 0)
                    continue;
                // The break limits the report to the first non-zero sample per channel per block.
                for (int i = 0; i < 512; ++i)
                    if (stereo.sampleAt (c, i) != 0.0f)
                    {
                        problems.add ("output channel ", c, " is flagged silent but holds ", formatNumber (stereo.sampleAt (c, i)));
                        break;
                    }
            }
        }
        stereo.flagInputSilence = false;
        report.check ("processing.silence_flags", problems.empty(), problems.str());
    }

    {
        // Every parameter changes four times inside one block.
        Problems problems;
        // Each parameter gets four points in a 256-sample block: 0 at offset 0, 1 at 85, a random
        // value at 170, and its default at 255 (n / 3 and 2 * n / 3 with integer division).
        runAudio (ctx, stereo, processor, 256, 256, Signal::noise, problems, [&ctx] (ParameterChanges& changes, int n) {
            for (const auto& p : ctx.params)
            {
                if (p.info.id == ctx.bypassId)
                    continue;
                changes.add (p.info.id, 0, 0.0);
                changes.add (p.info.id, n / 3, 1.0);
                changes.add (p.info.id, 2 * n / 3, randomValue (ctx, p.info));
                changes.add (p.info.id, n - 1, p.info.defaultNormalizedValue);
            }
        });
        // With one-sample blocks, every change lands at offset 0, and the value changes on each
        // call.
        runAudio (ctx, stereo, processor, 512, 1, Signal::noise, problems, [&ctx] (ParameterChanges& changes, int) {
            for (const auto& p : ctx.params)
                if (p.info.id != ctx.bypassId)
                    changes.add (p.info.id, 0, randomValue (ctx, p.info));
        });
        report.check ("processing.parameter_changes_in_block", problems.empty(), problems.str());
    }

    {
        Problems problems;
        // The two near-edge values test just inside the range. On the first pass that fails, the
        // message records which extreme caused it and the loop stops.
        for (const double extreme : { 0.0, 1.0, 1.0e-9, 1.0 - 1.0e-9 })
        {
            runAudio (ctx, stereo, processor, (int) rate / 4, 0, Signal::noise, problems, [&ctx, extreme] (ParameterChanges& changes, int) {
                for (const auto& p : ctx.params)
                    if (p.info.id != ctx.bypassId)
                        changes.add (p.info.id, 0, extreme);
            });
            if (! problems.empty())
            {
                problems.add ("with every parameter at ", formatNumber (extreme));
                break;
            }
        }
        report.check ("processing.parameter_extremes", problems.empty(), problems.str());
    }

    {
        // Seeded automation: random points at random offsets over random blocks.
        Problems problems;
        runAudio (ctx, stereo, processor, (int) rate * 2, 0, Signal::noise, problems, [&ctx] (ParameterChanges& changes, int n) {
            std::uniform_int_distribution<int> pick (0, (int) ctx.params.size() - 1), points (1, 4), offset (0, n - 1);
            // Each block touches up to six randomly picked parameters, possibly the same one
            // twice. Each gets one to four points at unsorted random offsets, and a bypass pick is
            // skipped rather than replaced.
            const int touched = std::uniform_int_distribution<int> (0, 6) (ctx.random);
            for (int t = 0; t < touched; ++t)
            {
                const auto& p = ctx.params[(size_t) pick (ctx.random)].info;
                if (p.id == ctx.bypassId)
                    continue;
                const int count = points (ctx.random);
                for (int k = 0; k < count; ++k)
                    changes.add (p.id, offset (ctx.random), randomValue (ctx, p));
            }
        });
        report.check ("processing.parameter_automation_fuzz", problems.empty(), problems.str());
    }

    if (ctx.haveBypass)
    {
        // A bypassed effect without latency passes its input through once any
        // crossfade has settled.
        Problems problems;
        // 0.2 s with bypass on lets any crossfade finish. Then one 512-sample block is compared
        // with its input, and only when latency is zero. The last 0.2 s switches bypass off again.
        runAudio (ctx, stereo, processor, (int) (rate * 0.2), 512, Signal::noise, problems,
                  [&ctx] (ParameterChanges& changes, int) { changes.add (ctx.bypassId, 0, 1.0); });
        stereo.generate (Signal::noise, 512, ctx.random);
        if (stereo.process (processor, 512) != kResultOk)
            problems.add ("process while bypassed failed");
        const auto difference = stereo.maxOutputDifferenceFromInput (512);
        if (processor.getLatencySamples() == 0 && difference > 1.0e-6f)
            problems.add ("bypassed output differs from the input by up to ", formatNumber (difference));
        runAudio (ctx, stereo, processor, (int) (rate * 0.2), 512, Signal::noise, problems,
                  [&ctx] (ParameterChanges& changes, int) { changes.add (ctx.bypassId, 0, 0.0); });
        report.check ("processing.bypass_passes_audio", problems.empty(), problems.str());
    }

    {
        // After the reported tail, silence in gives silence out: with the
        // defaults, and with random settings (the tail may depend on them).
        auto silenceAfterTail = [&] (const std::string& name, bool randomSettings) {
            Problems problems;
            ParameterChanges settings;
            for (const auto& p : ctx.params)
                settings.add (p.info.id, 0,
                              p.info.id == ctx.bypassId ? 0.0
                                                        : randomSettings ? randomValue (ctx, p.info) : p.info.defaultNormalizedValue);
            // The flushed settings apply to this call only, and the 0.5 s of noise that follows
            // fills any reverb or delay state before the silence starts.
            flushParameters (processor, settings);
            runAudio (ctx, stereo, processor, (int) (rate * 0.5), 0, Signal::noise, problems);
            const auto tail = processor.getTailSamples();
            if (tail == Vst::kInfiniteTail)
            {
                // Returning here skips the report.check below, so an infinite tail shows this name
                // only as a skip.
                report.skip (name, "the plug-in reports an infinite tail");
                return;
            }
            // The wait is the tail capped at 10 s, plus 0.25 s. At 48000 Hz, a 96000-sample tail
            // gives 96000 + 12000 = 108000 samples, and any tail over 480000 gives 492000.
            const int settle = (int) std::min<uint64> (tail, (uint64) (10.0 * rate)) + (int) (0.25 * rate);
            runAudio (ctx, stereo, processor, settle, 512, Signal::silence, problems);
            stereo.generate (Signal::silence, maxBlock, ctx.random);
            stereo.process (processor, maxBlock);
            const auto peak = stereo.peakOutput (maxBlock);
            // 1.0e-4 is -80 dBFS, so output must fall below that level on the block after the
            // wait.
            if (peak > 1.0e-4f)
                problems.add ("output peak ", formatNumber (peak), " (", formatNumber (20.0 * std::log10 (peak)), " dBFS) ", settle,
                              " samples into silence with a reported tail of ", tail);
            if (stereo.outputHasSubnormals (maxBlock))
                problems.add ("subnormal output values after the tail");
            report.check (name, problems.empty(), problems.str());
        };
        silenceAfterTail ("processing.silence_after_tail", false);
        for (int round = 0; round < 3; ++round)
            silenceAfterTail ("processing.silence_after_tail_random_settings_" + std::to_string (round + 1), true);

        // The random rounds leave random settings in place, so the defaults are flushed again for
        // the checks that follow.
        ParameterChanges defaults;
        for (const auto& p : ctx.params)
            defaults.add (p.info.id, 0, p.info.defaultNormalizedValue);
        flushParameters (processor, defaults);
    }

    {
        // An effect at its defaults makes itself heard. Engines may be built
        // asynchronously (on the plug-in's own message thread here), so allow
        // a few seconds of wall time.
        Problems problems;
        ParameterChanges defaults;
        for (const auto& p : ctx.params)
            defaults.add (p.info.id, 0, p.info.defaultNormalizedValue);
        flushParameters (processor, defaults);
        float peak = 0.0f;
        const auto start = std::chrono::steady_clock::now();
        // The loop polls for up to five seconds of wall time, sleeping 5 ms between runs. Only the
        // last 512-sample block of each run is measured, against 1.0e-3, which is -60 dBFS.
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds (5))
        {
            runAudio (ctx, stereo, processor, 2048, 512, Signal::noise, problems);
            peak = stereo.peakOutput (512);
            if (peak > 1.0e-3f || ! problems.empty())
                break;
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        // Writing ! (peak > 1.0e-3f) also treats a NaN peak as inaudible, which a plain peak <=
        // 1.0e-3f would not.
        if (problems.empty() && ! (peak > 1.0e-3f))
            problems.add ("full-scale noise still comes out at a peak of ", formatNumber (peak), " after 5 s");
        report.check ("processing.audible_at_defaults", problems.empty(), problems.str());
    }

    {
        // Inactive buses may come with null sample buffers.
        Problems problems;
        for (const auto direction : { Vst::kInput, Vst::kOutput })
        {
            // Bus activation is changed only while the instance is inactive and not processing,
            // then processing resumes with the bus off.
            setActiveProcessing (instance, false);
            component.activateBus (Vst::kAudio, direction, 0, false);
            setActiveProcessing (instance, true);
            AudioRunner runner (2, 2, maxBlock, rate);
            (direction == Vst::kInput ? runner.nullInputBuffers : runner.nullOutputBuffers) = true;
            for (int block = 0; block < 4; ++block)
            {
                runner.generate (Signal::noise, 256, ctx.random);
                const auto r = runner.process (processor, 256);
                if (r != kResultOk)
                    problems.add ("process with an inactive ", direction == Vst::kInput ? "input" : "output",
                                  " and null buffers returned ", r);
                // Output finiteness is checked only when the input is off, because with the output
                // off there are no output buffers to read.
                if (direction == Vst::kInput && ! runner.outputFinite (256))
                    problems.add ("unwritten or non-finite output with an inactive input");
            }
            setActiveProcessing (instance, false);
            component.activateBus (Vst::kAudio, direction, 0, true);
            setActiveProcessing (instance, true);
        }
        // After both buses are re-enabled, a normal run confirms that processing recovers with
        // full buffers.
        runAudio (ctx, stereo, processor, 4096, 512, Signal::noise, problems);
        report.check ("processing.inactive_buses_null_buffers", problems.empty(), problems.str());
    }

    {
        Problems problems;
        setActiveProcessing (instance, false);
        if (! setup (processor, rate, maxBlock, Vst::kOffline))
            problems.add ("setupProcessing for offline processing failed");
        setActiveProcessing (instance, true);
        // One second of audio in offline mode. Afterwards the setup returns to realtime, but the
        // instance is left inactive.
        runAudio (ctx, stereo, processor, (int) rate, 0, Signal::noise, problems, nullptr, Vst::kOffline);
        setActiveProcessing (instance, false);
        setup (processor, rate, maxBlock);
        report.check ("processing.offline", problems.empty(), problems.str());
    }
}

//==============================================================================
void checkArrangements (Context& ctx, PluginInstance& instance)
{
    auto& report = ctx.report;
    auto& component = *instance.component;
    auto& processor = *instance.processor;
    using namespace Vst::SpeakerArr;

    struct Pair
    {
        Vst::SpeakerArrangement in, out;
        const char* name;
    };

    // Only bus 0 in each direction is queried, and both calls must return kResultOk.
    auto query = [&processor] (Vst::SpeakerArrangement& in, Vst::SpeakerArrangement& out) {
        return processor.getBusArrangement (Vst::kInput, 0, in) == kResultOk
               && processor.getBusArrangement (Vst::kOutput, 0, out) == kResultOk;
    };

    // The getBusInfo result is ignored. The zero-initialised info then reports 0 channels, so a
    // failure shows up as a channel mismatch.
    auto busChannels = [&component] (Vst::BusDirection direction) {
        Vst::BusInfo info {};
        component.getBusInfo (Vst::kAudio, direction, 0, info);
        return info.channelCount;
    };

    // The arrangement is changed while inactive. processWith activates the instance, runs 8192
    // noise samples through a runner sized to the arrangement's channel counts, and then
    // deactivates it again.
    auto processWith = [&] (Vst::SpeakerArrangement in, Vst::SpeakerArrangement out, Problems& problems) {
        component.setActive (true);
        processor.setProcessing (true);
        AudioRunner runner (getChannelCount (in), getChannelCount (out), Context::maxBlock, Context::sampleRate);
        runAudio (ctx, runner, processor, 8192, 0, Signal::noise, problems);
        processor.setProcessing (false);
        component.setActive (false);
    };

    // These three pairs must return kResultTrue, read back unchanged, match the bus infos' channel
    // counts and process.
    const Pair accepted[] = { { kMono, kMono, "mono_mono" }, { kStereo, kStereo, "stereo_stereo" }, { kMono, kStereo, "mono_stereo" } };
    for (const auto& pair : accepted)
    {
        Problems problems;
        auto in = pair.in, out = pair.out;
        const auto result = processor.setBusArrangements (&in, 1, &out, 1);
        if (result != kResultTrue)
            problems.add ("refused (", result, ")");
        else
        {
            Vst::SpeakerArrangement qin = 0, qout = 0;
            if (! query (qin, qout))
                problems.add ("getBusArrangement failed");
            else if (qin != pair.in || qout != pair.out)
                problems.add ("queried back as ", arrangementName (qin), " -> ", arrangementName (qout));
            if (busChannels (Vst::kInput) != getChannelCount (pair.in) || busChannels (Vst::kOutput) != getChannelCount (pair.out))
                problems.add ("bus infos report ", busChannels (Vst::kInput), " -> ", busChannels (Vst::kOutput), " channels");
            processWith (pair.in, pair.out, problems);
        }
        report.check ("arrangements." + std::string (pair.name), problems.empty(), problems.str());
    }

    // These pairs may be accepted or refused. Accepting one is only noted, while refusing one
    // requires the plug-in to accept the arrangement it then reports.
    const Pair refused[] = { { kStereo, kMono, "stereo_mono" }, { k51, k51, "surround_51" }, { kStereo, kEmpty, "stereo_empty" } };
    for (const auto& pair : refused)
    {
        Problems problems;
        auto in = pair.in, out = pair.out;
        const auto result = processor.setBusArrangements (&in, 1, &out, 1);
        Vst::SpeakerArrangement qin = 0, qout = 0;
        if (! query (qin, qout))
            problems.add ("getBusArrangement failed");
        else if (result == kResultTrue)
        {
            if (qin != pair.in || qout != pair.out)
                problems.add ("accepted but queried back as ", arrangementName (qin), " -> ", arrangementName (qout));
            else
                processWith (qin, qout, problems);
            report.note ("arrangements." + std::string (pair.name), "accepted");
        }
        else
        {
            // The host then adopts what the plug-in offers instead.
            auto offeredIn = qin, offeredOut = qout;
            if (processor.setBusArrangements (&offeredIn, 1, &offeredOut, 1) != kResultTrue)
                problems.add ("refused, and also refuses the offered ", arrangementName (qin), " -> ", arrangementName (qout));
            else
                processWith (qin, qout, problems);
            report.note ("arrangements." + std::string (pair.name),
                         "refused; offers " + arrangementName (qin) + " -> " + arrangementName (qout));
        }
        report.check ("arrangements." + std::string (pair.name), problems.empty(), problems.str());
    }

    {
        // More arrangements than buses: whatever the answer, the buses must keep
        // a consistent arrangement that processes.
        Problems problems;
        // Starting from mono means that an applied stereo request can be told apart from one that
        // was ignored.
        auto in = kMono, out = kMono;
        processor.setBusArrangements (&in, 1, &out, 1);
        Vst::SpeakerArrangement ins[2] = { kStereo, kStereo }, outs[2] = { kStereo, kStereo };
        const auto tooManyIns = processor.setBusArrangements (ins, 2, outs, 1);
        const auto tooManyOuts = processor.setBusArrangements (ins, 1, outs, 2);
        Vst::SpeakerArrangement qin = 0, qout = 0;
        if (! query (qin, qout))
            problems.add ("getBusArrangement failed");
        else
        {
            const bool accepted = tooManyIns == kResultTrue || tooManyOuts == kResultTrue;
            const bool unchanged = qin == kMono && qout == kMono;
            const bool applied = qin == kStereo && qout == kStereo;
            // Either outcome passes as long as both buses agree. Mixed results such as mono ->
            // stereo fail.
            if (! unchanged && ! applied)
                problems.add ("the buses were left at ", arrangementName (qin), " -> ", arrangementName (qout));
            if (busChannels (Vst::kInput) != getChannelCount (qin) || busChannels (Vst::kOutput) != getChannelCount (qout))
                problems.add ("bus infos disagree with the arrangement");
            processWith (qin, qout, problems);
            if (accepted && unchanged)
                report.note ("arrangements.too_many_buses",
                             "accepted without applying anything (the framework's wrapper answers kResultTrue here)");
        }
        report.check ("arrangements.too_many_buses", problems.empty(), problems.str());
    }

    {
        auto in = kStereo, out = kStereo;
        // Stereo -> stereo is restored so that later checks run on the default two-channel layout.
        report.check ("arrangements.restore_stereo", processor.setBusArrangements (&in, 1, &out, 1) == kResultTrue,
                      "stereo -> stereo refused at the end");
    }
}

//==============================================================================
void checkLifecycle (Context& ctx, PluginInstance& instance)
{
    auto& report = ctx.report;
    auto& component = *instance.component;
    auto& processor = *instance.processor;

    Problems problems;
    std::map<double, uint32> tails;
    // The rates are paired by index with the block sizes. 44100 appears twice, so its tails entry
    // holds the value from the later cycle.
    const double rates[] = { 44100.0, 48000.0, 96000.0, 88200.0, 44100.0, 192000.0 };
    const int blocks[] = { 512, 1024, 64, 2048, 256, 4096 };
    for (size_t cycle = 0; cycle < std::size (rates); ++cycle)
    {
        // Only kResultFalse counts as a failure here, so kNotImplemented passes, as in the
        // activate check.
        if (processor.setProcessing (false) == kResultFalse)
            problems.add ("setProcessing(false) failed in cycle ", cycle);
        if (component.setActive (false) != kResultOk)
            problems.add ("setActive(false) failed in cycle ", cycle);
        if (! setup (processor, rates[cycle], blocks[cycle]))
            problems.add ("setupProcessing at ", formatNumber (rates[cycle]), " Hz and ", blocks[cycle], " samples failed");
        if (component.setActive (true) != kResultOk)
            problems.add ("setActive(true) failed in cycle ", cycle);
        if (processor.setProcessing (true) == kResultFalse)
            problems.add ("setProcessing(true) failed in cycle ", cycle);
        tails[rates[cycle]] = processor.getTailSamples();

        AudioRunner runner (2, 2, blocks[cycle], rates[cycle]);
        // 0.1 s of noise at each cycle's rate, for example 4410 samples at 44100 Hz.
        runAudio (ctx, runner, processor, (int) (rates[cycle] * 0.1), 0, Signal::noise, problems);
        // Idle toggles without audio in between.
        processor.setProcessing (false);
        processor.setProcessing (true);
        runAudio (ctx, runner, processor, blocks[cycle], blocks[cycle], Signal::sine, problems);
    }
    report.check ("lifecycle.suspend_resume", problems.empty(), problems.str());

    {
        Problems tailProblems;
        // 48000 Hz is always among the rates, so this entry is filled in. All tails are compared
        // in seconds against it.
        const auto reference = tails[48000.0];
        for (const auto& [rate, tail] : tails)
        {
            if (tail == Vst::kInfiniteTail || reference == Vst::kInfiniteTail)
            {
                if (tail != reference)
                    tailProblems.add ("the tail is infinite at some rates only");
                continue;
            }
            const double seconds = tail / rate, referenceSeconds = reference / 48000.0;
            // The tolerance is two samples at the lower of the two rates. A 0.1 s tail (4800
            // samples at 48 kHz) must be 9600 samples at 96 kHz, plus or minus about 4 samples.
            if (std::abs (seconds - referenceSeconds) > 2.0 / std::min (rate, 48000.0))
                tailProblems.add (formatNumber (seconds), " s at ", formatNumber (rate), " Hz against ", formatNumber (referenceSeconds), " s at 48 kHz");
        }
        report.check ("lifecycle.tail_follows_sample_rate", tailProblems.empty(), tailProblems.str());
    }

    // The instance returns to the default rate and block size and is left active and processing.
    processor.setProcessing (false);
    component.setActive (false);
    setup (processor, Context::sampleRate, Context::maxBlock);
    component.setActive (true);
    processor.setProcessing (true);
}
} // namespace tramlo::vst3check
