/*
 * Keeps two slots, A and B, each with a stored snapshot of the parameter and user-cab state as
 * binary XML, a preset id, per-parameter baselines and a dirty flag. Switching saves the live
 * state into the leaving slot and applies the target's stored snapshot; the active slot's stored
 * block is refreshed only on a switch or a host save, so reads of the active slot capture the live
 * state instead. Dirty tracking keeps one bit per tracked parameter in an atomic mask and also
 * compares the user-cab XML with the slot's stored text. stateLock is a reentrant critical section
 * taken by nearly every method, snapshotSpinLock guards only slotSnapshots and slotNameLock guards
 * only the preset ids. writeHostState and readHostState carry all of this through the host's saved
 * state.
 */
#include "StateSlots.h"

#include "HostStateReading.h"
#include "SlotState.h"
#include "content/StateXml.h"
#include "content/UserCabLibraries.h"
#include "content/UserCabsState.h"
#include "content/XmlReader.h"

#include <cmath>
#include <cstdio>

namespace
{
// Given to a slot whose preset id is blank and to a slot reset to its defaults.
constexpr const char* defaultPresetId = "Factory/Default";

const char* flag (bool value) { return value ? "1" : "0"; }

// Nine fixed decimals per value, joined by commas in tracked order; a baseline of 0.5 reads
// "0.500000000". fillSlotRestore parses this list back.
juce::String baselineText (const std::array<std::atomic<float>, ParamIds::numTracked>& values)
{
    juce::StringArray parts;
    for (const auto& value : values)
    {
        char text[32];
        std::snprintf (text, sizeof (text), "%.9f", (double) value.load());
        parts.add (text);
    }
    return parts.joinIntoString (",");
}

// A snapshot's user-cab baseline: its own property, or the canonical text of
// its USER_CABS when it has none.
juce::String userCabBaselineOf (const juce::ValueTree& tree)
{
    if (tree.hasProperty (SlotState::cabUserBaselineProperty))
        return tree[SlotState::cabUserBaselineProperty].toString();
    return normaliseUserCabsXml (tree);
}
} // namespace

StateSlots::StateSlots (juce::AudioProcessorValueTreeState& storeToUse, UserCabLibraries& userCabsToUse, ChangeSignal changeSignal)
    : store (storeToUse), userCabs (userCabsToUse), changes (changeSignal)
{
    // Pointers and decimals are looked up once, so trackParameterChange never has to look up a
    // parameter by its id. An id the store lacks leaves a null pointer, and that parameter is then
    // never tracked.
    for (size_t i = 0; i < trackedParameterIds.size(); ++i)
    {
        trackedParameters[i] = store.getParameter (trackedParameterIds[i]);
        trackedDecimals[i] = SlotState::baselineDecimals (trackedParameterIds[i]);
    }
}

void StateSlots::resetBookkeeping()
{
    const juce::ScopedLock state (stateLock);
    for (size_t slot = 0; slot < 2; ++slot)
    {
        // Both slots go back to a default record. Their user-cab baselines take the current live
        // user-cab XML, so the user cabs alone do not make a slot dirty.
        writeSlotRecord (slot, {});
        userCabBaselines[slot] = userCabs.getStateXml();
    }
}

void StateSlots::writeSlotRecord (size_t slot, const SlotRecord& record)
{
    const juce::ScopedLock state (stateLock);
    setSlotPresetId ((int) slot, record.presetId);
    // The differs mask is cleared only when the record is clean; a dirty record keeps the bits
    // already set.
    if (! record.dirty)
        slotDiffersMask[slot].store (0);
    slotDirty[slot].store (record.dirty);
    slotHasBaseline[slot].store (record.hasBaseline);
    for (size_t i = 0; i < record.baseline.size(); ++i)
        slotBaselines[slot][i].store (juce::jlimit (0.0f, 1.0f, record.baseline[i]));
}

// Dirty tracking.

void StateSlots::suppressDirtyChecks (int ms) noexcept
{
    // A negative duration counts as zero.
    dirtyCheckHoldOffUntil.raise (juce::Time::getMillisecondCounter(), (std::uint32_t) juce::jmax (ms, 0));
}

bool StateSlots::isDirtyCheckSuppressed() const noexcept
{
    return dirtyCheckHoldOffUntil.isAhead (juce::Time::getMillisecondCounter());
}

