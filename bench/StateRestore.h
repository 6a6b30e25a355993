// tramlo-bench's state section: how long a host-state restore and a preset
// load take when the document's elements carry many attributes the plug-in
// never reads, each against the same operation on the clean document in the
// same run, and what the next save then writes.
#pragma once

#include <string>

namespace bench
{
struct StateRestoreOptions
{
    int snapshotAttributes = 100000;  // junk attributes on the snapshot's root
    int presetAttributes = 410000;    // junk attributes on the preset's root
    int rounds = 3;                   // timed restores and loads of each document
};

// Writes its preset files in a folder under HOME, measures, prints its lines
// and removes the folder. False, with a message in error, when the harness
// itself cannot run. Call on the message thread.
bool runStateRestore (const StateRestoreOptions& options, std::string& error);
} // namespace bench
