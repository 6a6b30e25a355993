/*
 * Publishes a slot's IR list through atomic shared_ptr store and load, so a reader on any thread
 * gets a snapshot that stays alive while it is held. Storing bumps bankVersion and drops the
 * shared prepared IR.
 */
#include "UserIRBank.h"

namespace CabCore
{
void makeEmptyBank (UserIRBank::Record& record)
{
    // Resets the version to 0 rather than bumping it.
    std::atomic_store (&record.list, UserIRBank::Snapshot (std::make_shared<const UserIRBank::List>()));
    record.bankVersion.store (0);
    forgetPreparedIr (record);
}

void forgetPreparedIr (const UserIRBank::Record& record)
{
    std::shared_ptr<const juce::AudioBuffer<float>> released;
    {
        const juce::ScopedLock sl (record.preparedLock);
        // The buffer is moved into a local that is destroyed after the lock scope ends, so freeing
        // it happens outside preparedLock.
        released = std::move (record.prepared.samples);
        record.prepared = {};
    }
}

UserIRBank::Snapshot loadBank (const UserIRBank::Record& record)
{
    return std::atomic_load (&record.list);
}

void storeBank (UserIRBank::Record& record, UserIRBank::List&& irs)
{
    std::atomic_store (&record.list, UserIRBank::Snapshot (std::make_shared<const UserIRBank::List> (std::move (irs))));
    // Bumped after the store, so a reader that sees the new version loads the new list.
    record.bankVersion.fetch_add (1);
    forgetPreparedIr (record);
}

juce::StringArray irNamesOf (const UserIRBank::Record& record)
{
    juce::StringArray names;
    if (const auto list = loadBank (record))
        for (const auto& ir : *list)
            names.add (ir.name);
    return names;
}

juce::StringArray irPathsOf (const UserIRBank::Record& record)
{
    juce::StringArray paths;
    if (const auto list = loadBank (record))
        for (const auto& ir : *list)
            paths.add (ir.path);
    return paths;
}
} // namespace CabCore