bool StateSlots::valuesMatchBaseline (const juce::String& id, float a, float b) const noexcept
{
    if (auto* parameter = store.getParameter (id))
        return SlotState::valuesMatch (*parameter, SlotState::baselineDecimals (id), a, b);
    // For an id the store lacks, the raw values are compared with a tolerance of 0.000001.
    return std::abs (a - b) <= 0.000001f;
}

void StateSlots::trackParameterChange (int trackedIndex) noexcept
{
    // Takes no lock and touches only atomics and the cached pointers and decimals. It updates the
    // active slot's bit for this parameter.
    if (trackedIndex < 0 || trackedIndex >= ParamIds::numTracked || isDirtyCheckSuppressed())
        return;

    const auto i = (size_t) trackedIndex;
    const auto* parameter = trackedParameters[i];
    const auto slot = clampSlot (activeSlot());
    if (parameter == nullptr || ! slotHasBaseline[slot].load())
        return;

    const bool matches = SlotState::valuesMatch (*parameter, trackedDecimals[i], parameter->getValue(),
                                                 slotBaselines[slot][i].load());
    const auto bit = std::uint64_t { 1 } << i;
    auto mask = slotDiffersMask[slot].load();
    auto updated = mask;
    // The loop recomputes the mask from the latest value on each retry, so a concurrent change to
    // another bit is not lost. With mask 0b101, index 1 and no match, the result is 0b111.
    do
        updated = matches ? (mask & ~bit) : (mask | bit);
    while (! slotDiffersMask[slot].compare_exchange_weak (mask, updated));

    // A change is signalled only when the dirty flag flips. A second differing parameter on an
    // already dirty slot raises nothing.
    if (slotDirty[slot].exchange (updated != 0) != (updated != 0))
        changes.raise();
}

void StateSlots::refreshSlotDirtyState (int slotIndex)
{
    const auto slot = clampSlot (slotIndex);
    if (! slotHasBaseline[slot].load())
    {
        slotDiffersMask[slot].store (0);
        slotDirty[slot].store (false);
        return;
    }

    // Recomputes the whole mask from scratch. The user-cab XML text is compared as well, so a
    // user-cab change can make the slot dirty with an empty mask.
    std::uint64_t mask = 0;
    for (size_t i = 0; i < trackedParameters.size(); ++i)
        if (const auto* parameter = trackedParameters[i])
            if (! SlotState::valuesMatch (*parameter, trackedDecimals[i], parameter->getValue(), slotBaselines[slot][i].load()))
                mask |= std::uint64_t { 1 } << i;
    slotDiffersMask[slot].store (mask);

    const auto liveUserCabs = userCabs.getStateXml();
    const bool dirty = mask != 0 || liveUserCabs != userCabBaselines[slot];

    if (dirty == slotDirty[slot].load())
        return;
    if (! dirty)
        slotDiffersMask[slot].store (0);
    slotDirty[slot].store (dirty);
    changes.raise();
}

// Slot bookkeeping.

juce::String StateSlots::getSlotPresetId (int slot) const
{
    const juce::ScopedLock state (stateLock);
    // Locks are taken in the order stateLock, then slotNameLock, which writeHostState also
    // follows.
    const juce::ScopedLock names (slotNameLock);
    return slotPresetIds[clampSlot (slot)];
}

void StateSlots::setSlotPresetId (int slot, const juce::String& id)
{
    const juce::ScopedLock state (stateLock);
    const juce::ScopedLock names (slotNameLock);
    slotPresetIds[clampSlot (slot)] = id;
}

void StateSlots::captureSlotBaseline (int slotIndex)
{
    const juce::ScopedLock state (stateLock);
    const auto slot = clampSlot (slotIndex);
    // The hold-off is cleared at the end, so it only covers the time the baselines are being
    // written.
    suppressDirtyChecks (200);

    for (size_t i = 0; i < trackedParameters.size(); ++i)
    {
        const auto* parameter = trackedParameters[i];
        // A missing parameter gets a baseline of 0.
        slotBaselines[slot][i].store (parameter != nullptr ? juce::jlimit (0.0f, 1.0f, parameter->getValue()) : 0.0f);
    }

    userCabBaselines[slot] = userCabs.getStateXml();
    slotHasBaseline[slot].store (true);
    slotDiffersMask[slot].store (0);
    slotDirty[slot].store (false);
    dirtyCheckHoldOffUntil.clear();
}

