// The user IR libraries of the two cab slots.
//
// Each slot may hold a library of up to 512 user IRs; while a slot's library
// has a selected IR the slot plays it instead of its factory cabinet. Libraries
// are loaded by jobs on a thread of their own, one after another (JobThread.h:
// stopped without a time limit): a job builds a complete result
// and offers it as the slot's pending result, and the message thread installs
// it in applyFinishedLoads. Every request, restore, clear and selection
// advances the slot's generation; a job or result of an older generation is
// dropped.
//
// Threads and locks: `lock` guards the generations, the selections, the pending
// results and the message queue. It is always the innermost lock: it is taken
// inside the processor's locks and never the other way round, and jobs hold it
// only to compare a generation or to store a result, never while reading files.
// selectedIndex, progress and tailSeconds are written under it and read without
// it (atomics). The installed lists are immutable and published whole (see
// UserIRBank.h).
//
// Slots are 0 and 1 inside; cab numbers 1 and 2 outside (callbacks, messages,
// operations taking a cab number, where 2 means slot 1 and anything else slot 0).
#pragma once

#include "JobThread.h"
#include "UserIRBank.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class UserCabLibraries
{
public:
    // What a slot's library is, and what USER_CABS stores for one cab.
    struct SlotSelection
    {
        juce::StringArray paths;  // IR file paths in load order (the bank's order)
        int selected = 0;         // 1-based index into paths; 0 = none

        bool operator== (const SlotSelection& other) const { return selected == other.selected && paths == other.paths; }
        bool operator!= (const SlotSelection& other) const { return ! operator== (other); }
    };

    using SlotSelections = std::array<SlotSelection, 2>;

    // A library ready to install: the selection and its IRs, in the same order.
    struct LoadedLibrary
    {
        SlotSelection selection;
        CabCore::UserIRBank::List irs;
    };

    // What a job hands back for one slot.
    struct LoadResult
    {
        static std::unique_ptr<LoadResult> create() { return std::make_unique<LoadResult>(); }

        std::uint64_t generation = 0;
        bool succeeded = false;          // install the library
        bool userInitiated = false;      // a user's request (false: a restore)
        bool fellBackToFactory = false;  // a restore lost the slot's selected IR
        LoadedLibrary library;
        juce::String message;            // for the user; may be empty
    };

    // The body of a job; it may ask the running job whether it should exit.
    using JobBody = std::function<void (juce::ThreadPoolJob&)>;

    // One background load on the owner's worker thread, which deletes it when it has finished.
    class Job : public juce::ThreadPoolJob
    {
    public:
        Job (UserCabLibraries& owner, JobBody body);
        ~Job() override;
        JobStatus runJob() override;

    private:
        UserCabLibraries& owner;
        JobBody body;
    };

    // A user's choice of files or folders for one slot.
    struct LibraryRequest
    {
        UserCabLibraries* owner = nullptr;
        int slot = 0;
        std::uint64_t token = 0;
        juce::StringArray chosenPaths;  // in the order the file chooser returned them
    };

    // The reload of both slots' libraries from a restored state.
    struct RestoreRequest
    {
        UserCabLibraries* owner = nullptr;
        SlotSelections selections;
        std::array<std::uint64_t, 2> tokens {};
    };

    UserCabLibraries();
    ~UserCabLibraries();

    UserCabLibraries (const UserCabLibraries&) = delete;
    UserCabLibraries& operator= (const UserCabLibraries&) = delete;

    //==============================================================================
    // Callbacks, assigned by the owner's owner once, before any operation. The
    // first, third and fourth run with `lock` held: they must not wait for the
    // worker or take a lock that a job could hold. onResultsReady runs outside the
    // lock, on the worker's thread or on the thread that tried to start a job.

    // (cab number, selected index): the installed selection of a cab changed;
    // an index below 1 means its factory cabinet.
    std::function<void (int, int)> onSelectionChanged;
    // A job stored a pending result or failed: call applyFinishedLoads soon on
    // the message thread.
    std::function<void()> onResultsReady;
    // The stored user-cab state changed because of the user.
    std::function<void()> onUserStateChanged;
    // (cab number): a restore lost the cab's selected IR; it plays its factory cabinet.
    std::function<void (int)> onFactoryFallback;

    //==============================================================================
    // Lifecycle.

    // Stops all background work: advances both generations, removes the
    // worker's jobs (asking a running one to stop and waiting for it without a
    // time limit), drops the pending results and empties the callbacks. No job
    // starts and no callback runs afterwards. Calling it again does nothing.
    void shutdown();

    // True while the worker holds a job, queued or running.
    bool hasJobs() const { return worker.getNumJobs() > 0; }

    //==============================================================================
    // Operations (message thread unless noted).

    // Installs the current pending results and queues their messages. Also
    // called from prepareToPlay once the worker is idle.
    void applyFinishedLoads();

    // Starts the background reload of the libraries named by the state's
    // USER_CABS element (both slots empty when it has none). False, with
    // nothing changed, when that element is invalid.
    bool restoreFromState (const juce::ValueTree& state);

    // Starts loading the chosen files (or the folder of a single chosen file,
    // or chosen folders) as the cab's new library.
    void requestUserLibrary (int cabNumber, const juce::StringArray& chosenPaths);

    // Selects IR n (1-based) of the cab's installed library; n outside
    // 1..count does nothing at all.
    void selectUserIr (int cabNumber, int n);

    // Empties the cab's library: it plays its factory cabinet again.
    void clearUserLibrary (int cabNumber);

    // Empties both slots as a preset without user IRs asks: for slot 0 then 1,
    // under the lock, advance the generation, drop the pending result, set the
    // progress to -1 and install an empty library.
    void emptyBothSlots();

    // With `lock` held: installs the library into the slot and publishes its selection.
    void installLibrary (int slot, LoadedLibrary&& library);
    // With `lock` held: publishes the slot's installed selection (index, tail, callback).
    void publishSelection (int slot);
    // With `lock` held: replaces (and destroys) the slot's pending result.
    void setPendingResult (int slot, std::unique_ptr<LoadResult> result);

    // Takes the queued user messages, joined with blank lines; empty when none.
    juce::String takePendingMessages();

    //==============================================================================
    // User-cab state (USER_CABS).

    // Replaces the state's USER_CABS child by one describing the requested selections.
    void writeStateTo (juce::ValueTree& state) const;
    // The canonical USER_CABS text of the requested selections.
    juce::String getStateXml() const;
    // A copy of the requested selections, taken under the lock.
    SlotSelections getRequestedSelections() const;

    //==============================================================================
    // Read access, any thread.

    CabCore::UserIRBank::Record& bankRecord (int cabNumber) noexcept { return banks[slotOf (cabNumber)]; }
    const CabCore::UserIRBank::Record& bankRecord (int cabNumber) const noexcept { return banks[slotOf (cabNumber)]; }
    int getSelectedIndex (int cabNumber) const noexcept { return selectedIndex[slotOf (cabNumber)].load(); }
    float getProgress (int cabNumber) const noexcept { return progress[slotOf (cabNumber)].load(); }
    double getTailSeconds (int cabNumber) const noexcept { return tailSeconds[slotOf (cabNumber)].load(); }

    static int slotOf (int cabNumber) noexcept { return cabNumber == 2 ? 1 : 0; }

    //==============================================================================
    // State. Everything below `lock` that is not atomic is guarded by it.

    CabCore::UserIRBank::Record banks[2];
    mutable juce::CriticalSection lock;
    SlotSelections installedSelection;
    SlotSelections requestedSelection;  // what each slot is meant to hold; USER_CABS is written from it; set it with setRequestedSelection
    std::array<std::uint64_t, 2> generation {};
    std::array<std::unique_ptr<LoadResult>, 2> pendingResult;
    std::atomic<int> selectedIndex[2] { { 0 }, { 0 } };       // below 1: factory cabinet
    std::atomic<float> progress[2] { { -1.0f }, { -1.0f } };  // -1 idle, else 0..1 while loading
    std::atomic<double> tailSeconds[2] { { 0.5 }, { 0.5 } };
    juce::StringArray pendingMessages;
    std::array<juce::String, 2> lastRestoreMessage;
    std::atomic<bool> shuttingDown { false };
    std::atomic<bool> jobFailed { false };

private:
    // True when the job should stop: it was asked to exit, the owner is
    // shutting down, or the slot's generation moved past the token.
    bool isJobStale (const juce::ThreadPoolJob& job, int slot, std::uint64_t token) const;

    // With `lock` held: the slot's requested selection becomes `selection`;
    // the USER_CABS text is rebuilt on its next use only when that changes it.
    void setRequestedSelection (int slot, const SlotSelection& selection);
    bool generationIs (int slot, std::uint64_t token) const;

    void startJob (JobBody body);
    void markJobFailed();

    struct LibraryWork;
    void loadUserLibrary (const LibraryRequest& request, juce::ThreadPoolJob& job);
    static void loadCandidate (LibraryWork& work, int index);
    void runRestoreJob (const RestoreRequest& request, juce::ThreadPoolJob& job);
    static bool loadSlotForRestore (const SlotSelection& selection, int slot, LoadedLibrary& library,
                                    bool& fellBack, juce::String& message, const std::function<bool()>& isStale);

    // The USER_CABS text of requestedSelection while stateTextValid; guarded by `lock`.
    mutable juce::String stateText;
    mutable bool stateTextValid = false;

    JobThread worker { "tramlo user IRs" };  // last: destroyed first, after shutdown

    JUCE_LEAK_DETECTOR (UserCabLibraries)
};
