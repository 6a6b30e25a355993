/*
 * Rounds parameter values for the A/B baseline comparison, edits snapshot value trees and guards
 * the stored snapshots with a spin lock. valuesMatch puts both inputs through the same steps:
 * clamp, convert, clamp, snap, then roundForBaseline at the decimals from baselineDecimals. Two
 * values therefore count as equal whenever they show the same setting. The tree helpers work on
 * direct children, except resetStateToDefaults, which recurses. treeToBinary and copyBlock are the
 * ways a tree or block reaches a stored snapshot.
 */
#include "SlotState.h"

#include "ParameterLayout.h"
#include "content/XmlReader.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace SlotState
{
int baselineDecimals (const juce::String& parameterId) noexcept
{
    if (parameterId == ParamIds::push || parameterId == ParamIds::size)
        return 0;
    if (parameterId == ParamIds::cab1Delay || parameterId == ParamIds::cab2Delay)
        return 3;
    return 2;
}

double roundForBaseline (double plainValue, int decimals) noexcept
{
    // With 2 decimals the scale is 100, so 0.125 becomes 12.5, which rounds to 12 and gives 0.12.
    const double scale = std::pow (10.0, (double) decimals);
    // nearbyint rounds in the default mode: to nearest, ties to even.
    return std::nearbyint (plainValue * scale) / scale;
}

bool valuesMatch (const juce::RangedAudioParameter& parameter, int decimals, float a, float b) noexcept
{
    const auto& range = parameter.getNormalisableRange();
    auto toRounded = [&] (float normalised)
    {
        // The normalised value is clamped first, so an out-of-range input reads as an end of the
        // range. The plain value is clamped again before snapping.
        float plain = range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalised));
        plain = juce::jlimit (range.start, range.end, plain);
        plain = range.snapToLegalValue (plain);
        return roundForBaseline ((double) plain, decimals);
    };
    return toRounded (a) == toRounded (b);
}

void removeParamEntry (juce::ValueTree& tree, const juce::String& id)
{
    // Walking from the last child backwards keeps the indices still to visit valid after a
    // removal.
    for (int i = tree.getNumChildren(); --i >= 0;)
    {
        const auto child = tree.getChild (i);
        if (XmlReader::nameIs (child.getType().toString(), "PARAM") && child["id"].toString() == id)
            tree.removeChild (i, nullptr);
    }
}

void stripSlotOnlyState (juce::ValueTree& tree)
{
    tree.removeProperty ("isStateA", nullptr);
    removeParamEntry (tree, ParamIds::bypassOn);
    removeParamEntry (tree, "inputGain");
}

void resetStateToDefaults (juce::ValueTree& tree, juce::AudioProcessorValueTreeState& store)
{
    for (auto child : tree)
    {
        if (XmlReader::nameIs (child.getType().toString(), "PARAM"))
        {
            if (auto* parameter = store.getParameter (child["id"].toString()))
            {
                const auto& range = parameter->getNormalisableRange();
                // The default is normalised, but PARAM entries hold plain values, so it is
                // converted and snapped before it is stored.
                const float normalised = juce::jlimit (0.0f, 1.0f, parameter->getDefaultValue());
                child.setProperty ("value", range.snapToLegalValue (range.convertFrom0to1 (normalised)), nullptr);
            }
        }
        // Every child is visited, PARAM entries included, so nested PARAM entries at any depth are
        // reset too.
        resetStateToDefaults (child, store);
    }
}

bool carryLiveParamEntry (const juce::ValueTree& live, juce::ValueTree& tree, const juce::String& id)
{
    // The old entry goes even when the live tree has none, so a false result leaves the tree
    // without any entry for id.
    removeParamEntry (tree, id);
    for (const auto& child : live)
    {
        if (XmlReader::nameIs (child.getType().toString(), "PARAM") && child["id"].toString() == id)
        {
            tree.appendChild (child.createCopy(), nullptr);
            return true;
        }
    }
    return false;
}

bool treeToBinary (const juce::ValueTree& tree, juce::MemoryBlock& destination)
{
    destination.reset();
    if (auto xml = tree.createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, destination);
    // The block stays empty when createXml fails.
    return ! destination.isEmpty();
}

void removeUserCabs (juce::ValueTree& tree)
{
    for (int i = tree.getNumChildren(); --i >= 0;)
        if (XmlReader::nameIs (tree.getChild (i).getType().toString(), "USER_CABS"))
            tree.removeChild (i, nullptr);
}

SpinLockGuard::SpinLockGuard (std::atomic<int>& flagToHold) noexcept : flag (flagToHold)
{
    for (int attempt = 0;; ++attempt)
    {
        int expected = 0;
        // The acquire here pairs with the release in the destructor, so writes made under the lock
        // are seen by the next holder.
        if (flag.compare_exchange_strong (expected, 1, std::memory_order_acquire))
            return;
        if (attempt >= 20)
            std::this_thread::sleep_for (std::chrono::milliseconds (0));
    }
}

SpinLockGuard::~SpinLockGuard() noexcept
{
    flag.exchange (0, std::memory_order_release);
}
void copyBlock (juce::MemoryBlock& destination, const juce::MemoryBlock& source)
{
    if (source.isEmpty())
        destination.reset();
    else
        destination = source;
}

} // namespace SlotState
