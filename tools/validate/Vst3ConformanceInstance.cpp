// Checks on live instances: component and buses, controller and parameters,
// and the order of all instance groups with the final teardown.
#include "Vst3ConformanceChecks.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <chrono>
#include <stdexcept>
#include <thread>

#include <pluginterfaces/vst/ivstunits.h>

namespace tramlo::vst3check
{
using validate::Problems;
using Signal = AudioRunner::Signal;

// The code creates one plug-in instance from the factory and runs it through ordered check groups:
// component and bus layout, controller creation and connection, parameter metadata and
// conversions, then processing, arrangements, lifecycle, state and teardown. checkInstance drives
// the order, and checkComponent and checkController fill the shared PluginInstance and return
// false to stop every later group when something they depend on fails. Each group gathers its
// messages in a Problems list and records one named result in ctx.report. checkParameters stores
// the parameter list and bypass id in ctx, which runAudio and componentValues later read. A
// stepped parameter may differ from a target by half a step plus 1e-6 (stepCount 4 gives
// 0.125001), and a continuous one by 0.025.
double quantisationTolerance (const Vst::ParameterInfo& info)
{
    return info.stepCount > 0 ? 0.5 / info.stepCount + 1.0e-6 : 0.025;
}

// Uses seven significant digits in the default notation, so 0.123456789 prints as 0.1234568 and
// messages stay short.
std::string formatNumber (double v)
{
    std::ostringstream s;
    s.precision (7);
    s << v;
    return s.str();
}

// A random legal normalised value: exact steps for stepped parameters.
double randomValue (Context& ctx, const Vst::ParameterInfo& info)
{
    if (info.stepCount > 0)
    {
        // The bounds are inclusive, so stepCount 4 draws an integer from 0 to 4 and yields one of
        // 0, 0.25, 0.5, 0.75 or 1.
        std::uniform_int_distribution<int> step (0, info.stepCount);
        return (double) step (ctx.random) / info.stepCount;
    }
    // Continuous parameters draw from the half-open range [0, 1).
    return std::uniform_real_distribution<double> (0.0, 1.0) (ctx.random);
}

// Runs `total` samples through process in blocks of blockSize (0: random sizes
// up to the runner's maximum), checking every block.
void runAudio (Context& ctx, AudioRunner& runner, Vst::IAudioProcessor& processor, int total, int blockSize, Signal signal,
               Problems& problems, const std::function<void (ParameterChanges&, int)>& changes, int32 processMode)
{
    // Taken from ctx.params; when that list is still empty, the unknown-id check on output changes
    // is skipped rather than flagging every id.
    std::set<Vst::ParamID> known;
    for (const auto& p : ctx.params)
        known.insert (p.info.id);

    // Reused for every block and cleared before each process call, so points from one block are
    // never passed again in the next.
    ParameterChanges in, out;
    // Random block sizes run from 1 up to and including the runner's maximum, so a block is never
    // empty.
    std::uniform_int_distribution<int> randomSize (1, runner.maxBlockSize());
    for (int done = 0; done < total;)
    {
        // The last block is clipped to what remains: a total of 1000 with blockSize 256 runs 256,
        // 256, 256 and 232 samples.
        const int n = std::min (blockSize > 0 ? blockSize : randomSize (ctx.random), total - done);
        // Fresh input is generated before each call so that inputUnchanged has a known signal to
        // compare against afterwards.
        runner.generate (signal, n, ctx.random);
        in.clear();
        out.clear();
        // The callback receives the block length so it can place its points at offsets inside this
        // block.
        if (changes)
            changes (in, n);

        const auto result = runner.process (processor, n, &in, &out, processMode);
        if (result != kResultOk)
            problems.add ("process returned ", result, " for a block of ", n);
        if (runner.numOutputs() > 0)
        {
            // A non-finite output is reported on its own, and the peak is compared with
            // Context::outputBound only when every sample is finite.
            if (! runner.outputFinite (n))
                problems.add ("unwritten or non-finite output in a block of ", n, " at sample ", done);
            else if (const auto peak = runner.peakOutput (n); peak > Context::outputBound)
                problems.add ("output peak ", formatNumber (peak), " above the bound ", formatNumber (Context::outputBound), " at sample ", done);
        }
        if (runner.numInputs() > 0 && ! runner.inputUnchanged (n))
            problems.add ("the plug-in wrote into the input buffers (block of ", n, ")");
        // After process returns, the plug-in must hold no reference to either change list and must
        // not have released one more often than it acquired it.
        if (in.heldReferences() != 0 || out.heldReferences() != 0 || in.anyOverReleased() || out.anyOverReleased())
            problems.add ("the plug-in kept or over-released a reference to the parameter changes");

        for (int32 q = 0; q < out.getParameterCount(); ++q)
        {
            auto* queue = out.getParameterData (q);
            if (! known.empty() && known.count (queue->getParameterId()) == 0)
                problems.add ("output parameter change for unknown id ", queue->getParameterId());
            for (int32 k = 0; k < queue->getPointCount(); ++k)
            {
                int32 offset = 0;
                Vst::ParamValue value = 0;
                queue->getPoint (k, offset, value);
                // Offsets must lie in [0, n); std::max lets offset 0 pass for an empty block. The
                // value test is written negated so that NaN fails it.
                if (offset < 0 || offset >= std::max (n, 1) || ! (value >= 0.0 && value <= 1.0))
                    problems.add ("output parameter change of id ", queue->getParameterId(), " at offset ", offset,
                                  " with value ", formatNumber (value));
            }
        }
        done += n;
    }
}

// A process call with no audio that only carries parameter changes.
tresult flushParameters (Vst::IAudioProcessor& processor, ParameterChanges& changes)
{
    // Zero samples and no bus lists leave the plug-in nothing to do but read the changes; realtime
    // mode and 32-bit samples are declared although no audio moves.
    Vst::ProcessData data;
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = 0;
    data.numInputs = 0;
    data.numOutputs = 0;
    data.inputParameterChanges = &changes;
    return processor.process (data);
}

// The component's parameter values as its controller reads them from the
// component state.
std::vector<double> componentValues (Context& ctx, PluginInstance& instance, Problems& problems)
{
    MemoryStream state;
    // A failed getState is recorded, but the controller still reads the stream and the values are
    // collected anyway.
    if (instance.component->getState (&state) != kResultOk)
        problems.add ("getState failed");
    // Rewinding is needed because getState leaves the position at the end of what it wrote.
    state.rewind();
    // kNotImplemented is accepted here for the same reason as in the controller's state check.
    if (const auto r = instance.controller->setComponentState (&state); r != kResultOk && r != kNotImplemented)
        problems.add ("setComponentState returned ", r);
    std::vector<double> values;
    // Values follow the order of ctx.params, so index i matches parameter i.
    for (const auto& p : ctx.params)
        values.push_back (instance.controller->getParamNormalized (p.info.id));
    return values;
}

void setActiveProcessing (PluginInstance& instance, bool on)
{
    // Activation comes before processing is switched on, and switching off runs in reverse, so
    // processing is never on while the component is inactive. Return values are ignored here.
    if (on)
    {
        instance.component->setActive (true);
        instance.processor->setProcessing (true);
    }
    else
    {
        instance.processor->setProcessing (false);
        instance.component->setActive (false);
    }
}

bool setup (Vst::IAudioProcessor& processor, double rate, int maxBlock, int32 mode, int32 sampleSize)
{
    // The initialiser follows the ProcessSetup field order: process mode, sample size, maximum
    // block size, then sample rate.
    Vst::ProcessSetup s { mode, sampleSize, maxBlock, rate };
    return processor.setupProcessing (s) == kResultOk;
}

//==============================================================================
bool checkComponent (Context& ctx, PluginInstance& instance)
{
    auto& report = ctx.report;
    void* object = nullptr;
    // All later component checks need this object, so a failed creation ends the group with false.
    const auto created = ctx.factory->createInstance (ctx.componentCid, Vst::IComponent::iid, &object);
    if (! report.check ("component.create", created == kResultOk && object != nullptr,
                        "createInstance returned " + std::to_string (created)))
        return false;
    instance.component = static_cast<Vst::IComponent*> (object);
    auto* component = instance.component;

    {
        Problems problems;
        // The processor pointer is kept in the instance for the processing groups, whereas
        // IPluginBase is only probed and its reference released at once.
        instance.processor = queryAs<Vst::IAudioProcessor> (component);
        if (instance.processor == nullptr)
            problems.add ("no IAudioProcessor");
        if (auto* base = queryAs<IPluginBase> (component))
            base->release();
        else
            problems.add ("no IPluginBase");
        // The out pointer is set to a non-null address first so that a refusal that leaves it
        // untouched can be told apart from one that clears it.
        object = &problems;
        if (component->queryInterface (unknownInterfaceId, &object) == kResultOk)
            problems.add ("an unknown interface id was accepted");
        else if (object != nullptr)
            problems.add ("a refused query left the out pointer set");
        report.check ("component.interfaces", problems.empty(), problems.str());
        // The interface result is recorded before stopping, so a missing processor still shows its
        // own message.
        if (instance.processor == nullptr)
            return false;
    }

    // The test host is passed as the host context; any result other than kResultOk stops the
    // group.
    if (! report.check ("component.initialize", component->initialize (static_cast<Vst::IHostApplication*> (&ctx.host)) == kResultOk,
                        "initialize did not return kResultOk"))
        return false;

    {
        TUID cid {};
        const auto result = component->getControllerClassId (cid);
        // Passes only when the call succeeds and the id equals the factory's controller class byte
        // for byte, so it fails whenever the factory has no controller class.
        report.check ("component.controller_class_id",
                      result == kResultOk && ctx.haveControllerClass && std::memcmp (cid, ctx.controllerCid, sizeof (TUID)) == 0,
                      result != kResultOk ? "getControllerClassId returned " + std::to_string (result)
                                          : "the id is not the factory's controller class");
    }

    {
        Problems problems;
        const auto audioIn = component->getBusCount (Vst::kAudio, Vst::kInput);
        const auto audioOut = component->getBusCount (Vst::kAudio, Vst::kOutput);
        const auto eventIn = component->getBusCount (Vst::kEvent, Vst::kInput);
        const auto eventOut = component->getBusCount (Vst::kEvent, Vst::kOutput);
        // The layout required is one audio input, one audio output and no event buses in either
        // direction.
        if (audioIn != 1)
            problems.add (audioIn, " audio inputs instead of 1");
        if (audioOut != 1)
            problems.add (audioOut, " audio outputs instead of 1");
        if (eventIn != 0 || eventOut != 0)
            problems.add (eventIn, " event inputs and ", eventOut, " event outputs instead of none");
        report.check ("component.bus_counts", problems.empty(), problems.str());
    }

    {
        Problems problems;
        std::string names;
        // A failed getBusInfo skips the remaining checks for that direction only; the other
        // direction is still examined.
        for (const auto direction : { Vst::kInput, Vst::kOutput })
        {
            Vst::BusInfo info {};
            const char* which = direction == Vst::kInput ? "input" : "output";
            if (component->getBusInfo (Vst::kAudio, direction, 0, info) != kResultOk)
            {
                problems.add ("getBusInfo of the audio ", which, " failed");
                continue;
            }
            const auto name = toUtf8 (info.name);
            // Builds a summary such as input "In" with 2 channels, output "Out" with 2 channels,
            // noted whether or not the check passes.
            names += std::string (names.empty() ? "" : ", ") + which + " \"" + name + "\" with " + std::to_string (info.channelCount)
                     + " channels";
            if (info.mediaType != Vst::kAudio || info.direction != direction)
                problems.add ("the ", which, " bus reports media type ", info.mediaType, " and direction ", info.direction);
            if (info.channelCount != 2)
                problems.add ("the ", which, " bus has ", info.channelCount, " channels by default instead of 2");
            if (name.empty())
                problems.add ("the ", which, " bus has no name");
            if (info.busType != Vst::kMain)
                problems.add ("the ", which, " bus is not a main bus");
            if ((info.flags & Vst::BusInfo::kDefaultActive) == 0)
                problems.add ("the ", which, " bus is not active by default");
        }
        report.check ("component.bus_info", problems.empty(), problems.str());
        report.note ("component.bus_info", names);
    }

    {
        Problems problems;
        Vst::BusInfo info {};
        // Each probe goes past the declared layout: a second input, a negative index and an event
        // bus on a plug-in required to have none. All must be refused.
        if (component->getBusInfo (Vst::kAudio, Vst::kInput, 1, info) == kResultOk)
            problems.add ("audio input 1 exists");
        if (component->getBusInfo (Vst::kAudio, Vst::kOutput, -1, info) == kResultOk)
            problems.add ("audio output -1 exists");
        if (component->getBusInfo (Vst::kEvent, Vst::kInput, 0, info) == kResultOk)
            problems.add ("event input 0 exists");
        report.check ("component.bus_info_out_of_range", problems.empty(), problems.str());
    }

    {
        Problems problems;
        for (const auto direction : { Vst::kInput, Vst::kOutput })
            if (component->activateBus (Vst::kAudio, direction, 0, true) != kResultOk)
                problems.add ("activating audio ", direction == Vst::kInput ? "input" : "output", " 0 failed");
        // Both main buses must accept activation, while the non-existent audio input 3 and event
        // input 0 must refuse it.
        if (component->activateBus (Vst::kAudio, Vst::kInput, 3, true) == kResultOk)
            problems.add ("activating the missing audio input 3 succeeded");
        if (component->activateBus (Vst::kEvent, Vst::kInput, 0, true) == kResultOk)
            problems.add ("activating the missing event input succeeded");
        report.check ("component.activate_bus", problems.empty(), problems.str());
    }
    return true;
}

bool checkController (Context& ctx, PluginInstance& instance)
{
    auto& report = ctx.report;
    // When the component itself answers IEditController it is used as the controller, and no
    // second object is created, initialised or connected.
    if (auto* single = queryAs<Vst::IEditController> (instance.component))
    {
        instance.controller = single;
        instance.controllerIsComponent = true;
        report.note ("controller.create", "the component is its own controller");
    }
    else
    {
        void* object = nullptr;
        const auto created = ctx.factory->createInstance (ctx.controllerCid, Vst::IEditController::iid, &object);
        if (! report.check ("controller.create", created == kResultOk && object != nullptr,
                            "createInstance returned " + std::to_string (created)))
            return false;
        instance.controller = static_cast<Vst::IEditController*> (object);
        if (! report.check ("controller.initialize",
                            instance.controller->initialize (static_cast<Vst::IHostApplication*> (&ctx.host)) == kResultOk,
                            "initialize did not return kResultOk"))
            return false;
    }
    auto* controller = instance.controller;

    // The handler is installed before connecting and before the state transfer, so any callbacks
    // those steps make reach ctx.handler.
    report.check ("controller.set_component_handler", controller->setComponentHandler (&ctx.handler) == kResultOk,
                  "setComponentHandler did not return kResultOk");

    if (! instance.controllerIsComponent)
    {
        instance.componentConnection = queryAs<Vst::IConnectionPoint> (instance.component);
        instance.controllerConnection = queryAs<Vst::IConnectionPoint> (controller);
        if (instance.componentConnection == nullptr || instance.controllerConnection == nullptr)
            report.note ("controller.connect", "component and controller are not both connection points");
        else
        {
            // Each side is connected to the other; instance.connected is true only when both calls
            // return kResultOk.
            const auto a = instance.componentConnection->connect (instance.controllerConnection);
            const auto b = instance.controllerConnection->connect (instance.componentConnection);
            instance.connected = a == kResultOk && b == kResultOk;
            report.check ("controller.connect", instance.connected,
                          "connect returned " + std::to_string (a) + " (component) and " + std::to_string (b) + " (controller)");
        }
    }

    {
        Problems problems;
        MemoryStream state;
        if (instance.component->getState (&state) != kResultOk)
            problems.add ("the component's getState failed");
        state.rewind();
        // The SDK's controller base answers kNotImplemented after reading the values.
        if (const auto r = controller->setComponentState (&state); r != kResultOk && r != kNotImplemented)
            problems.add ("setComponentState returned ", r);
        // The stream counts its own references, so a controller that keeps or over-releases it
        // after setComponentState shows up here.
        if (state.references() != 0 || state.wasOverReleased())
            problems.add ("the stream's reference count is ", state.references(), " after the calls");
        report.check ("controller.set_component_state", problems.empty(), problems.str());
    }
    return true;
}

//==============================================================================
void checkParameters (Context& ctx, PluginInstance& instance)
{
    auto& report = ctx.report;
    auto& controller = *instance.controller;
    // ctx.params is filled here and read by every later group, including runAudio and
    // componentValues.
    ctx.params = readParameters (controller);
    const auto count = (int) ctx.params.size();
    // Exactly 32 parameters are expected.
    report.check ("params.count", count == 32,
                  std::to_string (count) + " parameters instead of 32 (31 of the plug-in and the host bypass)");

    std::set<Vst::ParamID> ids;
    {
        Problems problems;
        // Any flag bit outside this mask is reported in hex; std::dec afterwards returns the
        // stream to decimal for the rest of the message.
        constexpr int32 knownFlags = Vst::ParameterInfo::kCanAutomate | Vst::ParameterInfo::kIsReadOnly
                                     | Vst::ParameterInfo::kIsWrapAround | Vst::ParameterInfo::kIsList
                                     | Vst::ParameterInfo::kIsHidden | Vst::ParameterInfo::kIsProgramChange
                                     | Vst::ParameterInfo::kIsBypass;
        for (int i = 0; i < count; ++i)
        {
            const auto& p = ctx.params[(size_t) i];
            Vst::ParameterInfo again {};
            // Each index is queried again directly; when one fails, the remaining checks for that
            // index are skipped.
            if (controller.getParameterInfo (i, again) != kResultOk)
            {
                problems.add ("getParameterInfo(", i, ") failed");
                continue;
            }
            // insert reports false in .second when the id is already in the set, which marks a
            // duplicate.
            if (! ids.insert (p.info.id).second)
                problems.add ("parameter id ", p.info.id, " is used twice");
            if (p.title.empty())
                problems.add ("parameter ", i, " (id ", p.info.id, ") has no title");
            if (p.info.stepCount < 0)
                problems.add ("\"", p.title, "\" has step count ", p.info.stepCount);
            if (! (p.info.defaultNormalizedValue >= 0.0 && p.info.defaultNormalizedValue <= 1.0))
                problems.add ("\"", p.title, "\" default ", formatNumber (p.info.defaultNormalizedValue), " is outside 0..1");
            if ((p.info.flags & ~knownFlags) != 0)
                problems.add ("\"", p.title, "\" has unknown flags 0x", std::hex, p.info.flags, std::dec);
            if ((p.info.flags & Vst::ParameterInfo::kIsReadOnly) != 0 && (p.info.flags & Vst::ParameterInfo::kCanAutomate) != 0)
                problems.add ("\"", p.title, "\" is read-only and automatable");
            if ((p.info.flags & Vst::ParameterInfo::kIsList) != 0 && p.info.stepCount == 0)
                problems.add ("\"", p.title, "\" is a list without steps");
            // Ids with the top bit set, 0x80000000 and above, are rejected as host-reserved.
            if (p.info.id >= 0x80000000u)
                problems.add ("\"", p.title, "\" uses id ", p.info.id, " from the range reserved for hosts");
        }
        report.check ("params.info", problems.empty(), problems.str());

        // Hosts never ask past the end; the SDK's controller base throws there,
        // which is worth knowing but no fault of the plug-in.
        try
        {
            Vst::ParameterInfo outside {};
            const auto r = controller.getParameterInfo (count, outside);
            report.note ("params.info_past_end", "getParameterInfo(" + std::to_string (count) + ") returns " + std::to_string (r));
        }
        catch (const std::exception& e)
        {
            report.note ("params.info_past_end", "getParameterInfo(" + std::to_string (count) + ") throws " + e.what());
        }
    }
    // The set holds each id once and is handed to the handler, whose collected problems are
    // checked at teardown.
    ctx.handler.setKnownIds (ids);

    {
        int bypassCount = 0;
        Problems problems;
        for (const auto& p : ctx.params)
        {
            if ((p.info.flags & Vst::ParameterInfo::kIsBypass) == 0)
                continue;
            ++bypassCount;
            // With several bypass parameters the last one wins here, and the count check below
            // reports the excess.
            ctx.bypassId = p.info.id;
            ctx.haveBypass = true;
            // A step count of 1 makes the bypass a two-state switch between 0 and 1.
            if (p.info.stepCount != 1)
                problems.add ("the bypass parameter has ", p.info.stepCount, " steps instead of 1");
            if ((p.info.flags & Vst::ParameterInfo::kIsReadOnly) != 0)
                problems.add ("the bypass parameter is read-only");
            report.note ("params.one_bypass", "\"" + p.title + "\" (id " + std::to_string (p.info.id) + ")");
        }
        if (bypassCount != 1)
            problems.add (bypassCount, " parameters carry kIsBypass instead of exactly one");
        report.check ("params.one_bypass", problems.empty(), problems.str());
    }

    if (auto* units = queryAs<Vst::IUnitInfo> (&controller))
    {
        Problems problems;
        std::set<Vst::UnitID> unitIds;
        std::map<Vst::UnitID, Vst::UnitID> parents;
        // Requires at least a root unit, unique unit ids, a listed parent for every non-root unit
        // and a listed unit for every parameter.
        const auto unitCount = units->getUnitCount();
        if (unitCount < 1)
            problems.add ("no units (not even the root)");
        for (int32 i = 0; i < unitCount; ++i)
        {
            Vst::UnitInfo info {};
            if (units->getUnitInfo (i, info) != kResultOk)
            {
                problems.add ("getUnitInfo(", i, ") failed");
                continue;
            }
            if (! unitIds.insert (info.id).second)
                problems.add ("unit id ", info.id, " is used twice");
            // A duplicated unit id overwrites the earlier parent entry; the duplicate itself is
            // already reported above.
            parents[info.id] = info.parentUnitId;
            if (info.id != Vst::kRootUnitId && toUtf8 (info.name).empty())
                problems.add ("unit ", info.id, " has no name");
        }
        if (unitCount >= 1 && unitIds.count (Vst::kRootUnitId) == 0)
            problems.add ("there is no root unit");
        for (const auto& [unit, parent] : parents)
            if (unit != Vst::kRootUnitId && unitIds.count (parent) == 0)
                problems.add ("unit ", unit, " has the missing parent ", parent);
        for (const auto& p : ctx.params)
            if (unitIds.count (p.info.unitId) == 0)
                problems.add ("\"", p.title, "\" belongs to the missing unit ", p.info.unitId);
        report.check ("params.units", problems.empty(), problems.str());
        report.note ("params.units", std::to_string (unitCount) + " units");
        units->release();
    }
    else
        report.note ("params.units", "the controller has no IUnitInfo");

    {
        Problems problems;
        for (const auto& p : ctx.params)
        {
            // A fresh instance must report each default within 1e-6; the negated range test sends
            // NaN to the first message.
            const auto v = controller.getParamNormalized (p.info.id);
            if (! (v >= 0.0 && v <= 1.0))
                problems.add ("\"", p.title, "\" reads ", formatNumber (v));
            else if (std::abs (v - p.info.defaultNormalizedValue) > 1.0e-6)
                problems.add ("\"", p.title, "\" starts at ", formatNumber (v), " instead of its default ", formatNumber (p.info.defaultNormalizedValue));
        }
        report.check ("params.initial_values", problems.empty(), problems.str());
    }

    {
        Problems problems;
        for (const auto& p : ctx.params)
        {
            // Eight probe values, the default among them. The round trip compares text rather than
            // values, so a display rounded to whole units may parse 0.1 to a nearby value as long
            // as that value shows the same text.
            for (const double v : { 0.0, 0.1, 0.25, 0.5, 0.75, 0.9, 1.0, p.info.defaultNormalizedValue })
            {
                Vst::String128 text {};
                if (controller.getParamStringByValue (p.info.id, v, text) != kResultOk)
                {
                    problems.add ("\"", p.title, "\": no text for ", formatNumber (v));
                    continue;
                }
                const auto shown = toUtf8 (text);
                if (shown.empty())
                {
                    problems.add ("\"", p.title, "\": empty text for ", formatNumber (v));
                    continue;
                }
                // Starting at -1.0 makes a parse that writes nothing fail the range test.
                Vst::ParamValue parsed = -1.0;
                if (controller.getParamValueByString (p.info.id, text, parsed) != kResultOk)
                {
                    problems.add ("\"", p.title, "\": the text \"", shown, "\" does not parse");
                    continue;
                }
                if (! (parsed >= 0.0 && parsed <= 1.0))
                {
                    problems.add ("\"", p.title, "\": \"", shown, "\" parses to ", formatNumber (parsed));
                    continue;
                }
                Vst::String128 again {};
                // The return value is ignored; a failed call leaves the text empty, which then
                // differs from the shown text and is reported.
                controller.getParamStringByValue (p.info.id, parsed, again);
                if (toUtf8 (again) != shown)
                    problems.add ("\"", p.title, "\": \"", shown, "\" parses to ", formatNumber (parsed), " which shows as \"",
                                  toUtf8 (again), "\"");
            }
        }
        report.check ("params.text_round_trip", problems.empty(), problems.str());
    }

    {
        Problems problems;
        for (const auto& p : ctx.params)
        {
            if (p.info.stepCount <= 0)
                continue;
            std::set<std::string> texts;
            // At most 1001 steps are tried: stepCount 4 tries 0, 0.25, 0.5, 0.75 and 1, while
            // stepCount 5000 covers only 0 to 0.2. Each step must parse back within 1e-6 and show
            // a text no other step shows.
            const int steps = std::min (p.info.stepCount, 1000);
            for (int k = 0; k <= steps; ++k)
            {
                const double v = (double) k / p.info.stepCount;
                Vst::String128 text {};
                controller.getParamStringByValue (p.info.id, v, text);
                Vst::ParamValue parsed = -1.0;
                // When parsing fails the message shows the starting -1 as the parsed value.
                if (controller.getParamValueByString (p.info.id, text, parsed) != kResultOk || std::abs (parsed - v) > 1.0e-6)
                    problems.add ("\"", p.title, "\" step ", k, " shows as \"", toUtf8 (text), "\" which parses to ", formatNumber (parsed));
                if (! texts.insert (toUtf8 (text)).second)
                    problems.add ("\"", p.title, "\" shows two steps as \"", toUtf8 (text), "\"");
            }
        }
        report.check ("params.steps_text_round_trip", problems.empty(), problems.str());
    }
    // These two groups run after the text checks and before the plain-value conversions.
    checkStepCounts (ctx, controller);
    checkPrograms (ctx, controller);

    {
        Problems problems;
        for (const auto& p : ctx.params)
        {
            double previous = -std::numeric_limits<double>::infinity();
            // 21 points from 0 to 1 in steps of 0.05. Stepped parameters may come back within half
            // a step: with stepCount 4, 0.05 returning 0.0 differs by 0.05, which is below
            // 0.125001 and passes.
            for (int k = 0; k <= 20; ++k)
            {
                const double v = k / 20.0;
                const auto plain = controller.normalizedParamToPlain (p.info.id, v);
                if (! std::isfinite (plain))
                {
                    problems.add ("\"", p.title, "\": plain value of ", formatNumber (v), " is not finite");
                    // After a non-finite plain value the rest of that parameter is skipped, so the
                    // monotonic comparison never runs against a bad value.
                    break;
                }
                const auto back = controller.plainParamToNormalized (p.info.id, plain);
                if (std::abs (back - v) > 1.0e-6 && ! (p.info.stepCount > 0 && std::abs (back - v) <= quantisationTolerance (p.info)))
                    problems.add ("\"", p.title, "\": ", formatNumber (v), " -> plain ", formatNumber (plain), " -> ", formatNumber (back));
                // previous starts at minus infinity so the first point is never flagged; equal
                // plain values in a row are allowed.
                if (plain < previous)
                    problems.add ("\"", p.title, "\": plain values decrease at ", formatNumber (v));
                previous = plain;
            }
        }
        report.check ("params.plain_conversion", problems.empty(), problems.str());
    }

    {
        Problems problems;
        const int editsBefore = ctx.handler.numPerformEdits();
        for (const auto& p : ctx.params)
        {
            // The default comes last so each parameter is left at its default for the groups that
            // follow. With stepCount 2, 0.37 may read back as 0.5, a difference of 0.13 within the
            // 0.250001 tolerance.
            for (const double v : { 1.0, 0.0, 0.37, p.info.defaultNormalizedValue })
            {
                if (controller.setParamNormalized (p.info.id, v) != kResultOk)
                {
                    problems.add ("\"", p.title, "\": setParamNormalized(", formatNumber (v), ") failed");
                    continue;
                }
                const auto back = controller.getParamNormalized (p.info.id);
                if (std::abs (back - v) > quantisationTolerance (p.info))
                    problems.add ("\"", p.title, "\": set ", formatNumber (v), ", read back ", formatNumber (back));
            }
        }
        // The pause gives a controller that reacts on another thread time to call performEdit
        // before the count is compared; values set by the host must not be echoed back as edits.
        std::this_thread::sleep_for (std::chrono::milliseconds (150));
        if (ctx.handler.numPerformEdits() != editsBefore)
            problems.add ("the controller answered host changes with ", ctx.handler.numPerformEdits() - editsBefore,
                          " performEdit calls");
        report.check ("params.set_normalized", problems.empty(), problems.str());
    }
}

//==============================================================================
void checkInstance (Context& ctx)
{
    auto& report = ctx.report;
    // Both the audio module class and the controller class must be known before anything is
    // created.
    if (! ctx.haveComponentClass || ! ctx.haveControllerClass)
    {
        report.fail ("component.create", "the factory has no audio module class and controller class to create");
        return;
    }

    PluginInstance instance;
    report.begin ("component");
    // Only the component and controller groups can stop the run; the groups after them run
    // whatever their own results.
    if (! checkComponent (ctx, instance))
        return;
    report.begin ("controller");
    if (! checkController (ctx, instance))
        return;

    report.begin ("params");
    checkParameters (ctx, instance);
    report.begin ("processing");
    checkProcessing (ctx, instance);
    report.begin ("arrangements");
    checkArrangements (ctx, instance);
    report.begin ("lifecycle");
    checkLifecycle (ctx, instance);
    report.begin ("state");
    checkState (ctx, instance);
    report.begin ("teardown");

    {
        // Problems the handler collected during every earlier group are checked once, here at the
        // end.
        const auto problems = ctx.handler.problems();
        report.check ("controller.handler_calls_well_formed", problems.empty(), problems);
    }

    Problems problems;
    // Only kResultFalse counts as failure for setProcessing, whereas setActive must return exactly
    // kResultOk. Processing is switched off before deactivation.
    if (instance.processor->setProcessing (false) == kResultFalse)
        problems.add ("setProcessing(false) failed");
    if (instance.component->setActive (false) != kResultOk)
        problems.add ("setActive(false) failed");
    // Both start at 1 so that a count destroy does not write is still reported; a correct teardown
    // leaves each final release at 0.
    uint32 componentFinal = 1, controllerFinal = 1;
    if (! instance.destroy (&componentFinal, &controllerFinal))
        problems.add ("disconnect or terminate failed");
    if (componentFinal != 0)
        problems.add ("the component's last release returned ", componentFinal);
    if (controllerFinal != 0)
        problems.add ("the controller's last release returned ", controllerFinal);
    report.check ("teardown.instance", problems.empty(), problems.str());
}
} // namespace tramlo::vst3check
