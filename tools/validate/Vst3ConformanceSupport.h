// Loading a VST3 module by hand, creating and wiring up its component and
// controller, and driving its process call with host-owned buffers.
#pragma once

#include "Vst3ConformanceHost.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace tramlo::vst3check
{
// The shared object of a bundle, opened with dlopen.
class Module
{
public:
    ~Module() { close(); }

    // Path of the binary inside a bundle: <bundle>/Contents/x86_64-linux/<name>.so
    static std::string binaryPathForBundle (const std::string& bundle);

    bool open (const std::string& binaryPath, std::string& error);
    // Calls the exit entry point (when exported and entered) and dlcloses.
    // Returns the exit function's result (true when there is none).
    bool close();
    bool isOpen() const { return handle != nullptr; }

    bool hasEntry() const { return entryFn != nullptr; }
    bool hasExit() const { return exitFn != nullptr; }
    // ModuleEntry (Linux) or InitDll when exported; true when there is none.
    bool enter();
    IPluginFactory* getFactory() const { return factoryFn != nullptr ? factoryFn() : nullptr; }
    bool exportsFactory() const { return factoryFn != nullptr; }

    // Whether the binary is still mapped (a module that exports unique symbols
    // cannot be unloaded by the dynamic linker).
    static bool isStillLoaded (const std::string& binaryPath);

private:
    void* handle = nullptr;
    bool entered = false;
    bool (*entryFn) (void*) = nullptr;
    bool (*initDllFn)() = nullptr;
    bool (*exitFn)() = nullptr;
    bool (*exitDllFn)() = nullptr;
    IPluginFactory* (*factoryFn)() = nullptr;
};

// Queries an interface; the result holds a reference the caller releases.
template <typename Interface>
Interface* queryAs (FUnknown* object)
{
    if (object == nullptr)
        return nullptr;
    void* result = nullptr;
    if (object->queryInterface (Interface::iid, &result) == kResultOk && result != nullptr)
        return static_cast<Interface*> (result);
    return nullptr;
}

// A component and its controller, created, initialised and connected.
struct PluginInstance
{
    Vst::IComponent* component = nullptr;
    Vst::IAudioProcessor* processor = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::IConnectionPoint* componentConnection = nullptr;
    Vst::IConnectionPoint* controllerConnection = nullptr;
    bool controllerIsComponent = false;
    bool connected = false;
    std::string error;

    // Creates everything; on failure error says which step failed.
    bool create (IPluginFactory* factory, const TUID componentCid, FUnknown* hostContext,
                 Vst::IComponentHandler* handler);

    // Disconnects, terminates and releases. finalRefCounts receives what the
    // last release of the component and the controller returned.
    bool destroy (uint32* componentFinal = nullptr, uint32* controllerFinal = nullptr);

    ~PluginInstance() { destroy(); }
};

struct ParamInfo
{
    Vst::ParameterInfo info {};
    std::string title;
};

std::vector<ParamInfo> readParameters (Vst::IEditController& controller);

// Buffers of one input and one output bus and a process call over them.
class AudioRunner
{
public:
    AudioRunner (int inputChannels, int outputChannels, int maxBlock, double sampleRate);

    // Input content: silence, noise (full scale), a sine.
    enum class Signal { silence, noise, sine };
    void generate (Signal signal, int numSamples, std::mt19937& random);

    // Runs process for numSamples (<= maxBlock). Output buffers are filled with
    // a NaN sentinel first, so unwritten samples show up as non-finite.
    tresult process (Vst::IAudioProcessor& processor, int numSamples, ParameterChanges* inChanges = nullptr,
                     ParameterChanges* outChanges = nullptr, int32 processMode = Vst::kRealtime);

    // Variants of the call the host may make.
    bool nullInputBuffers = false;
    bool nullOutputBuffers = false;
    bool flagInputSilence = false;

    float peakOutput (int numSamples) const;
    bool outputFinite (int numSamples) const;
    bool outputHasSubnormals (int numSamples) const;
    bool inputUnchanged (int numSamples) const;
    uint64 outputSilenceFlags() const { return outputBus.silenceFlags; }
    float maxOutputDifferenceFromInput (int numSamples) const;
    float sampleAt (int channel, int index) const { return outputs[(size_t) channel][(size_t) index]; }

    int numInputs() const { return (int) inputs.size(); }
    int numOutputs() const { return (int) outputs.size(); }
    int maxBlockSize() const { return maxBlock; }

private:
    int maxBlock;
    double rate;
    double phase = 0.0;
    std::vector<std::vector<float>> inputs, inputCopies, outputs;
    std::vector<float*> inputPointers, outputPointers;
    Vst::AudioBusBuffers inputBus, outputBus;
    Vst::ProcessContext context {};
    EventList inputEvents, outputEvents;
};
} // namespace tramlo::vst3check
