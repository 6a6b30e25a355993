#include "PresetFiles.h"

#include "EmbeddedResources.h"
#include "StateXml.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#if ! JUCE_WINDOWS
 #include <fcntl.h>
 #include <unistd.h>
#endif

std::atomic<bool> factoryPresetsInstalled { false };
std::atomic<bool> shippedPresetsSyncFailed { false };

namespace
{
constexpr std::size_t syncBufferBytes = 32768;
constexpr std::size_t factoryBufferBytes = 8192;

// The folder exists (it is created when missing) and may be written.
bool ensureWritableFolder (const juce::File& folder)
{
    if (! folder.isDirectory() && ! folder.createDirectory().wasOk())
        return false;
    return folder.isDirectory() && folder.hasWriteAccess();
}

// The embedded data of a shipped file: by resource name first, then by its
// original file name (letter case ignored).
resources::Blob shippedData (const juce::String& fileName)
{
    if (auto blob = resources::named (fileName.toRawUTF8()))
        return blob;

    for (int i = 0; i < resources::count(); ++i)
        if (fileName.equalsIgnoreCase (juce::String::fromUTF8 (resources::originalFilenameAt (i))))
            return resources::named (resources::nameAt (i));

    return {};
}

// True when folder is base or lies below it once every link on both paths is
// resolved (both must exist): a link below base that leads out of it does
// not count as inside.
bool resolvesInside (const juce::File& folder, const juce::File& base)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const auto resolved = fs::canonical (fs::path (folder.getFullPathName().toStdString()), error);
    if (error)
        return false;
    const auto resolvedBase = fs::canonical (fs::path (base.getFullPathName().toStdString()), error);
    if (error)
        return false;
    return std::mismatch (resolvedBase.begin(), resolvedBase.end(), resolved.begin(), resolved.end()).first == resolvedBase.end();
}

// A write never goes through a link that stands where the file goes: the
// link itself is removed first, so the new file takes its place and what the
// link pointed to stays as it was.
bool removeLinkAt (const juce::File& target) { return ! target.isSymbolicLink() || target.deleteFile(); }

juce::StringArray readManifestLines (const juce::File& manifest)
{
    juce::StringArray lines;
    if (manifest.existsAsFile() && manifest.getSize() <= PresetFolders::maxManifestBytes)
        lines.addLines (manifest.loadFileAsString());
    return lines;
}

// A relative path that cannot leave the folder it is joined to.
bool isPlainRelativePath (const juce::String& path)
{
    return path.isNotEmpty() && ! path.contains ("..") && ! path.containsChar (':')
           && ! path.startsWithChar ('~') && ! path.startsWithChar ('/');
}

// Cut every trailing preset extension.
juce::String withoutPresetExtension (juce::String text)
{
    text = text.trim();
    while (text.endsWithIgnoreCase (PresetFolders::extension))
        text = text.dropLastCharacters (4).trim();
    return text;
}

juce::String withoutTrailingDotsAndSpaces (juce::String text)
{
    while (text.endsWithChar ('.') || text.endsWithChar (' '))
        text = text.dropLastCharacters (1);
    return text.trim();
}

// Flushes what the system holds of a file, or of a folder's entries, to the
// disk. Windows makes its file replacement durable by itself.
bool syncToDisk (const juce::File& fileOrFolder)
{
#if JUCE_WINDOWS
    juce::ignoreUnused (fileOrFolder);
    return true;
#else
    const int fd = ::open (fileOrFolder.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync (fd) == 0;
    ::close (fd);
    return synced;
#endif
}

bool isEmptyOrDots (const juce::String& text) { return text.isEmpty() || text == "." || text == ".."; }

bool isReservedDeviceName (const juce::String& name)
{
    const auto upper = name.toUpperCase();
    const auto stem = upper.upToFirstOccurrenceOf (".", false, false);
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL")
        return true;
    return stem.length() == 4 && (stem.startsWith ("COM") || stem.startsWith ("LPT"))
           && stem.getLastCharacter() >= '1' && stem.getLastCharacter() <= '9';
}

// One pass of the name cleaning; the caller repeats it while the result still
// ends with the preset extension.
juce::String cleanNameOnce (const juce::String& name)
{
    auto text = withoutPresetExtension (name);
    if (text.isEmpty())
        return {};

    // Control characters and the characters file systems reserve become
    // spaces; every run of white space becomes one space.
    juce::String collapsed;
    bool pendingSpace = false;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c < 32 || juce::CharacterFunctions::isWhitespace (c) || juce::String ("\"*/:<>?\\|").containsChar (c))
        {
            pendingSpace = true;
            continue;
        }
        if (pendingSpace && collapsed.isNotEmpty())
            collapsed << ' ';
        pendingSpace = false;
        collapsed << c;
    }
    text = collapsed;

    text = withoutTrailingDotsAndSpaces (text);
    if (isEmptyOrDots (text))
        return {};

    if (text.length() > maxPresetNameLength)
        text = withoutTrailingDotsAndSpaces (text.substring (0, maxPresetNameLength).trim());
    if (isEmptyOrDots (text) || isReservedDeviceName (text))
        return {};

    return text;
}
} // namespace

