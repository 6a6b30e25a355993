/*
 * Keeps the process-wide clipboard as a function-local static and empties its fields under the
 * clipboard's own lock.
 */
#include "StateClipboard.h"

StateClipboard& getStateClipboard()
{
    static StateClipboard clipboard;
    return clipboard;
}

void destroyStateClipboard()
{
    auto& clipboard = getStateClipboard();
    const juce::ScopedLock guard (clipboard.lock);
    clipboard.stateData.reset();
    clipboard.presetId.clear();
    clipboard.dirty = false;
    clipboard.hasBaseline = false;
    clipboard.baseline.clear();
}
