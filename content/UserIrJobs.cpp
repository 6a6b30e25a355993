// What the two kinds of user IR job compute on the worker thread: a library
// from the files or folder the user chose, and the reload of a restored
// state's libraries. Neither touches what the audio engine or the editors read;
// each hands back one LoadResult per slot.
#include "UserCabLibraries.h"

#include "FactoryCabs.h"
#include "UserIrFiles.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <utility>
#include <vector>

namespace
{
const juce::String quote ("\"");

bool isHiddenFile (const juce::String& path)
{
    return fileNameOfPath (path).startsWithChar ('.');
}

// The library's order on whole texts: natural order ignoring case, ties
// broken with case.
bool comesBeforeWhole (const juce::String& a, const juce::String& b)
{
    if (const int c = a.compareNatural (b, false); c != 0)
        return c < 0;
    return a.compare (b) < 0;
}

bool isAsciiDigit (char c) { return c >= '0' && c <= '9'; }

// Printable ASCII that is neither a space nor a digit.
bool isPlain (char c) { return c > ' ' && c < 0x7f && ! isAsciiDigit (c); }

// How many leading bytes two texts can both drop without changing how they
// compare: they agree up to there, and nothing the comparison looks at
// reaches back across that point. That is between two plain characters, or
// on the last digit of a run of digits that ends in the same place in both
// texts. (The natural comparison walks a shared run of digits again from each
// of its digits, so a long one would cost its square on every comparison.)
int droppableStart (const char* a, const char* b)
{
    int start = 0;
    for (int i = 0; a[i] != 0 && a[i] == b[i]; ++i)
        if ((i > 0 && isPlain (a[i - 1]) && isPlain (a[i]))
            || (isAsciiDigit (a[i]) && ! isAsciiDigit (a[i + 1]) && ! isAsciiDigit (b[i + 1])))
            start = i;
    return start;
}

// A candidate's path cut at its last '/': path == folder + tail, and the tail
// starts with that '/' (no '/': an empty folder and the whole path). Neither
// a space nor a digit run reaches across a '/', so two paths of one folder
// stand in the order of their tails: compared that way, a file costs the
// length of its name, not of its whole path.
struct Candidate
{
    juce::String path, folder, tail;
};

struct CandidateOrder
{
    bool operator() (const Candidate& a, const Candidate& b) const
    {
        return a.folder == b.folder ? irPathComesBefore (a.tail, b.tail) : irPathComesBefore (a.path, b.path);
    }
};

// The display name of the factory cabinet a cab falls back to.
juce::String defaultFactoryCabName (int slot)
{
    const auto& table = factoryCabs();
    if (table.empty())
        return "Kex Cab 1";
    const int entry = juce::jmin (slot == 1 ? 10 : 1, (int) table.size());
    return table[(size_t) entry - 1].name;
}
} // namespace

bool irPathComesBefore (const juce::String& a, const juce::String& b)
{
    // Dropping a shared start costs a copy of both rests: worth it when long.
    constexpr int worthDropping = 16;
    const auto* rawA = a.toRawUTF8();
    const auto* rawB = b.toRawUTF8();
    if (const int start = droppableStart (rawA, rawB); start >= worthDropping)
        return comesBeforeWhole (juce::String (juce::CharPointer_UTF8 (rawA + start)), juce::String (juce::CharPointer_UTF8 (rawB + start)));
    return comesBeforeWhole (a, b);
}

// The working state of one user-library job.
struct UserCabLibraries::LibraryWork
{
    using StaleTest = std::function<bool()>;

    // While collecting: the first maxIrCandidates files in the order the
    // library lists them, each once (paths compared case-sensitively). A file
    // that comes after all of them in a full set is turned away at once, so
    // the set never holds more than one file over the cap and each file costs
    // O(log maxIrCandidates) comparisons, whatever order the folder gives and
    // however many names it holds.
    std::set<Candidate, CandidateOrder> firstFiles;
    juce::String lastFolder;                  // the folder text candidates share, kept once
    juce::StringArray candidates;             // firstFiles in order, once collected
    juce::String chosenFile;                  // set when exactly one existing file was chosen
    juce::String folderName;                  // name of the first folder scanned
    bool scannedFolder = false;
    bool cut = false;                         // a further file was turned away at maxIrCandidates
    std::vector<std::pair<int, CabCore::UserIRBank::IR>> loaded;  // candidate index and IR
    std::int64_t memoryTotal = 0;
    int leftOver = 0;                         // unread because the library was full
    IrRejectionTally tally;

