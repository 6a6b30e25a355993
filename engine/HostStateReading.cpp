/*
 * Reads a host's state block up to the point of applying it. parseHostState checks and parses the
 * bytes, and isHostStateRoot checks the root tag. readSlot finds a slot's STATE_ child, decodes
 * its base64 snapshot and passes it to prepareSnapshot, which validates it against the store's
 * current and legacy parameter ids, completes the parameter list and strips slot-only state.
 * judgeHostState runs this chain for slot A, then slot B.
 */
#include "HostStateReading.h"

#include "ParameterLayout.h"
#include "SlotState.h"
#include "content/StateXml.h"
#include "content/UserCabsState.h"
#include "content/XmlReader.h"

#include <cstring>

namespace HostStateReading
{
namespace
{
// The legacy id list is built on the first call and reused by every later check.
const juce::StringArray& legacyIds()
{
    static const juce::StringArray ids = legacyParameterIdList();
    return ids;
}
} // namespace

bool isPresetFileData (const void* data, int sizeInBytes) noexcept
{
    // A null pointer or a block shorter than four bytes is never taken for preset data.
    return data != nullptr && sizeInBytes >= 4 && std::memcmp (data, "VC2!", 4) != 0;
}

std::unique_ptr<juce::XmlElement> parseHostState (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return {};
    return isValidStateBlob (data, (std::size_t) sizeInBytes, StateXml::maxHostStateBytes, StateXml::Document::hostState);
}

bool isHostStateRoot (const juce::XmlElement& root) { return XmlReader::nameIs (root.getTagName(), hostStateType); }

bool prepareSnapshot (const juce::MemoryBlock& snapshot, juce::AudioProcessorValueTreeState& store, juce::ValueTree& tree)
{
    const auto known = StateXml::KnownParameterIds::of (store, legacyIds());
    auto xml = isValidStateBlob (snapshot.getData(), snapshot.getSize(), StateXml::maxSlotSnapshotBytes,
                                 StateXml::Document::slotSnapshot, { &known, true });
    if (xml == nullptr || ! validateStateXml (*xml, store, legacyIds(), {}, {}, &isValidUserCabsXml))
        return false;

    tree = juce::ValueTree::fromXml (*xml);
    if (! completeParamList (tree, store, { ParamIds::bypassOn }))
        return false;

    SlotState::stripSlotOnlyState (tree);
    return true;
}

bool readSlot (const juce::XmlElement& root, const juce::String& letter, juce::AudioProcessorValueTreeState& store,
               juce::MemoryBlock& block, juce::ValueTree& tree)
{
    const juce::XmlElement* stateElement = nullptr;
    // Only the first matching child is read, so a later duplicate STATE_ element for the same
    // letter is ignored.
    for (auto* child : root.getChildIterator())
        if (XmlReader::nameIs (child->getTagName(), ("STATE_" + letter).toRawUTF8()))
        {
            stateElement = child;
            break;
        }

    // The checks stop at the first failure; block first holds the decoded snapshot, then the
    // re-encoded tree.
    return stateElement != nullptr && isValidBase64Snapshot (stateElement->getAllSubText(), block)
           && prepareSnapshot (block, store, tree) && SlotState::treeToBinary (tree, block);
}

Verdict judgeHostState (const void* data, int sizeInBytes, juce::AudioProcessorValueTreeState& store, juce::String* rootName)
{
    const auto root = parseHostState (data, sizeInBytes);
    if (root == nullptr)
        return Verdict::unreadable;
    if (rootName != nullptr)
        *rootName = root->getTagName();
    if (! isHostStateRoot (*root))
        return Verdict::foreignRoot;

    // Slot A is tried first, and when it can be applied, slot B is never examined.
    for (const auto* letter : { "A", "B" })
    {
        juce::MemoryBlock block;
        juce::ValueTree tree;
        if (readSlot (*root, letter, store, block, tree))
            return Verdict::applied;
    }
    return Verdict::noValidSlot;
}
} // namespace HostStateReading
