// libFuzzer target: USER_CABS text from a state or preset, read as a preset
// file is read, then the validity test, the selection parser and the
// canonical text.
//
// Checked on every input: the validity test and the parser agree; a valid
// state's canonical text reads back as the same selections and the same text;
// an invalid state has no canonical text.
#include "FuzzSeeds.h"
#include "content/StateXml.h"
#include "content/UserCabsState.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace
{
[[noreturn]] void fail() { __builtin_trap(); }

bool readsBackTheSame (const juce::String& canonical, const UserCabLibraries::SlotSelections& selections)
{
    const auto userCabs = juce::parseXML (canonical);
    if (userCabs == nullptr)
        return false;

    juce::ValueTree state ("tramloParams");
    state.appendChild (juce::ValueTree::fromXml (*userCabs), nullptr);

    UserCabLibraries::SlotSelections reread;
    return parseUserCabsTree (state, reread) && reread == selections && normaliseUserCabsXml (state) == canonical;
}
} // namespace

// With TRAMLO_FUZZ_SEED_DIR set, a few states with user cabs become the seed
// inputs.
extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    const auto folder = fuzzSeedFolder();
    if (! folder)
        return 0;

    const auto& seeds = *folder;
    const char* texts[] = {
        "<tramloParams><USER_CABS><CAB slot=\"1\" selected=\"2\"><IR path=\"/irs/a.wav\"/><IR path=\"/irs/b.aiff\"/></CAB><CAB slot=\"2\" selected=\"0\"/></USER_CABS></tramloParams>",
        "<tramloParams><PARAM id=\"push\" value=\"1\"/><USER_CABS><CAB slot=\"2\" selected=\"1\"><IR path=\"C:\\IRs\\x.wav\"/></CAB></USER_CABS></tramloParams>",
        "<tramloParams/>",
    };
    int n = 0;
    for (const auto* text : texts)
        seeds.getChildFile ("state" + juce::String (n++) + ".xml").replaceWithText (text);
    for (const auto& [name, text] : hostileParameterTrees())
        writeSeed (seeds, name + ".xml", text.data(), text.size());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (size_t) StateXml::maxPresetFileBytes)
        return 0;

    // Read as a preset file is read.
    const auto xml = parseStateText (reinterpret_cast<const char*> (data), size, StateXml::Document::preset);
    if (xml == nullptr)
        return 0;

    const bool valid = isValidUserCabsXml (*xml);

    UserCabLibraries::SlotSelections selections;
    const auto state = juce::ValueTree::fromXml (*xml);
    if (parseUserCabsTree (state, selections) != valid)
        fail();

    const auto canonical = normaliseUserCabsXml (state);
    if (valid ? ! readsBackTheSame (canonical, selections) : canonical.isNotEmpty())
        fail();

    return 0;
}
