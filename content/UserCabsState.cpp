/*
 * Converts the two cab slots' library selections to and from a USER_CABS value tree and its XML
 * text, and validates strictly on the way in. parseUserCabsTree finds the single USER_CABS child,
 * then parseCab checks each CAB element against a shared pair of seen flags so that each slot
 * appears once. normaliseUserCabsXml parses a state and rebuilds it through createUserCabsTree to
 * get canonical text. UserCabLibraries reads requestedSelection under its lock, and getStateXml
 * caches the text, rebuilding it only while stateTextValid is false.
 */
#include "UserCabsState.h"

#include "UserIrFiles.h"
#include "XmlReader.h"

#include <cstdint>
#include <limits>
#include <memory>

namespace
{
const juce::Identifier userCabsType { "USER_CABS" };
const juce::Identifier cabType { "CAB" };
const juce::Identifier irType { "IR" };
const juce::Identifier slotProperty { "slot" };
const juce::Identifier selectedProperty { "selected" };
const juce::Identifier pathProperty { "path" };

// Element names are matched as everywhere in the program's documents: letter
// case ignored.
bool hasName (const juce::ValueTree& tree, const juce::Identifier& name)
{
    return XmlReader::nameIs (tree.getType().toString(), name.toString().toRawUTF8());
}

bool isUserCabsChild (const juce::ValueTree& child) { return hasName (child, userCabsType); }

// Digits only, no sign, no leading zero except "0" itself, no overflow.
bool parseCanonicalCount (const juce::String& text, int& value)
{
    // The ten-digit cap keeps getLargeIntValue within 64 bits. For example, "2147483648" passes
    // these digit checks but is refused by the int range check below.
    if (text.isEmpty() || text.length() > 10 || ! text.containsOnly ("0123456789"))
        return false;
    if (text.length() > 1 && text[0] == '0')
        return false;
    const auto parsed = text.getLargeIntValue();
    if (parsed > std::numeric_limits<int>::max())
        return false;
    value = (int) parsed;
    return true;
}

bool isValidIrPath (const juce::String& path)
{
    return path.length() <= maxIrPathLength && isAbsoluteIrPath (path) && hasIrFileExtension (path);
}

bool parseCab (const juce::ValueTree& cab, UserCabLibraries::SlotSelections& selections, bool (&seen)[2])
{
    if (! hasName (cab, cabType))
        return false;

    const auto slotText = cab[slotProperty].toString();
    if (slotText != "1" && slotText != "2")
        return false;
    // Slot "1" maps to index 0 and "2" to index 1. Any other text, such as "01" or " 1", was
    // already refused, so only the canonical form is accepted.
    const int slot = slotText == "2" ? 1 : 0;
    // seen is shared across both CAB children, so two CABs naming the same slot fail even though
    // the parent has exactly two children.
    if (seen[slot])
        return false;
    seen[slot] = true;

    // Checked before any IR is read, so an oversized library is refused without parsing its paths.
    if (cab.getNumChildren() > maxIrsPerCab)
        return false;

    auto& selection = selections[(size_t) slot];
    if (! parseCanonicalCount (cab[selectedProperty].toString(), selection.selected))
        return false;

    for (const auto& ir : cab)
    {
        if (! hasName (ir, irType) || ir.getNumChildren() != 0)
            return false;
        const auto path = ir[pathProperty].toString();
        // Duplicate paths within one cab are refused, and StringArray::contains compares with case
        // by default.
        if (! isValidIrPath (path) || selection.paths.contains (path))
            return false;
        selection.paths.add (path);
    }

    const int count = selection.paths.size();
    // selected is 1-based: it may not exceed the IR count, and it is 0 exactly when there are no
    // IRs. So two paths with selected 0 fail, and no paths with selected 1 fail.
    return selection.selected <= count && ((selection.selected == 0) == (count == 0));
}
} // namespace

juce::ValueTree createUserCabsTree (const UserCabLibraries::SlotSelections& selections)
{
    juce::ValueTree userCabs (userCabsType);
    for (int slot = 0; slot < 2; ++slot)
    {
        const auto& selection = selections[(size_t) slot];
        juce::ValueTree cab (cabType);
        cab.setProperty (slotProperty, slot + 1, nullptr);
        cab.setProperty (selectedProperty, selection.selected, nullptr);
        for (const auto& path : selection.paths)
            cab.appendChild (juce::ValueTree (irType, { { pathProperty, path } }), nullptr);
        userCabs.appendChild (cab, nullptr);
    }
    return userCabs;
}

bool parseUserCabsTree (const juce::ValueTree& state, UserCabLibraries::SlotSelections& selections)
{
    // Cleared first so that an empty or absent USER_CABS yields two empty selections rather than
    // leftovers from the caller.
    selections = {};
    if (! state.isValid())
        return true;

    juce::ValueTree userCabs;
    int found = 0;
    // found++ == 0 keeps the first match but still counts later ones, so a second USER_CABS child
    // is detected and refused.
    for (const auto& child : state)
        if (isUserCabsChild (child) && found++ == 0)
            userCabs = child;

    if (found == 0)
        return true;
    // Exactly two CAB children are required; together with the seen flags, this means both slots 1
    // and 2 are present.
    if (found > 1 || userCabs.getNumChildren() != 2)
        return false;

    bool seen[2] {};
    for (const auto& cab : userCabs)
        if (! parseCab (cab, selections, seen))
            return false;
    return true;
}

juce::String userCabsTreeToText (const juce::ValueTree& userCabs)
{
    // createXml can return null, in which case the text is empty.
    if (const auto xml = userCabs.createXml())
        return xml->toString();
    return {};
}

juce::String normaliseUserCabsXml (const juce::ValueTree& state)
{
    UserCabLibraries::SlotSelections selections;
    if (! parseUserCabsTree (state, selections))
        return {};
    // The text is rebuilt from the parsed selections rather than from the input, so differences
    // that parsing ignores, such as extra attributes or the letter case of element names, vanish
    // from the text.
    return userCabsTreeToText (createUserCabsTree (selections));
}

bool isValidUserCabsXml (const juce::XmlElement& state)
{
    UserCabLibraries::SlotSelections selections;
    return parseUserCabsTree (juce::ValueTree::fromXml (state), selections);
}

//==============================================================================
void UserCabLibraries::writeStateTo (juce::ValueTree& state) const
{
    const juce::ScopedLock sl (lock);
    // Removes the first USER_CABS child and appends a fresh one built from requestedSelection, so
    // the new tree ends up last among the state's children.
    for (int i = 0; i < state.getNumChildren(); ++i)
    {
        if (isUserCabsChild (state.getChild (i)))
        {
            state.removeChild (i, nullptr);
            break;
        }
    }
    state.appendChild (createUserCabsTree (requestedSelection), nullptr);
}

juce::String UserCabLibraries::getStateXml() const
{
    const juce::ScopedLock sl (lock);
    // Cached text is rebuilt only when invalidated, under the same lock that guards
    // requestedSelection.
    if (! stateTextValid)
    {
        stateText = userCabsTreeToText (createUserCabsTree (requestedSelection));
        stateTextValid = true;
    }
    return stateText;
}