std::vector<ShippedFile> shippedPresetFiles()
{
    // The embedded presets, in the order of the resource table (natural order).
    std::vector<ShippedFile> files;
    for (int i = 0; i < resources::count(); ++i)
    {
        const auto fileName = juce::String::fromUTF8 (resources::originalFilenameAt (i));
        if (fileName.endsWith (PresetFolders::extension))
            files.push_back ({ fileName, juce::String (PresetFolders::factory) + "/" + fileName });
    }
    return files;
}

juce::Array<juce::File> legacyPresetRoots()
{
    return { juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile (PresetFolders::company),
             juce::File::getSpecialLocation (juce::File::commonApplicationDataDirectory).getChildFile (PresetFolders::company) };
}

void migrateLegacyUserPresets (const juce::File& source, const juce::File& destination)
{
    if (! source.isDirectory())
        return;

    for (const auto& file : source.findChildFiles (juce::File::findFiles, true, juce::String ("*") + PresetFolders::extension))
    {
        const auto rel = file.getRelativePathFrom (source).replaceCharacter ('\\', '/');
        if (! isPlainRelativePath (rel))
            continue;

        const auto target = destination.getChildFile (rel);
        if (! target.isAChildOf (destination) || target.exists())
            continue;

        if (! target.getParentDirectory().createDirectory().wasOk())
            continue;

        juce::MemoryBlock data;
        if (file.loadFileAsData (data) && data.getSize() > 0)
            writeThroughTemporaryFile (target, data.getData(), data.getSize(), syncBufferBytes);
    }
}

juce::String normaliseRelativePath (const juce::String& path)
{
    auto p = path.trim().replaceCharacter ('\\', '/');
    while (p.startsWithChar ('/'))
        p = p.substring (1);
    while (p.contains ("//"))
        p = p.replace ("//", "/");
    return p;
}

bool isShippedContentFolder (const juce::File& folder, const juce::File& root)
{
    const auto factory = root.getChildFile (PresetFolders::factory);
    return (folder == factory || folder.isAChildOf (factory)) && resolvesInside (folder, factory)
           && ! resolvesInside (folder, root.getChildFile (PresetFolders::user));
}

bool makeShippedContentFolder (const juce::File& folder, const juce::File& root)
{
    const auto factory = root.getChildFile (PresetFolders::factory);
    if (folder != factory && ! folder.isAChildOf (factory))
        return false;

    // Nothing there, not even a dangling link: it is made inside a parent
    // that qualifies already, the factory folder itself inside a root that
    // does not lie in the user folder.
    if (! folder.exists() && ! folder.isSymbolicLink())
    {
        const auto parent = folder.getParentDirectory();
        const bool parentQualifies = folder == factory
                                         ? parent.isDirectory() && ! resolvesInside (parent, root.getChildFile (PresetFolders::user))
                                         : makeShippedContentFolder (parent, root);
        if (! parentQualifies || ! folder.createDirectory().wasOk())
            return false;
    }
    return folder.isDirectory() && isShippedContentFolder (folder, root);
}

bool isShippedContentPath (const juce::String& p)
{
    if (! isPlainRelativePath (p) || ! p.containsChar ('/') || p.endsWithChar ('/'))
        return false;

    if (p.startsWithIgnoreCase (juce::String (PresetFolders::user) + "/"))
        return false;

    for (const auto& segment : juce::StringArray::fromTokens (p, "/", ""))
        if (segment == "." || segment == "..")
            return false;

    return true;
}