void StateSlots::captureSlotBaselineIfMissing (int slot)
{
    const juce::ScopedLock state (stateLock);
    if (! slotHasBaseline[clampSlot (slot)].load())
        captureSlotBaseline (slot);
}

void StateSlots::getSlotBaseline (int slotIndex, std::vector<float>& values) const
{
    const juce::ScopedLock state (stateLock);
    const auto slot = clampSlot (slotIndex);
    // The vector is resized to numTracked and filled with the slot's normalised baselines.
    values.resize ((size_t) ParamIds::numTracked);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = slotBaselines[slot][i].load();
}

void StateSlots::setSlotInfo (int slotIndex, const juce::String& presetId, bool dirty, bool hasBaseline,
                              const std::vector<float>& values)
{
    const juce::ScopedLock state (stateLock);
    SlotRecord record;
    const auto trimmed = presetId.trim();
    record.presetId = trimmed.isEmpty() ? juce::String (defaultPresetId) : trimmed;
    record.dirty = dirty;
    record.hasBaseline = hasBaseline;
    // A short values list is padded with 0, and extra values are ignored.
    for (size_t i = 0; i < record.baseline.size(); ++i)
        record.baseline[i] = i < values.size() ? values[i] : 0.0f;
    writeSlotRecord (clampSlot (slotIndex), record);
    changes.raise();
}

// Snapshots.

void StateSlots::captureLiveSnapshotWithBaseline (juce::MemoryBlock& destination, const juce::String& userCabBaseline)
{
    const juce::ScopedLock state (stateLock);
    // A snapshot is the store's state plus the user-cab selections and the given baseline text as
    // a root property. isStateA, bypassOn and inputGain are then stripped, so no snapshot carries
    // them. The destination stays empty if XML creation fails.
    auto tree = store.copyState();
    userCabs.writeStateTo (tree);
    tree.setProperty (SlotState::cabUserBaselineProperty, userCabBaseline, nullptr);
    SlotState::stripSlotOnlyState (tree);
    destination.reset();
    if (auto xml = tree.createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, destination);
}

void StateSlots::captureLiveSnapshot (juce::MemoryBlock& destination)
{
    const juce::ScopedLock state (stateLock);
    captureLiveSnapshotWithBaseline (destination, userCabBaselines[clampSlot (activeSlot())]);
}

bool StateSlots::isValidSlotSnapshot (const juce::MemoryBlock& snapshot) const
{
    const juce::ScopedLock state (stateLock);
    if (snapshot.isEmpty())
        return false;
    // The user-cab check below refuses what the reader refuses with it.
    auto xml = isValidStateBlob (snapshot.getData(), snapshot.getSize(), StateXml::maxSlotSnapshotBytes,
                                 StateXml::Document::snapshotToStore, { nullptr, true });
    if (xml == nullptr)
        return false;
    const auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid() || ! XmlReader::nameIs (tree.getType().toString(), store.state.getType().toString().toRawUTF8()))
        return false;
    return isValidUserCabsXml (*xml);
}

bool StateSlots::prepareSnapshotForLive (const juce::MemoryBlock& snapshot, juce::ValueTree& tree) const
{
    // The checks and completion of a host state's slot, so that what is
    // applied is a full, in-range parameter list.
    return HostStateReading::prepareSnapshot (snapshot, store, tree);
}

bool StateSlots::applyPreparedSnapshot (juce::ValueTree tree)
{
    // The user-IR libraries take the snapshot's selections first (reloading
    // them in the background); a refusal leaves the parameters untouched.
    if (! userCabs.restoreFromState (tree))
        return false;

    // The baseline text is kept for the active slot and removed from the tree, so it never enters
    // the store's state.
    userCabBaselines[clampSlot (activeSlot())] = userCabBaselineOf (tree);
    tree.removeProperty (SlotState::cabUserBaselineProperty, nullptr);

    // Snapshots hold no bypassOn entry, so the live one is carried in; applying a slot leaves
    // bypass as it is.
    SlotState::carryLiveParamEntry (store.copyState(), tree, ParamIds::bypassOn);
    store.replaceState (tree);
    changes.raise();
    return true;
}

