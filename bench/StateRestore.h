// tramlo-bench's state section: how long a host-state restore and a preset
// load take when the document's elements carry many attributes the plug-in
// never reads, each against the same operation on the clean document in the
// same run, and what the next save then writes; then the hostile documents
// that the program's XML reader refuses (an element hidden in a closing tag,
// bare ampersands) at the size limits, against plain documents of the same
// size.
#pragma once

#include <cstddef>
#include <string>

namespace bench
{
struct StateRestoreOptions
{
    int snapshotAttributes = 100000;  // junk attributes on the snapshot's root
    int presetAttributes = 410000;    // junk attributes on the preset's root
    int rounds = 3;                   // timed restores and loads of each document
    // The hostile documents: the largest preset and host state, and a
    // quarter of each, against plain documents of the same sizes.
    std::size_t presetBytes = 4194304;    // the preset size limit
    std::size_t hostStateBytes = 0x4800000; // the host-state size limit
    // The sibling documents: a preset, a slot snapshot, a host state and the
    // size settings file at their limits, each divided by siblingDivisor (a
    // reader whose cost grows with the square of the siblings needs hours
    // at the limits).
    std::size_t snapshotBytes = 0x1800000;     // the slot-snapshot size limit
    std::size_t settingsBytes = 1024 * 1024;   // the size settings file's limit
    std::size_t siblingDivisor = 1;
    int siblingRounds = 3;
};

// Writes its preset files in a folder under HOME, measures, prints its lines
// and removes the folder. False, with a message in error, when the harness
// itself cannot run. Call on the message thread.
bool runStateRestore (const StateRestoreOptions& options, std::string& error);
} // namespace bench
