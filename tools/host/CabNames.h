// The factory cabinets by name, for the cab index parameters (cab1Index,
// cab2Index): the table the plug-in builds from its embedded cabinets, built
// here from the same resources.
#pragma once

#include <juce_core/juce_core.h>

namespace tramlo::host
{
bool isCabIndexParameter (const juce::String& id);

// The cabinets' names in index order: element 0 is cab number 1.
juce::StringArray cabNames();

// The cab number for a cabinet name in any case ("agate ii" gives "2"); any
// other text is returned as it is.
juce::String cabNumberForName (const juce::String& text);
} // namespace tramlo::host