    void addCandidate (const juce::String& path)
    {
        if (! hasIrFileExtension (path))
            return;

        const int slash = path.lastIndexOfChar ('/');
        Candidate candidate { path, slash > 0 ? path.substring (0, slash) : juce::String(), slash > 0 ? path.substring (slash) : path };
        if (candidate.folder == lastFolder)
            candidate.folder = lastFolder;  // the same text, so comparisons find it at once
        else
            lastFolder = candidate.folder;

        if ((int) firstFiles.size() >= maxIrCandidates)
        {
            const auto& last = *firstFiles.rbegin();
            if (! CandidateOrder() (candidate, last))
            {
                cut = cut || path != last.path;  // the last one met again is no further file
                return;
            }
        }

        if (firstFiles.insert (std::move (candidate)).second && (int) firstFiles.size() > maxIrCandidates)
        {
            firstFiles.erase (std::prev (firstFiles.end()));
            cut = true;
        }
    }

    // The collected files become the candidates, in the library's order.
    void takeCandidates()
    {
        candidates.ensureStorageAllocated ((int) firstFiles.size());
        for (const auto& candidate : firstFiles)
            candidates.add (candidate.path);
        firstFiles.clear();
    }

    // The folder's own files (no sub-folders, no recursion, no hidden files).
    // False when the job went stale on the way.
    bool scanFolder (const juce::File& folder, const StaleTest& isStale)
    {
        if (folderName.isEmpty())
            folderName = fileNameOfPath (folder.getFullPathName());
        scannedFolder = true;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
        {
            if (isStale())
                return false;
            const auto path = entry.getFile().getFullPathName();
            if (! isHiddenFile (path))
                addCandidate (path);
        }
        return true;
    }
};

void UserCabLibraries::loadCandidate (LibraryWork& work, int index)
{
    CabCore::UserIRBank::IR ir;
    const auto& path = work.candidates[index];
    const int code = loadUserIrFile (path, ir, work.memoryTotal);
    if (code == irLoaded)
        work.loaded.emplace_back (index, std::move (ir));
    else
        work.tally.add (code, fileNameOfPath (path));
}

void UserCabLibraries::loadUserLibrary (const LibraryRequest& request, juce::ThreadPoolJob& job)
{
    const int slot = request.slot;
    const auto token = request.token;
    const auto cab = cabTextForSlot (slot);
    const LibraryWork::StaleTest isStale = [this, &job, slot, token] { return isJobStale (job, slot, token); };

    auto result = LoadResult::create();
    result->generation = token;
    result->userInitiated = true;

    LibraryWork work;

    // Collect the candidates.
    for (const auto& path : request.chosenPaths)
    {
        if (isStale())
            return;

        const bool local = isLocalAbsolutePath (path);
        const juce::File file = local ? juce::File (path) : juce::File();

        if (request.chosenPaths.size() == 1 && local && file.existsAsFile())
        {
            work.chosenFile = path;
            if (! work.scanFolder (file.getParentDirectory(), isStale))
                return;
        }
        else if (local && file.isDirectory())
        {
            if (! work.scanFolder (file, isStale))
                return;
        }
        else
        {
            work.addCandidate (path);
        }
    }

    work.takeCandidates();

    int chosenIndex = -1;
    if (work.chosenFile.isNotEmpty())
    {
        chosenIndex = work.candidates.indexOf (work.chosenFile);
        if (chosenIndex < 0)
        {
            work.candidates.add (work.chosenFile);
            chosenIndex = work.candidates.size() - 1;
        }
    }

    const int candidateCount = work.candidates.size();
    int attempted = 0;
    bool chosenRefused = false;

    if (chosenIndex >= 0)
    {
        loadCandidate (work, chosenIndex);
        ++attempted;
        chosenRefused = work.loaded.empty();
    }

    for (int i = 0; ! chosenRefused && i < candidateCount; ++i)
    {
        if (isStale())
            return;
        if (i == chosenIndex)
            continue;
        if ((int) work.loaded.size() >= maxIrsPerCab)
        {
            ++work.leftOver;
            continue;
        }

        loadCandidate (work, i);
        ++attempted;

        const juce::ScopedLock sl (lock);
        if (generation[(size_t) slot] != token)
            return;
        progress[slot].store ((float) attempted / (float) juce::jmax (1, candidateCount));
    }

    if (isStale())
        return;

    std::sort (work.loaded.begin(), work.loaded.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });

    auto& library = result->library;
    int chosenPosition = -1;
    for (auto& [index, ir] : work.loaded)
    {
        if (index == chosenIndex)
            chosenPosition = library.selection.paths.size();
        library.selection.paths.add (work.candidates[index]);
        library.irs.push_back (std::move (ir));
    }

    const int loadedCount = (int) library.irs.size();
    const auto chosenName = fileNameOfPath (work.chosenFile);

    if (loadedCount == 0 || (chosenIndex >= 0 && chosenPosition < 0))
    {
        result->succeeded = false;
        library = {};

        if (chosenRefused)
            result->message = quote + chosenName + quote + " couldn't be loaded: "
                            + describeIrRejection (work.tally.firstReason, cab) + ". " + cab + " is unchanged.";
        else if (candidateCount > 0)
            result->message = "None of the " + formatWithThousandsSeparators (candidateCount) + " files could be loaded into "
                            + cab + ".\n\n" + summariseIrRejections (work.tally, cab) + "\n\n" + cab + " is unchanged.";
        else if (work.scannedFolder)
            result->message = "No IRs found in " + quote + work.folderName + quote
                            + ". tramlo reads WAV and AIFF files up to 3 seconds and 4 MB, directly inside the folder you choose"
                              " (subfolders are not read). " + cab + " is unchanged.";
        else
            result->message = "These files aren't WAV or AIFF. tramlo reads WAV and AIFF files up to 3 seconds and 4 MB. "
                            + cab + " is unchanged.";
    }
    else
    {
        result->succeeded = true;
        library.selection.selected = chosenPosition >= 0 ? chosenPosition + 1 : 1;

        juce::String headline;
        if (work.leftOver > 0 || work.cut)
        {
            const auto n = formatWithThousandsSeparators (loadedCount);
            const auto extra = work.leftOver > 0 && ! work.cut ? " of " + formatWithThousandsSeparators (candidateCount) : juce::String();

            if (chosenIndex < 0 || chosenIndex < loadedCount)
                headline = "Loaded the first " + n + extra + " IRs into " + cab + " (alphabetical order). ";
            else
                headline = "Loaded " + n + extra + " IRs into " + cab + ": " + quote + chosenName + quote + " and the first "
                         + formatWithThousandsSeparators (loadedCount - 1) + " others in alphabetical order. ";

            headline += cab + " holds up to " + formatWithThousandsSeparators (maxIrsPerCab) + " IRs.";
        }

        if (work.tally.total() > 0)
            result->message = (headline.isNotEmpty() ? headline
                                                     : "Loaded " + formatWithThousandsSeparators (loadedCount) + " IRs into " + cab + ".")
                            + "\n\n" + summariseIrRejections (work.tally, cab);
        else
            result->message = headline;
    }

    {
        const juce::ScopedLock sl (lock);
        if (generation[(size_t) slot] != token)
            return;
        setPendingResult (slot, std::move (result));
    }

    if (onResultsReady)
        onResultsReady();
}