bool StateSlots::restoreSlotFromHostState (const juce::MemoryBlock& snapshot)
{
    const juce::ScopedLock state (stateLock);
    juce::ValueTree tree;
    if (snapshot.isEmpty() || ! prepareSnapshotForLive (snapshot, tree))
        return false;
    return applyPreparedSnapshot (tree);
}

void StateSlots::seedInactiveSlot()
{
    const juce::ScopedLock state (stateLock);
    // Runs once. If the inactive slot has nothing stored, it gets a copy of the live state.
    // readHostState also sets the flag, so a restored snapshot is never overwritten here.
    if (inactiveSlotSeeded)
        return;

    const auto active = clampSlot (activeSlot());
    const auto inactive = 1u - active;
    bool empty = false;
    {
        // The spin lock is held only for the check and the move, not during the capture.
        const SlotState::SpinLockGuard spin (snapshotSpinLock);
        empty = slotSnapshots[inactive].isEmpty();
    }
    if (empty)
    {
        juce::MemoryBlock live;
        captureLiveSnapshotWithBaseline (live, userCabBaselines[active]);
        const SlotState::SpinLockGuard spin (snapshotSpinLock);
        slotSnapshots[inactive] = std::move (live);
    }
    inactiveSlotSeeded = true;
}

// Slot operations.

void StateSlots::switchToSlot (int slotIndex)
{
    const juce::ScopedLock state (stateLock);
    const auto target = clampSlot (slotIndex);
    const auto from = clampSlot (activeSlot());
    if (from == target)
        return;

    juce::MemoryBlock stored;
    {
        const SlotState::SpinLockGuard spin (snapshotSpinLock);
        // The block is copied under the spin lock and prepared outside it.
        SlotState::copyBlock (stored, slotSnapshots[target]);
    }

    // A stored snapshot that cannot be applied stops the switch before
    // anything changes: the active slot and both stored snapshots stay.
    juce::ValueTree prepared;
    if (! stored.isEmpty() && ! prepareSnapshotForLive (stored, prepared))
        return;

    juce::MemoryBlock leaving;
    // The live state goes into the leaving slot together with that slot's own user-cab baseline.
    captureLiveSnapshotWithBaseline (leaving, userCabBaselines[from]);
    {
        const SlotState::SpinLockGuard spin (snapshotSpinLock);
        slotSnapshots[from] = std::move (leaving);
    }

    // The target becomes active before its snapshot is applied and before its baseline is checked.
    isStateA.store (target == 0);

    // An empty snapshot (never stored): the live values stay and become the slot's.
    if (prepared.isValid())
        applyPreparedSnapshot (prepared);

    // A slot entered without a baseline takes the current values as its baseline, so it starts
    // clean; then its dirty state is recomputed.
    captureSlotBaselineIfMissing ((int) target);
    refreshSlotDirtyState ((int) target);
    dirtyCheckHoldOffUntil.clear();
    changes.raise();
}

bool StateSlots::getSlotSnapshot (int slotIndex, juce::MemoryBlock& destination)
{
    const juce::ScopedLock state (stateLock);
    const auto slot = clampSlot (slotIndex);
    // The stored block of the active slot may be stale, so the live state is captured instead. An
    // inactive slot that has never been stored gives an empty block, which fails validation.
    if ((int) slot == activeSlot())
    {
        captureLiveSnapshotWithBaseline (destination, userCabBaselines[slot]);
    }
    else
    {
        const SlotState::SpinLockGuard spin (snapshotSpinLock);
        SlotState::copyBlock (destination, slotSnapshots[slot]);
    }
    return isValidSlotSnapshot (destination);
}

