/*
 * Manages the user IR libraries of the two cab slots. Every request, restore, selection and clear
 * advances the slot's generation under `lock`. A background job stores its LoadResult as the
 * slot's pending result only while its token still matches that generation. applyFinishedLoads, on
 * the message thread, installs only results whose generation still matches, then publishes the
 * selection and queues the messages for the user. A job that throws or has no body sets jobFailed
 * and fires onResultsReady, and the next applyFinishedLoads drops the work of both slots.
 */
#include "UserCabLibraries.h"

#include "UserCabsState.h"

namespace
{
constexpr const char* userIrJobName = "tramlo user IRs";
constexpr const char* jobFailedMessage = "Something went wrong while loading IRs. Both cabs are unchanged. Please try again.";
} // namespace

//==============================================================================
UserCabLibraries::Job::Job (UserCabLibraries& ownerToUse, JobBody bodyToRun)
    : juce::ThreadPoolJob (userIrJobName), owner (ownerToUse), body (std::move (bodyToRun))
{
}

UserCabLibraries::Job::~Job() = default;

// An empty body or any exception is reported through markJobFailed instead of leaving the worker
// thread; the job always reports that it has finished, so it is never run again.
juce::ThreadPoolJob::JobStatus UserCabLibraries::Job::runJob()
{
    try
    {
        if (body)
            body (*this);
        else
            owner.markJobFailed();
    }
    catch (...)
    {
        owner.markJobFailed();
    }
    return jobHasFinished;
}

//==============================================================================
UserCabLibraries::UserCabLibraries() = default;

UserCabLibraries::~UserCabLibraries()
{
    shutdown();
}

void UserCabLibraries::shutdown()
{
    // The exchange lets only the first call do the work; later calls, such as the one from the
    // destructor, return at once.
    if (shuttingDown.exchange (true))
        return;

    {
        // Generations advance before removeAllJobs so that a running job's isJobStale turns true
        // and it stores nothing more. The lock is released before waiting, because the job takes
        // it in generationIs and would otherwise never finish.
        const juce::ScopedLock sl (lock);
        for (auto& g : generation)
            ++g;
    }

    worker.removeAllJobs();

    const juce::ScopedLock sl (lock);
    for (auto& result : pendingResult)
        result.reset();
    onResultsReady = nullptr;
    onUserStateChanged = nullptr;
    onSelectionChanged = nullptr;
    onFactoryFallback = nullptr;
}

//==============================================================================
bool UserCabLibraries::generationIs (int slot, std::uint64_t token) const
{
    const juce::ScopedLock sl (lock);
    // slot is not checked; it must be 0 or 1.
    return generation[(size_t) slot] == token;
}

bool UserCabLibraries::isJobStale (const juce::ThreadPoolJob& job, int slot, std::uint64_t token) const
{
    return job.shouldExit() || shuttingDown.load() || ! generationIs (slot, token);
}

void UserCabLibraries::startJob (JobBody body)
{
    // After shutdown the body is dropped without any callback.
    if (shuttingDown.load())
        return;

    try
    {
        worker.addJob (std::make_unique<Job> (*this, std::move (body)));
    }
    catch (...)
    {
        // A failure to queue the job is reported like a failed job, so applyFinishedLoads resets
        // the progress set by the request.
        markJobFailed();
    }
}

void UserCabLibraries::markJobFailed()
{
    // The flag is set before the callback so that an applyFinishedLoads it triggers sees it.
    // Callback exceptions are swallowed because this runs inside catch handlers.
    jobFailed.store (true);
    try
    {
        if (onResultsReady)
            onResultsReady();
    }
    catch (...)
    {
    }
}

//==============================================================================
void UserCabLibraries::setPendingResult (int slot, std::unique_ptr<LoadResult> result)
{
    pendingResult[(size_t) slot] = std::move (result);
}

void UserCabLibraries::installLibrary (int slot, LoadedLibrary&& library)
{
    // The bank is stored before publishSelection so that the tail is measured on the new IRs. The
    // requested selection then follows the installed one.
    storeBank (banks[slot], std::move (library.irs));
    installedSelection[(size_t) slot] = std::move (library.selection);
    setRequestedSelection (slot, installedSelection[(size_t) slot]);
    publishSelection (slot);
}

