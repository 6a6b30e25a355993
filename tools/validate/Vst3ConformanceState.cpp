// State checks: a round trip into a second instance, stability across save and
// load, bypass persistence, the controller's own state and damaged states.
#include "Vst3ConformanceChecks.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

namespace tramlo::vst3check
{
using validate::Problems;
using Signal = AudioRunner::Signal;

//==============================================================================
void checkState (Context& ctx, PluginInstance& first)
{
    auto& report = ctx.report;
    auto& processor = *first.processor;

    // A second instance built from the same factory and class ID receives the first one's state,
    // so the round trip crosses instances; if it cannot be created, the check fails and no state
    // check below runs.
    PluginInstance second;
    if (! report.check ("state.second_instance",
                        second.create (ctx.factory, ctx.componentCid, static_cast<Vst::IHostApplication*> (&ctx.host), &ctx.handler),
                        second.error))
        return;
    // The second instance is set up, activated and processing like the first before any state
    // reaches it.
    setup (*second.processor, Context::sampleRate, Context::maxBlock);
    second.component->setActive (true);
    second.processor->setProcessing (true);

    // Counts state calls after which a stream still holds references or was released more often
    // than referenced; every noteStream call below adds to it, and state.streams_released reports
    // the total.
    int streamProblems = 0;
    auto noteStream = [&streamProblems] (const MemoryStream& s) {
        if (s.references() != 0 || s.wasOverReleased())
            ++streamProblems;
    };

    // Each parameter's value, in ctx.params order, as the first controller reads it back from the
    // saved state; later checks compare with these within 1e-6 instead of with the requested
    // values, which quantisation may round.
    std::vector<double> canonical;
    MemoryStream saved;
    {
        Problems problems;
        ParameterChanges changes;
        std::vector<double> requested;
        for (const auto& p : ctx.params)
        {
            // The bypass stays off (0.0) while every other parameter takes a random value, all at
            // sample offset 0.
            requested.push_back (p.info.id == ctx.bypassId ? 0.0 : randomValue (ctx, p.info));
            changes.add (p.info.id, 0, requested.back());
        }
        // The changes reach the first processor before getState, so the saved state has to carry
        // them.
        flushParameters (processor, changes);
        if (first.component->getState (&saved) != kResultOk)
            problems.add ("getState failed");
        noteStream (saved);
        // Every reader starts at the stream's beginning, so the stream is rewound before each
        // setState or setComponentState; otherwise the reader would start where the last writer or
        // reader stopped.
        saved.rewind();
        first.controller->setComponentState (&saved);
        noteStream (saved);
        for (const auto& p : ctx.params)
            canonical.push_back (first.controller->getParamNormalized (p.info.id));
        // A requested value may come back off by up to that parameter's quantisationTolerance,
        // such as a stepped parameter rounded to its nearest step.
        for (size_t i = 0; i < canonical.size(); ++i)
            if (std::abs (canonical[i] - requested[i]) > quantisationTolerance (ctx.params[i].info))
                problems.add ("\"", ctx.params[i].title, "\" saved as ", formatNumber (canonical[i]), " after being set to ", formatNumber (requested[i]));

        saved.rewind();
        if (second.component->setState (&saved) != kResultOk)
            problems.add ("the second instance's setState failed");
        noteStream (saved);
        saved.rewind();
        second.controller->setComponentState (&saved);
        noteStream (saved);
        for (size_t i = 0; i < ctx.params.size(); ++i)
        {
            const auto v = second.controller->getParamNormalized (ctx.params[i].info.id);
            if (std::abs (v - canonical[i]) > 1.0e-6)
                problems.add ("\"", ctx.params[i].title, "\" restored as ", formatNumber (v), " instead of ", formatNumber (canonical[i]));
        }
        report.check ("state.round_trip_second_instance", problems.empty(), problems.str());
    }

    {
        // The restored state saves again to the same values.
        Problems problems;
        // The first instance is moved to other random values (bypass untouched), so a value it
        // still held could not pass for a restored one.
        ParameterChanges other;
        for (const auto& p : ctx.params)
            if (p.info.id != ctx.bypassId)
                other.add (p.info.id, 0, randomValue (ctx, p.info));
        flushParameters (processor, other);

        MemoryStream again;
        // The second instance's state, loaded from the first save, is saved again and loaded into
        // the first instance, so a value that drifts with each save and load shows up against
        // canonical.
        second.component->getState (&again);
        noteStream (again);
        again.rewind();
        first.component->setState (&again);
        noteStream (again);
        const auto values = componentValues (ctx, first, problems);
        for (size_t i = 0; i < values.size(); ++i)
            if (std::abs (values[i] - canonical[i]) > 1.0e-6)
                problems.add ("\"", ctx.params[i].title, "\" is ", formatNumber (values[i]), " after save, load, save and load instead of ",
                              formatNumber (canonical[i]));
        report.check ("state.stable_across_save_and_load", problems.empty(), problems.str());
    }

    if (ctx.haveBypass)
    {
        Problems problems;
        ParameterChanges bypassOn;
        // The bypass is switched on only in the first processor; the second instance must show it
        // on, and a restored value below 0.5 counts as off.
        bypassOn.add (ctx.bypassId, 0, 1.0);
        flushParameters (processor, bypassOn);
        MemoryStream state;
        first.component->getState (&state);
        state.rewind();
        second.component->setState (&state);
        state.rewind();
        second.controller->setComponentState (&state);
        const auto v = second.controller->getParamNormalized (ctx.bypassId);
        if (v < 0.5)
            problems.add ("the bypass was saved on and restored as ", formatNumber (v));
        // Both processors are switched back off, so the damaged-state runs below process
        // unbypassed.
        ParameterChanges bypassOff;
        bypassOff.add (ctx.bypassId, 0, 0.0);
        flushParameters (processor, bypassOff);
        flushParameters (*second.processor, bypassOff);
        report.check ("state.bypass_persists", problems.empty(), problems.str());
    }

    {
        Problems problems;
        MemoryStream state;
        // A controller without its own state may answer kNotImplemented, which counts as success.
        const auto saved2 = first.controller->getState (&state);
        if (saved2 != kResultOk && saved2 != kNotImplemented)
            problems.add ("the controller's getState returned ", saved2);
        state.rewind();
        const auto loaded = second.controller->setState (&state);
        // Loading is accepted as kResultOk or kNotImplemented, or as kResultFalse when the saved
        // controller state was empty.
        if (loaded != kResultOk && loaded != kNotImplemented && ! (state.bytes().empty() && loaded == kResultFalse))
            problems.add ("the controller's setState returned ", loaded);
        noteStream (state);
        report.check ("state.controller_state", problems.empty(), problems.str());
    }

    {
        // Damaged states must neither crash nor leave values out of range.
        Problems problems;
        // The blobs: empty, a single zero byte, 1024 random bytes, prefixes of the valid state at
        // 10, 50, 90 and 99 percent, and the valid state with every seventh byte XORed; for a
        // 200-byte state the prefixes are 20, 100, 180 and 198 bytes and bytes 0, 7, 14 and so on
        // are flipped.
        std::vector<std::vector<char>> blobs;
        blobs.emplace_back();
        blobs.push_back ({ 0 });
        std::vector<char> random (1024);
        for (auto& b : random)
            b = (char) std::uniform_int_distribution<int> (0, 255) (ctx.random);
        blobs.push_back (random);
        const auto& valid = saved.bytes();
        for (const double fraction : { 0.1, 0.5, 0.9, 0.99 })
            blobs.emplace_back (valid.begin(), valid.begin() + (long) (valid.size() * fraction));
        auto flipped = valid;
        for (size_t i = 0; i < flipped.size(); i += 7)
            flipped[i] = (char) (flipped[i] ^ 0x5a);
        blobs.push_back (flipped);

        for (size_t b = 0; b < blobs.size(); ++b)
        {
            // The return values of setState and setComponentState are ignored here; a damaged
            // state only fails by leaving a value out of range or by what the audio run reports.
            MemoryStream stream (blobs[b]);
            second.component->setState (&stream);
            noteStream (stream);
            stream.rewind();
            second.controller->setComponentState (&stream);
            for (const auto& p : ctx.params)
            {
                const auto v = second.controller->getParamNormalized (p.info.id);
                // Written as a negated range test so NaN fails too, since every comparison with
                // NaN is false.
                if (! (v >= 0.0 && v <= 1.0))
                    problems.add ("after damaged state ", b, ", \"", p.title, "\" reads ", formatNumber (v));
            }
            // A fresh two-in, two-out runner per blob; the second processor is then run with noise
            // after each damaged state.
            AudioRunner runner (2, 2, Context::maxBlock, Context::sampleRate);
            runAudio (ctx, runner, *second.processor, 2048, 512, Signal::noise, problems);
        }

        // Loading the valid state again must bring back every canonical value; the first mismatch
        // is enough, so the loop stops there instead of adding one line per parameter.
        saved.rewind();
        second.component->setState (&saved);
        saved.rewind();
        second.controller->setComponentState (&saved);
        for (size_t i = 0; i < ctx.params.size(); ++i)
            if (std::abs (second.controller->getParamNormalized (ctx.params[i].info.id) - canonical[i]) > 1.0e-6)
            {
                problems.add ("a valid state no longer restores \"", ctx.params[i].title, "\" after the damaged ones");
                break;
            }
        report.check ("state.damaged_blobs", problems.empty(), problems.str());
    }

    report.check ("state.streams_released", streamProblems == 0,
                  std::to_string (streamProblems) + " state calls left a stream reference held or over-released");

    // Processing and activation are switched off before destroy; the check passes only when the
    // teardown calls succeeded and both last releases returned 0.
    second.processor->setProcessing (false);
    second.component->setActive (false);
    uint32 componentFinal = 1, controllerFinal = 1;
    const bool ok = second.destroy (&componentFinal, &controllerFinal);
    report.check ("state.second_instance_teardown", ok && componentFinal == 0 && controllerFinal == 0,
                  "teardown calls " + std::string (ok ? "succeeded" : "failed") + "; last releases returned "
                      + std::to_string (componentFinal) + " and " + std::to_string (controllerFinal));
}
} // namespace tramlo::vst3check