bool StateSlots::setSlotSnapshot (int slotIndex, const juce::MemoryBlock& snapshot)
{
    const juce::ScopedLock state (stateLock);
    const auto slot = clampSlot (slotIndex);
    if (! isValidSlotSnapshot (snapshot))
        return false;

    // Read as it is stored: the root keeps only the user-cab baseline, the one
    // thing read from it.
    auto xml = isValidStateBlob (snapshot.getData(), snapshot.getSize(), StateXml::maxSlotSnapshotBytes,
                                 StateXml::Document::snapshotToStore, { nullptr, true });
    if (xml == nullptr)
        return false;

    auto tree = juce::ValueTree::fromXml (*xml);
    if (! XmlReader::nameIs (tree.getType().toString(), store.state.getType().toString().toRawUTF8()))
        return false;
    // Re-encoding the stripped tree ensures the stored block never holds isStateA, bypassOn or
    // inputGain, whatever the caller passed.
    SlotState::stripSlotOnlyState (tree);

    juce::MemoryBlock stripped;
    if (! SlotState::treeToBinary (tree, stripped))
        return false;

    // The active slot is checked for applying before anything is stored, so a
    // refusal changes nothing.
    const bool active = (int) slot == activeSlot();
    juce::ValueTree prepared;
    if (active && ! prepareSnapshotForLive (stripped, prepared))
        return false;

    // Unlike userCabBaselineOf, a missing property gives an empty text here, not one derived from
    // USER_CABS.
    userCabBaselines[slot] = tree[SlotState::cabUserBaselineProperty].toString();
    {
        const SlotState::SpinLockGuard spin (snapshotSpinLock);
        SlotState::copyBlock (slotSnapshots[slot], stripped);
    }

    if (active)
        applyPreparedSnapshot (prepared);
    return true;
}

bool StateSlots::copySlot (int fromIndex, int toIndex)
{
    const juce::ScopedLock state (stateLock);
    const auto from = clampSlot (fromIndex);
    const auto to = clampSlot (toIndex);
    // Copying a slot onto itself succeeds and changes nothing.
    if (from == to)
        return true;

    juce::MemoryBlock snapshot;
    if (! getSlotSnapshot ((int) from, snapshot))
        return false;

    std::vector<float> baseline;
    // The source baseline is read before setSlotSnapshot can change any state. Preset id, dirty
    // flag, baseline flag and values then follow the snapshot to the target.
    getSlotBaseline ((int) from, baseline);
    if (! setSlotSnapshot ((int) to, snapshot))
        return false;

    setSlotInfo ((int) to, getSlotPresetId ((int) from), slotDirty[from].load(), slotHasBaseline[from].load(), baseline);
    return true;
}

bool StateSlots::resetSlotToDefault (int slotIndex)
{
    const juce::ScopedLock state (stateLock);
    const auto slot = clampSlot (slotIndex);

    // The default snapshot is built from the live state with every PARAM reset, the user cabs and
    // their baseline removed and the slot-only state stripped.
    auto tree = store.copyState();
    SlotState::resetStateToDefaults (tree, store);
    SlotState::removeUserCabs (tree);
    tree.removeProperty (SlotState::cabUserBaselineProperty, nullptr);
    SlotState::stripSlotOnlyState (tree);

    juce::MemoryBlock snapshot;
    if (! SlotState::treeToBinary (tree, snapshot) || ! setSlotSnapshot ((int) slot, snapshot))
        return false;

    // The active slot has just had the defaults applied by setSlotSnapshot, so its baseline is
    // recaptured from them. An inactive slot drops its baseline; switchToSlot captures a new one
    // on entry.
    if ((int) slot == activeSlot())
        captureSlotBaseline ((int) slot);
    else
        slotHasBaseline[slot].store (false);

    setSlotPresetId ((int) slot, defaultPresetId);
    slotDiffersMask[slot].store (0);
    slotDirty[slot].store (false);
    changes.raise();
    return true;
}

// Host state.