void UserCabLibraries::publishSelection (int slot)
{
    const int idx = installedSelection[(size_t) slot].selected;
    selectedIndex[slot].store (idx);

    // 0.5 s is kept when nothing is selected, the index is past the bank, or the sample rate is
    // not positive. Otherwise it is the IR length plus 2 ms, floored at 0.5: 96000 samples at
    // 48000 Hz give 2.002 s, and 12000 samples give 0.5.
    double tail = 0.5;
    if (const auto bank = loadBank (banks[slot]); bank != nullptr && idx >= 1 && idx <= (int) bank->size())
    {
        const auto& ir = (*bank)[(size_t) idx - 1];
        if (ir.sampleRate > 0.0)
            tail = juce::jmax (0.5, ir.samples.getNumSamples() / ir.sampleRate + 0.002);
    }
    tailSeconds[slot].store (tail);

    if (onSelectionChanged)
        onSelectionChanged (slot + 1, idx);
}

//==============================================================================
void UserCabLibraries::requestUserLibrary (int cabNumber, const juce::StringArray& chosenPaths)
{
    LibraryRequest request;
    request.owner = this;
    request.slot = slotOf (cabNumber);
    request.chosenPaths = chosenPaths;

    {
        const juce::ScopedLock sl (lock);
        // Taking the token and dropping the old pending result in one locked step means an earlier
        // job's result for this slot can no longer be installed; a progress of 0 marks loading.
        request.token = ++generation[(size_t) request.slot];
        setPendingResult (request.slot, nullptr);
        progress[request.slot].store (0.0f);
    }

    // The request, paths included, is copied into the job; owner stays valid because the
    // destructor's shutdown waits for the job.
    auto libraryJobCallback = [request] (juce::ThreadPoolJob& job) { request.owner->loadUserLibrary (request, job); };
    startJob (std::move (libraryJobCallback));
}

bool UserCabLibraries::restoreFromState (const juce::ValueTree& state)
{
    RestoreRequest request;
    request.owner = this;
    // An invalid USER_CABS returns before any generation or selection changes.
    if (! parseUserCabsTree (state, request.selections))
        return false;

    {
        const juce::ScopedLock sl (lock);
        for (int slot = 0; slot < 2; ++slot)
        {
            // The requested selections change at once, so saved state names the restored libraries
            // before they have loaded.
            request.tokens[(size_t) slot] = ++generation[(size_t) slot];
            setRequestedSelection (slot, request.selections[(size_t) slot]);
            setPendingResult (slot, nullptr);
            progress[slot].store (0.0f);
        }
    }

    startJob ([request] (juce::ThreadPoolJob& job) { request.owner->runRestoreJob (request, job); });
    return true;
}

void UserCabLibraries::runRestoreJob (const RestoreRequest& request, juce::ThreadPoolJob& job)
{
    for (int slot = 0; slot < 2; ++slot)
    {
        const auto token = request.tokens[(size_t) slot];
        // A stale slot is skipped, and the other slot is still loaded.
        if (isJobStale (job, slot, token))
            continue;

        auto result = LoadResult::create();
        result->generation = token;
        // The stale check lets loadSlotForRestore stop partway when the slot is superseded.
        result->succeeded = loadSlotForRestore (request.selections[(size_t) slot], slot, result->library,
                                                result->fellBackToFactory, result->message,
                                                [this, &job, slot, token] { return isJobStale (job, slot, token); });

        if (job.shouldExit() || shuttingDown.load())
            continue;

        const juce::ScopedLock sl (lock);
        // The generation may have moved during the unlocked load, so it is compared again under
        // the lock before storing.
        if (generation[(size_t) slot] == token)
            setPendingResult (slot, std::move (result));
    }

    // Once shutting down, the callbacks are about to be emptied: leave them alone.
    if (! shuttingDown.load() && onResultsReady)
        onResultsReady();
}

