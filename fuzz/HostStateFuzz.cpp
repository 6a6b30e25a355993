// Fuzz target (libFuzzer interface) over the processor's host-state restore.
//
// The first byte picks how the rest reaches setStateInformation: as a whole
// blob (odd), or as XML text that gets the framework's binary wrapper (even),
// so mutations also land inside well-formed wrappers. Every restore is
// followed by a save and a second restore of what was saved.
//
// With TRAMLO_FUZZ_SEED_DIR set, the target first writes its seed inputs
// (states saved by real instances, and documents a user may meet from
// elsewhere) into that folder.
#include "ProcessorFuzzing.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace
{
void setPlain (TramloAudioProcessor& p, const char* id, float plain)
{
    if (auto* parameter = p.apvts.getParameter (id))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
}

void writeSeed (const juce::File& folder, const juce::String& name, bool asBlob, const juce::MemoryBlock& state)
{
    juce::MemoryBlock seed;
    seed.append (asBlob ? "\x01" : "\x00", 1);
    if (asBlob)
        seed.append (state.getData(), state.getSize());
    else if (auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize()))
        seed.append (xml->toString().toRawUTF8(), xml->toString().getNumBytesAsUTF8());
    folder.getChildFile (name).replaceWithData (seed.getData(), seed.getSize());
}

void writeSeeds (const juce::File& folder)
{
    folder.createDirectory();
    TramloAudioProcessor fresh;
    juce::MemoryBlock state;
    fresh.getStateInformation (state);
    writeSeed (folder, "fresh-blob", true, state);
    writeSeed (folder, "fresh-xml", false, state);

    TramloAudioProcessor p;
    setPlain (p, "push", 30.0f);
    setPlain (p, "cab1Index", 5.0f);
    p.captureSlotBaseline (0);
    setPlain (p, "eq500", 3.0f);
    p.setSlotPresetId (0, "User/Alpha");
    p.switchToSlotB();
    setPlain (p, "push", 70.0f);
    p.setSlotPresetId (1, "Factory/Stadium Sized");
    p.getStateInformation (state);
    writeSeed (folder, "two-slots-blob", true, state);
    writeSeed (folder, "two-slots-xml", false, state);

    // Preset bytes handed over as they are (no state mark), and the same
    // documents as slot A's snapshot in a host state.
    for (const auto& [name, text] : hostileParameterTrees())
    {
        const auto raw = "\x01" + text;
        const auto xml = std::string (1, '\0') + hostStateTextAround (text);
        ::writeSeed (folder, name + "-blob", raw.data(), raw.size());
        ::writeSeed (folder, name + "-in-host-state", xml.data(), xml.size());
    }

    // The host state's own text: names in other letter case, a repeat, a
    // repeated attribute, bare ampersands in a slot, an element hidden in a
    // closing tag.
    const std::string tree = "<tramloParams><PARAM id=\"push\" value=\"21\"/></tramloParams>";
    const std::pair<const char*, std::string> own[] = {
        { "ui-lower-case", hostStateTextAround (tree, "<ui presetAPath=\"User/Lower\" hasBaselineA=\"1\" dirtyA=\"1\"/>") },
        { "ui-twice", hostStateTextAround (tree, "<Ui presetAPath=\"User/First\"/><UI presetAPath=\"User/Second\"/>") },
        { "root-attribute-twice", "<tramloState isStateA=\"1\" isStateA=\"0\"><STATE_A>0.</STATE_A></tramloState>" },
        { "ampersands-in-a-slot", "<tramloState><STATE_A>" + std::string (64, '&') + "</STATE_A></tramloState>" },
        { "hidden-element-in-ui", hostStateTextAround (tree, "<UI presetAPath=\"x\"></UI y=\"><UI a0='' a1=''/><!--\">-->") },
    };
    for (const auto& [name, text] : own)
    {
        const auto xml = std::string (1, '\0') + text;
        ::writeSeed (folder, name, xml.data(), xml.size());
    }
}

void restore (TramloAudioProcessor& p, const void* data, size_t size)
{
    p.setStateInformation (data, (int) juce::jmin (size, (size_t) 0x7fffffff));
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
    if ((data[0] & 1) != 0)
    {
        restore (p, data + 1, size - 1);
    }
    else
    {
        const auto wrapped = wrapXmlText (data + 1, size - 1);
        restore (p, wrapped.getData(), wrapped.getSize());
    }

    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    restore (p, saved.getData(), saved.getSize());
    return 0;
}