void StateSlots::writeHostState (juce::MemoryBlock& destData)
{
    const juce::ScopedLock state (stateLock);
    const auto active = clampSlot (activeSlot());

    juce::XmlElement root (HostStateReading::hostStateType);
    root.setAttribute ("isStateA", flag (active == 0));
    // Bit 0 of uiShortcutState is written as uiShortcutsEnabled.
    root.setAttribute ("uiShortcutsEnabled", flag ((uiShortcutState.load() & 1) != 0));
    const auto* bypass = store.getRawParameterValue (ParamIds::bypassOn);
    root.setAttribute ("globalBypassOn", flag (bypass != nullptr && bypass->load() > 0.5f));

    // Saving refreshes the active slot's stored snapshot.
    juce::MemoryBlock live;
    captureLiveSnapshotWithBaseline (live, userCabBaselines[active]);
    std::array<juce::String, 2> encoded;
    {
        const SlotState::SpinLockGuard spin (snapshotSpinLock);
        // The swap puts the fresh capture into the active slot; the previous stored block ends up
        // in live and is discarded.
        slotSnapshots[active].swapWith (live);
        encoded[0] = slotSnapshots[0].toBase64Encoding();
        encoded[1] = slotSnapshots[1].toBase64Encoding();
    }
    root.createNewChildElement ("STATE_A")->addTextElement (encoded[0]);
    root.createNewChildElement ("STATE_B")->addTextElement (encoded[1]);
    root.setAttribute ("pluginVersion", "1.0.0");

    std::array<juce::String, 2> presetIds;
    {
        const juce::ScopedLock names (slotNameLock);
        presetIds = slotPresetIds;
    }

    // A preset id comes from a file name, which may hold a character that no
    // XML document can carry: it is written as a space, or the whole state
    // would be unreadable.
    for (auto& id : presetIds)
        id = XmlReader::withCarriableCharacters (id);

    auto* ui = root.createNewChildElement ("UI");
    // Each id is written under both the Path and the plain name; fillSlotRestore prefers the Path
    // one.
    ui->setAttribute ("presetAPath", presetIds[0]);
    ui->setAttribute ("presetBPath", presetIds[1]);
    ui->setAttribute ("presetA", presetIds[0]);
    ui->setAttribute ("presetB", presetIds[1]);
    ui->setAttribute ("dirtyA", flag (slotDirty[0].load()));
    ui->setAttribute ("dirtyB", flag (slotDirty[1].load()));
    ui->setAttribute ("hasBaselineA", flag (slotHasBaseline[0].load()));
    ui->setAttribute ("hasBaselineB", flag (slotHasBaseline[1].load()));
    ui->setAttribute ("baselineA01", baselineText (slotBaselines[0]));
    ui->setAttribute ("baselineB01", baselineText (slotBaselines[1]));

    juce::AudioProcessor::copyXmlToBinary (root, destData);
}

void StateSlots::baselineFromSnapshot (const juce::ValueTree& tree, SlotRecord& record) const
{
    for (size_t i = 0; i < trackedParameters.size(); ++i)
    {
        record.baseline[i] = 0.0f;
        const auto* parameter = trackedParameters[i];
        // Only the first child carrying this id counts, and it must be a PARAM entry. Its plain
        // value is snapped, converted to normalised and clamped; a missing entry leaves 0.
        const auto entry = tree.getChildWithProperty ("id", trackedParameterIds[i]);
        if (parameter == nullptr || ! entry.isValid() || ! XmlReader::nameIs (entry.getType().toString(), "PARAM"))
            continue;
        const auto& range = parameter->getNormalisableRange();
        const auto plain = range.snapToLegalValue ((float) (double) entry.getProperty ("value"));
        record.baseline[i] = juce::jlimit (0.0f, 1.0f, range.convertTo0to1 (plain));
    }
    record.dirty = false;
}

bool StateSlots::fillSlotRestore (const juce::XmlElement& root, const juce::XmlElement* ui,
                                  const juce::String& letter, SlotRestore& restore) const
{
    // readSlot fills the block and tree; a refusal marks the slot unusable.
    if (! HostStateReading::readSlot (root, letter, store, restore.block, restore.tree))
        return false;

    auto& record = restore.record;
    record.hasBaseline = true;
    record.baseline.fill (0.0f);

    const auto attribute = [ui] (const juce::String& name) { return ui != nullptr ? ui->getStringAttribute (name) : juce::String(); };
    const auto boolAttribute = [ui] (const juce::String& name) { return ui != nullptr && ui->getBoolAttribute (name, false); };
    const bool hasBaseline = boolAttribute ("hasBaseline" + letter);

    if (ui != nullptr && ui->hasAttribute ("preset" + letter + "Path"))
        record.presetId = attribute ("preset" + letter + "Path");
    else if (ui != nullptr && ui->hasAttribute ("preset" + letter))
        record.presetId = attribute ("preset" + letter);

    auto tokens = juce::StringArray::fromTokens (attribute ("baseline" + letter + "01"), ",", {});
    // A list one longer than numTracked drops its first token. With numTracked 10, 11 tokens
    // become 10.
    if (tokens.size() == ParamIds::numTracked + 1)
        tokens.remove (0);

    if (hasBaseline && tokens.size() == ParamIds::numTracked)
    {
        bool allParsed = true;
        for (int i = 0; i < ParamIds::numTracked && allParsed; ++i)
        {
            double value = 0.0;
            allParsed = parseStrictNumber (tokens[i], value);
            if (allParsed)
                record.baseline[(size_t) i] = (float) juce::jlimit (0.0, 1.0, value);
        }
        if (allParsed)
        {
            record.dirty = boolAttribute ("dirty" + letter);
            return true;
        }
    }

    // No usable baseline: the snapshot's own values are the baseline.
    baselineFromSnapshot (restore.tree, record);
    return true;
}

