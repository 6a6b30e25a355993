// Reading user impulse response files, and the words used to explain why a
// file was not taken.
//
// Paths may come from this computer or from a state saved on another one: a
// path is only opened when it is a local absolute path ('/'), so a Windows path
// read here simply counts as a file that is not there.
#pragma once

#include "UserIRBank.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>

// Largest user IR file that is read, in bytes (a file of exactly this size is read).
inline constexpr std::int64_t maxIrFileBytes = 4194304;
// Longest user IR, in seconds: at most floor(3 x rate) samples.
inline constexpr int maxIrSeconds = 3;
// Sample memory one job may load for one cab (4 bytes per mono sample).
inline constexpr std::int64_t irMemoryBudgetPerCab = 134217728;
// Most IRs in one cab's library.
inline constexpr int maxIrsPerCab = 512;
// Most candidate files one library request collects: the first ones in the
// order irPathComesBefore gives.
inline constexpr int maxIrCandidates = 20000;
// Longest IR path a state may name or the reader opens, in characters.
inline constexpr int maxIrPathLength = 2048;

// Why loadUserIrFile did not take a file (0: it did).
enum IrRejectReason : int
{
    irLoaded = 0,
    irNotWavOrAiff = 1,
    irLargerThanLimit = 2,
    irLongerThanLimit = 3,
    irUnreadable = 4,
    irSilent = 5,
    irNoMemoryLeft = 6
};

// What one library request refused: counts by reason code (index 0 unused),
// the names of the first five refused files in the order they were tried, and
// the first reason met (0 while there is none).
struct IrRejectionTally
{
    int counts[7] {};
    juce::StringArray names;
    int firstReason = 0;

    void clear();
    void add (int reason, const juce::String& fileName);
    int total() const noexcept;
};

// The text after the last '/' or '\', so names from either kind of path read
// the same.
juce::String fileNameOfPath (const juce::String& path);

// The order a library lists its files in: natural order ignoring case (runs
// of digits compare by value), ties broken with case, so two paths that
// differ never tie and the order never depends on the order the files were
// found in. The cost of a comparison grows with the length of the paths, not
// with its square.
bool irPathComesBefore (const juce::String& a, const juce::String& b);

// The file name has the extension wav, aif or aiff, in any letter case.
bool hasIrFileExtension (const juce::String& path);

// An absolute path as a state may store it: it begins with '/' or '\', or its
// second character is ':'. A leading '~' is never absolute.
bool isAbsoluteIrPath (const juce::String& path);

// A path that can be opened on this computer: absolute in the local sense.
bool isLocalAbsolutePath (const juce::String& path);

// True when the path names an existing file (of any kind) on this computer.
bool localFileExists (const juce::String& path);

// Tests only: when set, called with the path on the loading thread just
// before loadUserIrFile opens a file (a test stalls the open there, or puts
// something else in the file's place). Never set by the plug-in.
extern std::atomic<void (*) (const juce::String& path)> irFileOpenHook;

// Reads one WAV or AIFF file into ir (its samples averaged to one channel).
// memoryTotal is what the job has already loaded for this cab, in bytes; it
// grows by 4 bytes per sample when the file is taken. Returns an
// IrRejectReason; on anything but irLoaded the record is left unspecified.
// The path is opened once, without waiting, and read only when what was
// opened is a regular file: it never blocks on a FIFO or a device, even one
// put in the file's place after it was chosen. Never throws for bad content.
int loadUserIrFile (const juce::String& path, CabCore::UserIRBank::IR& ir, std::int64_t& memoryTotal);

// The explanation of a reason code; cabText is "CAB 1" or "CAB 2".
juce::String describeIrRejection (int reason, const juce::String& cabText);

// One sentence naming how many files were skipped and why, then up to five of
// their names in parentheses.
juce::String summariseIrRejections (const IrRejectionTally& tally, const juce::String& cabText);

// Decimal text with ',' every three digits from the right: 20000 -> "20,000".
juce::String formatWithThousandsSeparators (int value);

// "CAB 1" for slot 0, "CAB 2" for slot 1.
juce::String cabTextForSlot (int slot);