ShippedSyncOutcome syncShippedPresets (const juce::File& root, const std::vector<ShippedFile>& shipped)
{
    ShippedSyncOutcome outcome;

    if (! ensureWritableFolder (root))
    {
        outcome.failedWrites = 1;
        recordShippedSyncOutcome (outcome);
        return outcome;
    }

    const auto manifest = root.getChildFile (PresetFolders::manifestName);
    const auto previous = readManifestLines (manifest);
    juce::StringArray current;

    for (const auto& entry : shipped)
    {
        const auto rel = normaliseRelativePath (entry.relativePath);
        if (! isShippedContentPath (rel))
            continue;

        current.addIfNotAlreadyThere (rel);

        const auto data = shippedData (entry.fileName);
        if (! data)
        {
            ++outcome.missingResources;
            continue;
        }

        // Shipped content is written only into a folder that lies inside the
        // factory folder and outside the user folder with every link
        // resolved, never through a link at the file itself.
        const auto target = root.getChildFile (rel);
        const auto folder = target.getParentDirectory();
        if (! makeShippedContentFolder (folder, root))
        {
            ++outcome.failedWrites;
            continue;
        }

        const auto size = (std::size_t) data.size;
        if (! target.isSymbolicLink() && fileHasContent (target, data.data, size))
            continue;

        const bool written = folder.hasWriteAccess() && removeLinkAt (target)
                             && writeThroughTemporaryFile (target, data.data, size, syncBufferBytes) == TemporaryWrite::written
                             && fileHasContent (target, data.data, size);
        if (! written)
            ++outcome.failedWrites;
    }

    if (outcome.missingResources == 0 && outcome.failedWrites == 0)
    {
        // Only shipped content can go: files below the factory folder that a
        // manifest named and this build no longer ships. A link inside the
        // factory folder is never followed out of it: the folder holding the
        // file must resolve inside the factory folder and outside the user
        // folder, and a file that is itself a link loses the link, never
        // what it points to.
        for (const auto& line : previous)
        {
            const auto rel = normaliseRelativePath (line);
            if (! isShippedContentPath (rel) || current.contains (rel))
                continue;

            const auto target = root.getChildFile (rel);
            if (! isShippedContentFolder (target.getParentDirectory(), root))
                continue;
            if (target.existsAsFile() && ! target.deleteFile())
                ++outcome.failedDeletes;
        }

        if (outcome.failedDeletes == 0)
        {
            std::sort (current.begin(), current.end(),
                       [] (const juce::String& a, const juce::String& b) { return a.compareNatural (b, false) < 0; });

            auto text = current.joinIntoString ("\n");
            if (! current.isEmpty())
                text << "\n";

            // The manifest lies in the root: never written when the root
            // resolves into the user folder, nor through a link.
            const auto utf8 = text.toUTF8();
            outcome.manifestWritten = ! resolvesInside (root, root.getChildFile (PresetFolders::user)) && removeLinkAt (manifest)
                                      && writeFileVerified (manifest, utf8.getAddress(), utf8.sizeInBytes() - 1);
            if (! outcome.manifestWritten)
                ++outcome.failedWrites;
        }
    }

    recordShippedSyncOutcome (outcome);
    return outcome;
}

void recordShippedSyncOutcome (const ShippedSyncOutcome& outcome)
{
    shippedPresetsSyncFailed = outcome.missingResources > 0 || outcome.failedWrites > 0
                               || outcome.failedDeletes > 0 || ! outcome.manifestWritten;
}

bool fileHasContent (const juce::File& file, const void* data, std::size_t size)
{
    if (data == nullptr || size == 0 || ! file.existsAsFile() || file.getSize() != (juce::int64) size)
        return false;

    juce::MemoryBlock content;
    return file.loadFileAsData (content) && content.getSize() == size && std::memcmp (content.getData(), data, size) == 0;
}

bool writeFileVerified (const juce::File& target, const void* data, std::size_t size)
{
    if (data == nullptr || size == 0 || ! ensureWritableFolder (target.getParentDirectory()))
        return false;

    return writeThroughTemporaryFile (target, data, size, syncBufferBytes) == TemporaryWrite::written
           && target.existsAsFile() && target.getSize() == (juce::int64) size;
}

juce::String resourceNameForFile (const juce::String& fileName)
{
    return fileName.replaceCharacters (". /\\", "____");
}

bool writeFactoryPresetFile (const juce::String& key, const juce::File& target, bool overwrite)
{
    if (! overwrite && target.exists() && ! target.isDirectory())
        return true;

    const auto data = resources::named (resourceNameForFile (key).toRawUTF8());
    if (! data)
        return false;

    const auto parent = target.getParentDirectory();
    if (! parent.isDirectory() && ! parent.createDirectory().wasOk())
        return false;
    if (! (target.exists() ? target.hasWriteAccess() : parent.hasWriteAccess()) || ! removeLinkAt (target))
        return false;

    return writeThroughTemporaryFile (target, data.data, (std::size_t) data.size, factoryBufferBytes)
               == TemporaryWrite::written
           && target.existsAsFile() && target.getSize() > 0;
}

