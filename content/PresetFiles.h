// The file side of the preset store: the folder layout, the factory content
// shipped inside the program and the manifest that records it, the atomic
// write with check that every preset file goes through, reading a preset file
// safely, and cleaning a user's preset name into a file name.
//
// Nothing here throws or logs: failures are a false, an empty file, no
// element, or counts in a ShippedSyncOutcome.
#pragma once

#include "StateXml.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

namespace PresetFolders
{
inline constexpr const char* company = "Kestrix";
inline constexpr const char* presets = "Presets";
inline constexpr const char* factory = "Factory";
inline constexpr const char* user = "User";
inline constexpr const char* extension = ".kex";
inline constexpr const char* manifestName = ".Kestrix-shipped-presets-v1.txt";
// A manifest larger than this is not read (nothing is deleted on its word).
inline constexpr juce::int64 maxManifestBytes = 1024 * 1024;
} // namespace PresetFolders

// Longest cleaned preset name, in characters.
inline constexpr int maxPresetNameLength = 64;

// Process-wide: the factory installation runs once per process; the last
// shipped-content sync of any instance failed.
extern std::atomic<bool> factoryPresetsInstalled;
extern std::atomic<bool> shippedPresetsSyncFailed;

// One file of the shipped content: the embedded resource's original file name
// and where it goes below the presets root ("/" separators).
struct ShippedFile
{
    juce::String fileName;
    juce::String relativePath;
};

// The 31 factory presets, "Factory/<name>.kex" each.
std::vector<ShippedFile> shippedPresetFiles();

struct ShippedSyncOutcome
{
    int missingResources = 0;
    int failedWrites = 0;
    int failedDeletes = 0;
    bool manifestWritten = false;
};

// The older preset roots: the per-user, then the all-users "Kestrix" folder.
juce::Array<juce::File> legacyPresetRoots();

// Copies every "*.kex" below source into the same place below destination,
// never replacing a file that is already there.
void migrateLegacyUserPresets (const juce::File& source, const juce::File& destination);

// Brings root in step with the shipped list (see the definition) and records
// the outcome in shippedPresetsSyncFailed.
ShippedSyncOutcome syncShippedPresets (const juce::File& root, const std::vector<ShippedFile>& shipped);
void recordShippedSyncOutcome (const ShippedSyncOutcome& outcome);

// Trimmed, "/" separators, no leading "/" and no doubled "/".
juce::String normaliseRelativePath (const juce::String& path);

// Whether shipped content may be written or deleted in this folder: it lies
// at or below root/Factory by its path and, every link resolved, inside the
// factory folder and outside the user folder.
bool isShippedContentFolder (const juce::File& folder, const juce::File& root);

// Makes sure such a folder exists. What is missing is made one level at a
// time, each inside a folder that qualifies already (the factory folder
// itself inside a root that does not lie in the user folder), so no folder is
// ever made through a link into the user folder. False when the folder does
// not exist afterwards or does not qualify.
bool makeShippedContentFolder (const juce::File& folder, const juce::File& root);

// True when a normalised manifest path may name shipped content: a plain
// relative path below root/Factory, with no "." or ".." segment, no drive,
// no leading '~' and nothing that points into the user folder.
bool isShippedContentPath (const juce::String& normalisedPath);

// The file exists as a regular file of exactly size bytes equal to data.
bool fileHasContent (const juce::File& file, const void* data, std::size_t size);

// Writes data through a temporary file beside target, replaces target with it
// and checks that target then holds exactly these bytes.
bool writeFileVerified (const juce::File& target, const void* data, std::size_t size);

// The resource name the resource compiler makes of a file name: every '.',
// ' ', '/' and backslash becomes '_' ("Default.kex" gives "Default_kex").
juce::String resourceNameForFile (const juce::String& fileName);

// Writes the embedded resource named after key to target. Without overwrite,
// a file already at target is kept (true). A link at target is replaced by
// the file, never written through.
bool writeFactoryPresetFile (const juce::String& key, const juce::File& target, bool overwrite);

// How a write through a temporary file ended.
enum class TemporaryWrite
{
    written,       // target now holds exactly the data
    openFailed,    // the temporary file could not be created or opened
    writeFailed,   // writing, flushing or checking the temporary file failed
    replaceFailed  // the temporary file could not replace target
};

// The temporary file a write of target goes through: a hidden file beside
// target, named after it with a random number and the ending ".partial"
// (".Mine.kex.1a2b3c4d.partial"). No preset file ever has that ending, so
// what an interrupted write leaves behind is never taken for a preset,
// whatever name the user gave it.
juce::File temporaryFileFor (const juce::File& target);

// Writes data to a temporary file beside target (temporaryFileFor), checks
// that the temporary file holds exactly the data, syncs it to disk, then
// moves it over target and syncs the folder. The temporary file is removed on
// every failure; target is either left as it was or holds the complete new
// data, also after a power cut.
TemporaryWrite writeThroughTemporaryFile (const juce::File& target, const void* data, std::size_t size,
                                          std::size_t bufferSize);

// Appends the id of every preset file (every "*.kex" file) below root,
// relative to base, except files inside skip: '/' separators, cut at the
// last ".kex".
void collectPresetFiles (const juce::File& root, const juce::File& base, juce::StringArray& ids,
                         const juce::File& skip = {});

// The ids of every preset below the presets root and below each older root
// (the presets root itself left out there), each id once, in natural order
// ignoring case. What the preset browser lists.
juce::StringArray listPresetIds (const juce::File& presetsRoot);

// The whole content of a preset file: false, with bytes empty, when the file
// is not a regular file, is empty, larger than StateXml::maxPresetFileBytes
// or could not be read whole.
bool readPresetFileBytes (const juce::File& file, juce::MemoryBlock& bytes);

// The document of a preset file as the XML reader reads it (parseStateText,
// with the checks that follow): no element when the file is not a regular
// file, is empty, larger than StateXml::maxPresetFileBytes, could not be read
// whole, or the reader refuses it.
std::unique_ptr<juce::XmlElement> readPresetXml (const juce::File& file, const StateXml::ReadingChecks& checks = {});

// The document of a preset file's bytes as the XML reader reads it: no
// element when they are empty, larger than StateXml::maxPresetFileBytes, or
// the reader refuses them.
std::unique_ptr<juce::XmlElement> parsePresetXml (const void* data, std::size_t size,
                                                  const StateXml::ReadingChecks& checks = {});

// The user's preset name cleaned into a portable file name (without the
// extension), or the empty string when no usable name remains.
juce::String sanitisePresetName (const juce::String& name);
