// Fuzz target (libFuzzer interface) over the slot operations that take a
// snapshot block (what the A/B state clipboard pastes): the check, storing
// into the active slot (applied at once) or the inactive one (applied when
// switched to), and copying the active slot onto the other.
//
// The first byte picks the road: bit 0 the active or the inactive slot, bit 1
// whether the rest gets the framework's binary wrapper or is the whole block.
// Checked on every input: a snapshot the slots take passes the check, and a
// slot's snapshot, once taken, is one the check passes.
//
// With TRAMLO_FUZZ_SEED_DIR set, the target first writes its seed inputs
// (snapshots of real instances, and documents a user may meet from
// elsewhere) into that folder.
#include "ProcessorFuzzing.h"

#include <cstddef>
#include <cstdint>

namespace
{
[[noreturn]] void fail() { __builtin_trap(); }

void writeSeeds (const juce::File& folder)
{
    TramloAudioProcessor p;
    if (auto* push = p.apvts.getParameter ("push"))
        push->setValueNotifyingHost (push->convertTo0to1 (30.0f));
    juce::MemoryBlock snapshot;
    if (p.getSlotSnapshot (0, snapshot))
    {
        for (const char road : { '\x00', '\x01' })
        {
            juce::MemoryBlock seed (&road, 1);
            seed.append (static_cast<const char*> (snapshot.getData()) + 8, snapshot.getSize() - 9);
            writeSeed (folder, road == 0 ? "live-inactive" : "live-active", seed.getData(), seed.getSize());
        }
        juce::MemoryBlock whole ("\x02", 1);
        whole.append (snapshot.getData(), snapshot.getSize());
        writeSeed (folder, "live-whole-block", whole.getData(), whole.getSize());
    }
    for (const auto& [name, text] : hostileParameterTrees())
        for (const char road : { '\x00', '\x01' })
        {
            const auto seed = std::string (1, road) + text;
            writeSeed (folder, name + (road == 0 ? "-inactive" : "-active"), seed.data(), seed.size());
        }
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    return startProcessorFuzzing (writeSeeds);
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;

    auto& p = processorFuzzWorld().processor;
    const int active = p.isStateAActive() ? 0 : 1;
    const int slot = (data[0] & 1) != 0 ? active : 1 - active;
    const auto block = (data[0] & 2) != 0 ? juce::MemoryBlock (data + 1, size - 1) : wrapXmlText (data + 1, size - 1);

    const bool valid = p.isValidSlotSnapshot (block);
    if (p.setSlotSnapshot (slot, block) && ! valid)
        fail();

    // The stored slot applied (or kept as it was), then the live settings
    // copied onto the other slot.
    if (slot != active)
        slot == 0 ? p.switchToSlotA() : p.switchToSlotB();
    const int now = p.isStateAActive() ? 0 : 1;
    p.copySlot (now, 1 - now);

    for (const int s : { 0, 1 })
    {
        juce::MemoryBlock taken;
        if (p.getSlotSnapshot (s, taken) && ! p.isValidSlotSnapshot (taken))
            fail();
    }
    return 0;
}
