/*
 * Maps factory cabinet names to the one-based numbers the cab index parameters take, rebuilding
 * the name list from factoryCabs() on every call.
 */
#include "CabNames.h"

#include "content/FactoryCabs.h"
#include "engine/ParameterLayout.h"

namespace tramlo::host
{
bool isCabIndexParameter (const juce::String& id)
{
    return id == ParamIds::cab1Index || id == ParamIds::cab2Index;
}

juce::StringArray cabNames()
{
    juce::StringArray names;
    for (const auto& cab : factoryCabs())
        names.add (cab.name);
    return names;
}

juce::String cabNumberForName (const juce::String& text)
{
    const auto index = cabNames().indexOf (text.trim(), true);
    // A case-insensitive match at index 1 gives "2"; with no match the untrimmed original text
    // comes back.
    return index >= 0 ? juce::String (index + 1) : text;
}
} // namespace tramlo::host
