/*
 * Loads a VST3 binary with dlopen, builds and connects its component and controller, and drives
 * process calls over buffers the tool owns. Module looks up the optional entry, exit and factory
 * symbols at open; enter runs the entry function, and close runs the exit function only after a
 * successful enter, then unloads. PluginInstance::create acquires the component, its processor and
 * a controller that is either the same object or a separate class, connects the two, turns audio
 * buses on and passes the component's state to the controller; destroy gives these back with the
 * component last. AudioRunner keeps per-channel sample vectors with pointer arrays into them,
 * fills the outputs with NaN before each process call and advances its transport after it.
 */
#include "Vst3ConformanceSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <dlfcn.h>

namespace tramlo::vst3check
{
// Trailing slashes are stripped, then the last path component without its extension names the
// binary: "/x/Foo.vst3/" gives "/x/Foo.vst3/Contents/x86_64-linux/Foo.so"; with no slash the whole
// string is the name.
std::string Module::binaryPathForBundle (const std::string& bundle)
{
    auto path = bundle;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    auto name = path.substr (path.find_last_of ('/') + 1);
    if (const auto dot = name.rfind ('.'); dot != std::string::npos)
        name = name.substr (0, dot);
    return path + "/Contents/x86_64-linux/" + name + ".so";
}

bool Module::open (const std::string& binaryPath, std::string& error)
{
    // Opening again first closes what this Module held, running its exit function if it was
    // entered.
    close();
    // RTLD_NOW resolves every symbol at load, so an unresolved one fails here; RTLD_LOCAL keeps
    // the plug-in's symbols out of the global scope.
    handle = dlopen (binaryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        const char* e = dlerror();
        error = e != nullptr ? e : "dlopen failed";
        return false;
    }
    // Every symbol is optional: a missing one leaves its pointer null and open still succeeds.
    entryFn = reinterpret_cast<bool (*) (void*)> (dlsym (handle, "ModuleEntry"));
    initDllFn = reinterpret_cast<bool (*)()> (dlsym (handle, "InitDll"));
    exitFn = reinterpret_cast<bool (*)()> (dlsym (handle, "ModuleExit"));
    exitDllFn = reinterpret_cast<bool (*)()> (dlsym (handle, "ExitDll"));
    factoryFn = reinterpret_cast<IPluginFactory* (*) ()> (dlsym (handle, "GetPluginFactory"));
    return true;
}

bool Module::enter()
{
    bool ok = true;
    if (entryFn != nullptr)
        ok = entryFn (handle);
    else if (initDllFn != nullptr)
        ok = initDllFn();
    // Only a successful entry marks the module entered, and close calls an exit function only
    // then.
    entered = ok;
    return ok;
}

bool Module::close()
{
    bool ok = true;
    if (handle == nullptr)
        return ok;
    if (entered)
    {
        if (exitFn != nullptr)
            ok = exitFn();
        else if (exitDllFn != nullptr)
            ok = exitDllFn();
    }
    // The result of dlclose is ignored; all pointers are reset so none of them can be called into
    // unmapped code.
    dlclose (handle);
    handle = nullptr;
    entered = false;
    entryFn = nullptr;
    initDllFn = nullptr;
    exitFn = nullptr;
    exitDllFn = nullptr;
    factoryFn = nullptr;
    return ok;
}

bool Module::isStillLoaded (const std::string& binaryPath)
{
    // RTLD_NOLOAD returns a handle only for a binary already loaded, without loading it; the
    // reference it takes is dropped at once.
    if (void* h = dlopen (binaryPath.c_str(), RTLD_NOW | RTLD_NOLOAD))
    {
        dlclose (h);
        return true;
    }
    return false;
}

//==============================================================================
bool PluginInstance::create (IPluginFactory* factory, const TUID componentCid, FUnknown* hostContext,
                             Vst::IComponentHandler* handler)
{
    void* object = nullptr;
    if (factory->createInstance (componentCid, Vst::IComponent::iid, &object) != kResultOk || object == nullptr)
    {
        error = "createInstance of the component failed";
        return false;
    }
    component = static_cast<Vst::IComponent*> (object);

    // Each failure returns with the fields acquired so far still set; destroy, which the
    // destructor calls, releases them.
    if (component->initialize (hostContext) != kResultOk)
    {
        error = "IComponent::initialize failed";
        return false;
    }

    // The processor is a separate queried reference and is released on its own in destroy.
    processor = queryAs<Vst::IAudioProcessor> (component);
    if (processor == nullptr)
    {
        error = "the component has no IAudioProcessor";
        return false;
    }

    // In a single-object plug-in the controller is a second reference to the component; it is not
    // initialised again, and destroy only releases it.
    if (auto* single = queryAs<Vst::IEditController> (component))
    {
        controller = single;
        controllerIsComponent = true;
    }
    else
    {
        TUID controllerCid {};
        if (component->getControllerClassId (controllerCid) != kResultOk)
        {
            error = "getControllerClassId failed";
            return false;
        }
        object = nullptr;
        if (factory->createInstance (controllerCid, Vst::IEditController::iid, &object) != kResultOk || object == nullptr)
        {
            error = "createInstance of the controller failed";
            return false;
        }
        controller = static_cast<Vst::IEditController*> (object);
        if (controller->initialize (hostContext) != kResultOk)
        {
            error = "IEditController::initialize failed";
            return false;
        }
    }

    // A null handler skips this step.
    if (handler != nullptr && controller->setComponentHandler (handler) != kResultOk)
    {
        error = "setComponentHandler failed";
        return false;
    }

    if (! controllerIsComponent)
    {
        componentConnection = queryAs<Vst::IConnectionPoint> (component);
        controllerConnection = queryAs<Vst::IConnectionPoint> (controller);
        // Connection happens only when both sides expose IConnectionPoint, each connecting to the
        // other; a reference queried from only one side is kept unconnected and released in
        // destroy.
        if (componentConnection != nullptr && controllerConnection != nullptr)
        {
            if (componentConnection->connect (controllerConnection) != kResultOk
                || controllerConnection->connect (componentConnection) != kResultOk)
            {
                error = "IConnectionPoint::connect failed";
                return false;
            }
            connected = true;
        }
    }

    // As hosts do: main buses on, the controller synchronised with the component.
    for (const auto direction : { Vst::kInput, Vst::kOutput })
        for (int32 i = 0; i < component->getBusCount (Vst::kAudio, direction); ++i)
            component->activateBus (Vst::kAudio, direction, i, true);

    // A component whose getState fails leaves the controller at its own defaults without failing
    // creation.
    MemoryStream state;
    if (component->getState (&state) == kResultOk)
    {
        state.rewind();
        controller->setComponentState (&state);
    }
    return true;
}

bool PluginInstance::destroy (uint32* componentFinal, uint32* controllerFinal)
{
    bool ok = true;
    // Both directions are disconnected before either connection point is released.
    if (connected)
    {
        ok &= componentConnection->disconnect (controllerConnection) == kResultOk;
        ok &= controllerConnection->disconnect (componentConnection) == kResultOk;
        connected = false;
    }
    if (componentConnection != nullptr)
        componentConnection->release();
    if (controllerConnection != nullptr)
        controllerConnection->release();
    componentConnection = controllerConnection = nullptr;

    if (processor != nullptr)
        processor->release();
    processor = nullptr;

    if (controller != nullptr)
    {
        // A controller that is the component is only released: it is neither terminated here nor
        // reported in controllerFinal.
        if (controllerIsComponent)
            controller->release();
        else
        {
            // The handler is cleared before terminate so the controller holds no reference to it
            // afterwards.
            controller->setComponentHandler (nullptr);
            ok &= controller->terminate() == kResultOk;
            const auto count = controller->release();
            if (controllerFinal != nullptr)
                *controllerFinal = count;
        }
        controller = nullptr;
    }

    if (component != nullptr)
    {
        ok &= component->terminate() == kResultOk;
        // Release returns the remaining reference count, so 0 means nothing else holds the
        // component.
        const auto count = component->release();
        if (componentFinal != nullptr)
            *componentFinal = count;
        component = nullptr;
    }
    return ok;
}

std::vector<ParamInfo> readParameters (Vst::IEditController& controller)
{
    std::vector<ParamInfo> result;
    const int32 count = controller.getParameterCount();
    for (int32 i = 0; i < count; ++i)
    {
        ParamInfo p;
        // An entry whose getParameterInfo fails is still added, with zeroed info and an empty
        // title, so result indices match the controller's.
        if (controller.getParameterInfo (i, p.info) == kResultOk)
            p.title = toUtf8 (p.info.title);
        result.push_back (p);
    }
    return result;
}

//==============================================================================
AudioRunner::AudioRunner (int inputChannels, int outputChannels, int maxBlockIn, double sampleRate)
    : maxBlock (maxBlockIn), rate (sampleRate)
{
    // The pointer arrays point into these vectors, which are never resized after construction, so
    // the pointers stay valid; inputCopies has the same shape.
    inputs.assign ((size_t) inputChannels, std::vector<float> ((size_t) maxBlock, 0.0f));
    inputCopies = inputs;
    outputs.assign ((size_t) outputChannels, std::vector<float> ((size_t) maxBlock, 0.0f));
    for (auto& c : inputs)
        inputPointers.push_back (c.data());
    for (auto& c : outputs)
        outputPointers.push_back (c.data());

    // The transport plays at 120 BPM in 4/4.
    context.sampleRate = rate;
    context.tempo = 120.0;
    context.timeSigNumerator = 4;
    context.timeSigDenominator = 4;
    context.state = Vst::ProcessContext::kPlaying | Vst::ProcessContext::kTempoValid | Vst::ProcessContext::kTimeSigValid
                    | Vst::ProcessContext::kProjectTimeMusicValid;
}

void AudioRunner::generate (Signal signal, int numSamples, std::mt19937& random)
{
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    // A 220 Hz sine: at 48000 Hz the phase advances about 0.0288 radians per sample.
    const double increment = 2.0 * 3.14159265358979323846 * 220.0 / rate;
    for (int i = 0; i < numSamples; ++i)
    {
        // One sine sample is shared by all channels, while noise is drawn separately per channel
        // and sample.
        const auto s = (float) std::sin (phase);
        phase += increment;
        for (auto& channel : inputs)
        {
            switch (signal)
            {
                case Signal::silence: channel[(size_t) i] = 0.0f; break;
                case Signal::noise: channel[(size_t) i] = noise (random); break;
                case Signal::sine: channel[(size_t) i] = s; break;
            }
        }
    }
    // The phase is wrapped by a whole number of periods, which keeps the sine unchanged while
    // holding precision.
    if (phase > 1.0e6)
        phase = std::fmod (phase, 2.0 * 3.14159265358979323846);
}

tresult AudioRunner::process (Vst::IAudioProcessor& processor, int numSamples, ParameterChanges* inChanges,
                              ParameterChanges* outChanges, int32 processMode)
{
    for (auto& c : outputs)
        std::fill (c.begin(), c.end(), std::numeric_limits<float>::quiet_NaN());
    // The snapshot lets inputUnchanged detect a processor that wrote into its inputs.
    inputCopies = inputs;

    // An inactive bus still comes with an array of channel pointers; the
    // pointers in it may be null.
    std::vector<float*> nullIns (inputs.size(), nullptr), nullOuts (outputs.size(), nullptr);

    inputBus.numChannels = (int32) inputs.size();
    inputBus.channelBuffers32 = nullInputBuffers ? nullIns.data() : inputPointers.data();
    inputBus.silenceFlags = 0;
    // One silence bit per channel: two channels give 0b11.
    if (flagInputSilence)
        for (size_t c = 0; c < inputs.size(); ++c)
            inputBus.silenceFlags |= (uint64) 1 << c;

    outputBus.numChannels = (int32) outputs.size();
    outputBus.channelBuffers32 = nullOutputBuffers ? nullOuts.data() : outputPointers.data();
    // Cleared so that outputSilenceFlags reads what the processor set during this call.
    outputBus.silenceFlags = 0;

    inputEvents.clear();
    outputEvents.clear();

    Vst::ProcessData data;
    data.processMode = processMode;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = numSamples;
    // At most one bus per direction; no channels means no bus and a null pointer.
    data.numInputs = inputs.empty() ? 0 : 1;
    data.numOutputs = outputs.empty() ? 0 : 1;
    data.inputs = inputs.empty() ? nullptr : &inputBus;
    data.outputs = outputs.empty() ? nullptr : &outputBus;
    data.inputParameterChanges = inChanges;
    data.outputParameterChanges = outChanges;
    data.inputEvents = &inputEvents;
    data.outputEvents = &outputEvents;
    data.processContext = &context;

    const auto result = processor.process (data);

    context.projectTimeSamples += numSamples;
    context.continousTimeSamples += numSamples;
    // Project time in quarter notes at 120 BPM advances two per second: 512 samples at 48000 Hz
    // add about 0.0213.
    context.projectTimeMusic += numSamples / rate * 2.0;
    return result;
}

float AudioRunner::peakOutput (int numSamples) const
{
    // A NaN sample never raises the peak, since std::max keeps the first argument when the
    // comparison is false; outputFinite covers that case.
    float peak = 0.0f;
    for (const auto& c : outputs)
        for (int i = 0; i < numSamples; ++i)
            peak = std::max (peak, std::abs (c[(size_t) i]));
    return peak;
}

bool AudioRunner::outputFinite (int numSamples) const
{
    for (const auto& c : outputs)
        for (int i = 0; i < numSamples; ++i)
            if (! std::isfinite (c[(size_t) i]))
                return false;
    return true;
}

bool AudioRunner::outputHasSubnormals (int numSamples) const
{
    for (const auto& c : outputs)
        for (int i = 0; i < numSamples; ++i)
            if (std::fpclassify (c[(size_t) i]) == FP_SUBNORMAL)
                return true;
    return false;
}

bool AudioRunner::inputUnchanged (int numSamples) const
{
    for (size_t c = 0; c < inputs.size(); ++c)
        if (std::memcmp (inputs[c].data(), inputCopies[c].data(), sizeof (float) * (size_t) numSamples) != 0)
            return false;
    return true;
}

float AudioRunner::maxOutputDifferenceFromInput (int numSamples) const
{
    float worst = 0.0f;
    // Without inputs there is nothing to compare, and infinity makes any threshold test fail.
    if (inputCopies.empty())
        return std::numeric_limits<float>::infinity();
    for (size_t c = 0; c < outputs.size(); ++c)
    {
        // Output channels beyond the input count compare with the last input channel: one input
        // and two outputs both compare with input 0.
        const auto& in = inputCopies[std::min (c, inputCopies.size() - 1)];
        for (int i = 0; i < numSamples; ++i)
        {
            const float d = std::abs (outputs[c][(size_t) i] - in[(size_t) i]);
            // Once a difference is non-finite, worst stays infinite, because std::max with
            // infinity keeps infinity.
            worst = std::isfinite (d) ? std::max (worst, d) : std::numeric_limits<float>::infinity();
        }
    }
    return worst;
}
} // namespace tramlo::vst3check