bool UserCabLibraries::loadSlotForRestore (const SlotSelection& selection, int slot, LoadedLibrary& library,
                                           bool& fellBack, juce::String& message, const std::function<bool()>& isStale)
{
    library = {};
    fellBack = false;
    message = {};
    std::int64_t memoryTotal = 0;

    const auto selectedPath = selection.selected >= 1 && selection.selected <= selection.paths.size()
                                  ? selection.paths[selection.selected - 1]
                                  : juce::String();

    int missing = 0, unreadable = 0;
    juce::String firstFailedName;

    for (const auto& path : selection.paths)
    {
        if (isStale())
            return false;

        CabCore::UserIRBank::IR ir;
        if ((int) library.irs.size() < maxIrsPerCab && loadUserIrFile (path, ir, memoryTotal) == irLoaded)
        {
            library.selection.paths.add (path);
            library.irs.push_back (std::move (ir));
            continue;
        }

        if (localFileExists (path))
            ++unreadable;
        else
            ++missing;
        if (firstFailedName.isEmpty())
            firstFailedName = fileNameOfPath (path);
    }

    if (isStale())
        return false;

    const int h = selectedPath.isEmpty() ? -1 : library.selection.paths.indexOf (selectedPath);
    const auto cab = cabTextForSlot (slot);

    if (const int failed = missing + unreadable; failed > 0)
    {
        message = formatWithThousandsSeparators (failed) + (failed == 1 ? " IR" : " IRs") + " from this session "
                + (failed == 1 ? "is" : "are") + (unreadable > 0 ? " missing or can't be read" : " missing on this computer")
                + " (e.g. " + quote + firstFailedName + quote + "). ";

        if (selectedPath.isNotEmpty() && h < 0)
            message += cab + " is back on " + defaultFactoryCabName (slot) + ".";
        else
            message += cab + " keeps the IRs that were found.";
    }

    if (selectedPath.isNotEmpty() && h >= 0)
    {
        library.selection.selected = h + 1;
    }
    else
    {
        library = {};
        fellBack = selectedPath.isNotEmpty();
    }
    return true;
}
