// The groups of checks of the raw VST3 conformance checker.
#pragma once

#include "ValidationReport.h"
#include "Vst3ConformanceSupport.h"

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace tramlo::vst3check
{
// What every group needs: the result sheet, the host objects, the factory and
// what earlier groups found out.
struct Context
{
    Context (validate::Report& r, HostApplication& h, ComponentHandler& c) : report (r), host (h), handler (c) {}

    validate::Report& report;
    HostApplication& host;
    ComponentHandler& handler;
    IPluginFactory* factory = nullptr;
    TUID componentCid {};
    TUID controllerCid {};
    bool haveComponentClass = false;
    bool haveControllerClass = false;
    std::mt19937 random;

    // Filled by the parameter checks.
    std::vector<ParamInfo> params;
    Vst::ParamID bypassId = Vst::kNoParamId;
    bool haveBypass = false;

    // Output peaks above this (about +72 dBFS) count as a blow-up.
    static constexpr float outputBound = 4096.0f;
    static constexpr int maxBlock = 1024;
    static constexpr double sampleRate = 48000.0;
};

// Factory and class information; fills the class ids.
void checkFactory (Context& ctx);

// Everything on one instance: component, buses, controller, parameters,
// arrangements, processing, state, suspend/resume and teardown.
void checkInstance (Context& ctx);

// The groups checkInstance runs, in this order.
bool checkComponent (Context& ctx, PluginInstance& instance);
bool checkController (Context& ctx, PluginInstance& instance);
void checkParameters (Context& ctx, PluginInstance& instance);
void checkProcessing (Context& ctx, PluginInstance& instance);
void checkArrangements (Context& ctx, PluginInstance& instance);
void checkLifecycle (Context& ctx, PluginInstance& instance);
void checkState (Context& ctx, PluginInstance& first);

// Run by checkParameters once the parameters are read.
void checkStepCounts (Context& ctx, Vst::IEditController& controller);
void checkPrograms (Context& ctx, Vst::IEditController& controller);

//==============================================================================
// Helpers shared by the groups.
std::string formatNumber (double v);

// A random legal normalised value: exact steps for stepped parameters.
double randomValue (Context& ctx, const Vst::ParameterInfo& info);

// Runs `total` samples through process in blocks of blockSize (0: random sizes
// up to the runner's maximum), checking every block: process succeeds, output
// is written, finite and bounded, inputs stay untouched, the parameter change
// objects are not kept, output parameter changes are well formed.
void runAudio (Context& ctx, AudioRunner& runner, Vst::IAudioProcessor& processor, int total, int blockSize,
               AudioRunner::Signal signal, validate::Problems& problems,
               const std::function<void (ParameterChanges&, int)>& changes = nullptr, int32 processMode = Vst::kRealtime);

// A process call with no audio that only carries parameter changes.
tresult flushParameters (Vst::IAudioProcessor& processor, ParameterChanges& changes);

// The component's parameter values as its controller reads them from the
// component state.
std::vector<double> componentValues (Context& ctx, PluginInstance& instance, validate::Problems& problems);

void setActiveProcessing (PluginInstance& instance, bool on);
bool setup (Vst::IAudioProcessor& processor, double rate, int maxBlock, int32 mode = Vst::kRealtime,
            int32 sampleSize = Vst::kSample32);

// An id no plug-in implements, for queries that must be refused.
inline constexpr TUID unknownInterfaceId = { 't', 'r', 'a', 'm', 'l', 'o', '-', 'n', 'o', '-', 's', 'u', 'c', 'h', 'i', 'd' };

// Normalised-value tolerance of a parameter for values that are snapped.
double quantisationTolerance (const Vst::ParameterInfo& info);
} // namespace tramlo::vst3check
