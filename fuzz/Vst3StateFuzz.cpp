// Fuzz target (libFuzzer interface) over the component-state road as a host
// takes it: the bytes a host hands back through IComponent::setState go to
// the VST3 layer's trailer reader (the trailer's size, then the private data
// with the host bypass), and the plug-in's part of them to the processor's
// setStateInformation, as the mended layer does.
//
// Checked on every input: the plug-in's part lies inside the input and is the
// whole input when no trailer ends it; a damaged trailer hands nothing on.
// Then the processor's state is saved with the layer's trailer around it, as
// the layer saves it, and must split back into exactly the saved bytes and
// the same host bypass.
//
// With TRAMLO_FUZZ_SEED_DIR set, the target first writes its seed inputs
// (states saved by real instances with the layer's trailer, and the damaged
// and hostile trailers) into that folder.
#include "ProcessorFuzzing.h"

#include "engine/Vst3LayerState.h"
#include "tests/common/Vst3Trailers.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{
std::string bytesOf (const juce::MemoryBlock& block) { return { static_cast<const char*> (block.getData()), block.getSize() }; }

void writeSeeds (const juce::File& folder)
{
    using namespace vst3trailers;
    TramloAudioProcessor p;
    juce::MemoryBlock state;
    p.getStateInformation (state);
    const auto fresh = bytesOf (state);

    if (auto* push = p.apvts.getParameter ("push"))
        push->setValueNotifyingHost (push->convertTo0to1 (55.0f));
    p.getStateInformation (state);
    const auto changed = bytesOf (state);

    const std::pair<const char*, std::string> seeds[] = {
        { "fresh-bypass-off", withTrailer (fresh, bypassTree (false)) },
        { "changed-bypass-on", withTrailer (changed, bypassTree (true)) },
        { "no-private-data", withTrailer (changed, "") },
        { "no-trailer", changed },
        { "nested-64", withTrailer (changed, nestedTree (64)) },
    };
    for (const auto& [name, bytes] : seeds)
        ::writeSeed (folder, name, bytes.data(), bytes.size());

    // The hostile trailers, all but the deepest tree (1 MB, a longest input
    // that would slow every run).
    int index = 0;
    for (const auto& hostile : hostileStates (changed))
    {
        if (hostile.bytes.size() <= 65536)
            ::writeSeed (folder, "hostile-" + juce::String (index), hostile.bytes.data(), hostile.bytes.size());
        ++index;
    }
}

void check (bool condition)
{
    if (! condition)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    return startProcessorFuzzing (writeSeeds);
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    using Vst3LayerState::HostBypass;
    using Vst3LayerState::Trailer;
    if (size > 0x7fffffff)
        return 0;

    // Copied, so that a read past the input is a read past a heap block of
    // exactly its size.
    const std::string input (reinterpret_cast<const char*> (data), size);
    const auto layer = Vst3LayerState::split (input.data(), input.size());
    check (layer.pluginStateBytes <= size);
    check (layer.trailer != Trailer::none || layer.pluginStateBytes == size);
    check (layer.trailer != Trailer::damaged || (layer.pluginStateBytes == 0 && layer.hostBypass == HostBypass::unchanged));

    auto& p = processorFuzzWorld().processor;
    if (layer.pluginStateBytes > 0)
        p.setStateInformation (input.data(), (int) layer.pluginStateBytes);

    // Saved as the layer saves it, and taken apart again.
    const bool bypass = layer.hostBypass == HostBypass::on;
    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    const auto savedState = bytesOf (saved);
    const auto resaved = vst3trailers::withTrailer (savedState, vst3trailers::bypassTree (bypass));
    const auto again = Vst3LayerState::split (resaved.data(), resaved.size());
    check (again.trailer == Trailer::present);
    check (again.pluginStateBytes == savedState.size());
    check (again.hostBypass == (bypass ? HostBypass::on : HostBypass::off));
    return 0;
}