void StateSlots::readHostState (const void* data, int sizeInBytes)
{
    const juce::ScopedLock state (stateLock);
    const auto root = HostStateReading::parseHostState (data, sizeInBytes);
    if (root == nullptr || ! HostStateReading::isHostStateRoot (*root))
        return;

    const auto* ui = root->getChildByName ("UI");
    std::array<SlotRestore, 2> restores;
    // If neither slot reads, nothing changes. An unusable slot named active hands over to the
    // other one, and an unusable inactive slot gets a copy of the active one. With isStateA="1", A
    // unusable and B usable, B becomes active and A copies it.
    restores[0].valid = fillSlotRestore (*root, ui, "A", restores[0]);
    restores[1].valid = fillSlotRestore (*root, ui, "B", restores[1]);
    if (! restores[0].valid && ! restores[1].valid)
        return;

    size_t active = root->getBoolAttribute ("isStateA", true) ? 0u : 1u;
    if (! restores[active].valid)
        active = 1u - active;
    const auto other = 1u - active;
    if (! restores[other].valid)
        restores[other] = restores[active];

    const auto* bypassValue = store.getRawParameterValue (ParamIds::bypassOn);
    // Without the attribute, the current live bypass is kept.
    const bool bypass = root->hasAttribute ("globalBypassOn") ? root->getBoolAttribute ("globalBypassOn")
                                                              : bypassValue != nullptr && bypassValue->load() >= 0.5f;

    {
        const SlotState::SpinLockGuard spin (snapshotSpinLock);
        SlotState::copyBlock (slotSnapshots[0], restores[0].block);
        SlotState::copyBlock (slotSnapshots[1], restores[1].block);
    }

    // Dirty checks are held off while parameters change; the hold-off is cleared after the final
    // refresh.
    suppressDirtyChecks (300);
    isStateA.store (active == 0);

    // A missing attribute means enabled.
    const int shortcuts = root->hasAttribute ("uiShortcutsEnabled") ? root->getStringAttribute ("uiShortcutsEnabled").getIntValue() : 1;
    auto current = uiShortcutState.load();
    // While bit 1 is set, the host's value is ignored. Otherwise the state becomes exactly 0 or 1,
    // with the exchange retried if another thread changes it.
    while ((current & 2) == 0
           && ! uiShortcutState.compare_exchange_weak (current, (std::uint8_t) (shortcuts != 0 ? 1 : 0)))
    {
    }

    // The active slot's tree was checked and completed on its way in; it is
    // applied as it is (a copy: applying edits the tree it is given).
    applyPreparedSnapshot (restores[active].tree.createCopy());

    // Bypass is set after applying, because applying carries the live bypass entry forward;
    // setValueNotifyingHost also reports it to the host.
    if (auto* bypassParameter = store.getParameter (ParamIds::bypassOn))
        bypassParameter->setValueNotifyingHost (bypass ? 1.0f : 0.0f);

    for (size_t slot = 0; slot < 2; ++slot)
    {
        // Both slots' user-cab baselines and records are written after the apply, including the
        // active slot whose baseline the apply has just set.
        userCabBaselines[slot] = userCabBaselineOf (restores[slot].tree);
        writeSlotRecord (slot, restores[slot].record);
    }

    inactiveSlotSeeded = true;
    refreshSlotDirtyState ((int) active);
    dirtyCheckHoldOffUntil.clear();
    changes.raise();
}
