// The user-cab state: which IR files each cab's library holds and which one is
// selected, carried as a USER_CABS element in every stored or exchanged state
// (slot snapshots, presets, the state clipboard) and, as canonical XML text, in
// the per-state user-cab baselines.
//
//   <USER_CABS>
//     <CAB slot="1" selected="2"> <IR path="..."/> <IR path="..."/> </CAB>
//     <CAB slot="2" selected="0"/>
//   </USER_CABS>
//
// Files are never looked at here: a valid state may name files that are
// missing; the restore reports them.
#pragma once

#include "UserCabLibraries.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

// A new USER_CABS tree for cab 1 and cab 2, in that order.
juce::ValueTree createUserCabsTree (const UserCabLibraries::SlotSelections& selections);

// Reads the state's USER_CABS child into the two selections (cab 1 first) and
// checks it. A state without one (or a null state) is valid with both
// selections empty. Both selections are cleared first and may hold partial
// data when this returns false.
bool parseUserCabsTree (const juce::ValueTree& state, UserCabLibraries::SlotSelections& selections);

// The canonical text of the state's user-cab state, or the empty string when
// its USER_CABS is not valid. Two states name the same user cabs exactly when
// their texts are equal.
juce::String normaliseUserCabsXml (const juce::ValueTree& state);

// Whether the USER_CABS state of this state element is valid.
bool isValidUserCabsXml (const juce::XmlElement& state);

// The canonical text of a USER_CABS tree: the framework's default XML text form.
juce::String userCabsTreeToText (const juce::ValueTree& userCabs);