juce::File temporaryFileFor (const juce::File& target)
{
    // The ending is never ".kex": every preset name, whatever the user typed,
    // gets that extension, so no preset can be mistaken for a temporary file
    // and no temporary file is ever listed as a preset.
    auto& random = juce::Random::getSystemRandom();
    juce::File file;
    do
        file = target.getSiblingFile ("." + target.getFileName() + "."
                                      + juce::String::toHexString ((juce::uint32) random.nextInt()).paddedLeft ('0', 8)
                                      + ".partial");
    while (file.exists());
    return file;
}

TemporaryWrite writeThroughTemporaryFile (const juce::File& target, const void* data, std::size_t size,
                                          std::size_t bufferSize)
{
    const juce::TemporaryFile temporary (target, temporaryFileFor (target));

    {
        juce::FileOutputStream out (temporary.getFile(), bufferSize);
        if (! out.openedOk())
            return TemporaryWrite::openFailed;

        const bool wrote = size == 0 || out.write (data, size);
        out.flush();
        if (! wrote || out.getStatus().failed())
            return TemporaryWrite::writeFailed;
    }

    // A short write is not an error to the stream, so the bytes that reached
    // the disk are compared with the data before anything is replaced.
    if (size == 0 ? temporary.getFile().getSize() != 0 : ! fileHasContent (temporary.getFile(), data, size))
        return TemporaryWrite::writeFailed;

    // The data is on the disk before the rename and the rename is on the
    // disk before the write counts as done: a power cut leaves the old file
    // or the new one, never an empty one.
    if (! syncToDisk (temporary.getFile()))
        return TemporaryWrite::writeFailed;

    if (! temporary.overwriteTargetFileWithTemporary())
        return TemporaryWrite::replaceFailed;

    syncToDisk (target.getParentDirectory());
    return TemporaryWrite::written;
}

bool readPresetFileBytes (const juce::File& file, juce::MemoryBlock& bytes)
{
    bytes.reset();

    // Anything but a regular file (a FIFO or device would block the reader)
    // is not a preset.
    std::error_code error;
    if (! std::filesystem::is_regular_file (file.getFullPathName().toStdString(), error))
        return false;

    juce::FileInputStream in (file);
    if (! in.openedOk())
        return false;

    const auto read = in.readIntoMemoryBlock (bytes, (ssize_t) StateXml::maxPresetFileBytes + 1);
    if (read == 0 || read > StateXml::maxPresetFileBytes || in.getStatus().failed()
        || (juce::int64) read < in.getTotalLength())
    {
        bytes.reset();
        return false;
    }
    return true;
}

std::unique_ptr<juce::XmlElement> readPresetXml (const juce::File& file, const StateXml::ReadingChecks& checks)
{
    juce::MemoryBlock bytes;
    if (! readPresetFileBytes (file, bytes))
        return {};
    return parsePresetXml (bytes.getData(), bytes.getSize(), checks);
}

std::unique_ptr<juce::XmlElement> parsePresetXml (const void* data, std::size_t size, const StateXml::ReadingChecks& checks)
{
    if (data == nullptr || size == 0 || size > StateXml::maxPresetFileBytes)
        return {};

    return parseStateText (static_cast<const char*> (data), size, StateXml::Document::preset, checks);
}

juce::String sanitisePresetName (const juce::String& name)
{
    // A cleaned name never ends with the extension, so the preset's id and
    // its file name always agree.
    auto text = cleanNameOnce (name);
    while (text.endsWithIgnoreCase (PresetFolders::extension))
        text = cleanNameOnce (text);
    return text;
}

void collectPresetFiles (const juce::File& root, const juce::File& base, juce::StringArray& ids, const juce::File& skip)
{
    if (root == juce::File() || ! root.isDirectory())
        return;
    for (const auto& file : root.findChildFiles (juce::File::findFiles, true, juce::String ("*") + PresetFolders::extension))
    {
        if (skip != juce::File() && file.isAChildOf (skip))
            continue;
        auto id = file.getRelativePathFrom (base).replaceCharacter ('\\', '/');
        const int cut = id.lastIndexOf (PresetFolders::extension);
        if (cut >= 0)
            id = id.substring (0, cut);
        ids.add (id);
    }
}

juce::StringArray listPresetIds (const juce::File& presetsRoot)
{
    juce::StringArray found;
    collectPresetFiles (presetsRoot, presetsRoot, found);
    // An older root may hold the presets root; its presets are listed once.
    for (const auto& legacy : legacyPresetRoots())
        collectPresetFiles (legacy, legacy, found, presetsRoot);

    juce::StringArray ids;
    for (const auto& id : found)
        if (! ids.contains (id))
            ids.add (id);
    std::sort (ids.begin(), ids.end(), [] (const juce::String& a, const juce::String& b) { return a.compareNatural (b) < 0; });
    return ids;
}