void UserCabLibraries::selectUserIr (int cabNumber, int n)
{
    const int slot = slotOf (cabNumber);
    const juce::ScopedLock sl (lock);
    // The bounds come from the installed paths; n out of range changes nothing, not even the
    // generation.
    if (n < 1 || n > installedSelection[(size_t) slot].paths.size())
        return;

    // Advancing the generation discards any load in flight, so it cannot overwrite this choice.
    ++generation[(size_t) slot];
    setPendingResult (slot, nullptr);
    progress[slot].store (-1.0f);

    installedSelection[(size_t) slot].selected = n;
    setRequestedSelection (slot, installedSelection[(size_t) slot]);

    publishSelection (slot);
    if (onUserStateChanged)
        onUserStateChanged();
}

void UserCabLibraries::clearUserLibrary (int cabNumber)
{
    const int slot = slotOf (cabNumber);
    const juce::ScopedLock sl (lock);
    ++generation[(size_t) slot];
    setPendingResult (slot, nullptr);
    progress[slot].store (-1.0f);
    // An empty library has selected 0, so publishSelection reports the factory cabinet with a 0.5
    // s tail.
    installLibrary (slot, {});
    if (onUserStateChanged)
        onUserStateChanged();
}

void UserCabLibraries::emptyBothSlots()
{
    const juce::ScopedLock sl (lock);
    for (int slot = 0; slot < 2; ++slot)
    {
        ++generation[(size_t) slot];
        setPendingResult (slot, nullptr);
        progress[slot].store (-1.0f);
        installLibrary (slot, {});
    }
}

void UserCabLibraries::applyFinishedLoads()
{
    const juce::ScopedLock sl (lock);

    // The failed job may have belonged to either slot, so both slots are invalidated and their
    // pending results dropped.
    if (jobFailed.exchange (false))
    {
        for (int slot = 0; slot < 2; ++slot)
        {
            ++generation[(size_t) slot];
            setPendingResult (slot, nullptr);
            progress[slot].store (-1.0f);
            // Saved state names what is installed, not what the failed job was after.
            setRequestedSelection (slot, installedSelection[(size_t) slot]);
        }
        pendingMessages.add (jobFailedMessage);
    }

    for (int slot = 0; slot < 2; ++slot)
    {
        // Moving the result out consumes it once, whether it is installed or stale.
        auto result = std::move (pendingResult[(size_t) slot]);
        if (result == nullptr || result->generation != generation[(size_t) slot])
            continue;

        if (result->succeeded)
        {
            installLibrary (slot, std::move (result->library));
            if (result->userInitiated && onUserStateChanged)
                onUserStateChanged();
            if (result->fellBackToFactory && onFactoryFallback)
                onFactoryFallback (slot + 1);
        }
        else if (result->userInitiated)
        {
            // A failed user request reverts the requested selection to what is installed; a failed
            // restore keeps the selection it asked for.
            setRequestedSelection (slot, installedSelection[(size_t) slot]);
        }

        progress[slot].store (-1.0f);

        // A restore message equal to the slot's previous one is not queued again; a user request
        // resets it so that the next restore message shows.
        auto& last = lastRestoreMessage[(size_t) slot];
        if (result->userInitiated)
        {
            last = {};
            if (result->message.isNotEmpty())
                pendingMessages.add (result->message);
        }
        else if (result->message != last)
        {
            last = result->message;
            if (last.isNotEmpty())
                pendingMessages.add (last);
        }
    }
}

juce::String UserCabLibraries::takePendingMessages()
{
    const juce::ScopedLock sl (lock);
    const auto text = pendingMessages.joinIntoString ("\n\n");
    pendingMessages.clear();
    return text;
}

void UserCabLibraries::setRequestedSelection (int slot, const SlotSelection& selection)
{
    auto& requested = requestedSelection[(size_t) slot];
    // An equal selection leaves the cached USER_CABS text valid.
    if (requested == selection)
        return;
    requested = selection;
    stateTextValid = false;
}

UserCabLibraries::SlotSelections UserCabLibraries::getRequestedSelections() const
{
    const juce::ScopedLock sl (lock);
    return requestedSelection;
}
