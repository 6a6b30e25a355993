// How an alignment result reaches the DELAY read-outs of the cab panel: under
// the DELAY knob of the cab that was delayed, at once when the other read-out
// is idle, or as a pending text that waits until it is.
#pragma once

#include <juce_core/juce_core.h>

namespace tlo
{
class ValueReadout;

// An alignment result waiting for the other DELAY read-out to become free.
struct PendingDelayText
{
    juce::String text;  // empty when nothing waits
    int cab = 1;        // the cab whose read-out shows it

    void clear() { text.clear(); }
};

// "+", the delay with 3 decimals and " ms", for example "+0.512 ms".
juce::String formatAlignDelay (float delayMs);

// Shows the result of an alignment that RANDO asked for: d1 and d2 are the
// new delays of cab 1 and cab 2 in ms, (0, 0) when it failed. The delayed cab
// is 1 when d1 shows as something other than 0.000, else 2 when d2 does,
// else none. The other read-outs' temporary texts fade out; the delayed cab's
// text shows now, or becomes the pending text while the other read-out is
// still showing something. Either read-out may be null.
void showAlignResult (ValueReadout* delay1, ValueReadout* delay2, float d1, float d2, PendingDelayText& pending);

// One step of the pending text: dropped when the user works on its own knob
// or on the other one; kept while the other read-out still fades a temporary
// text; otherwise shown on its read-out.
void servePendingDelayText (ValueReadout* delay1, ValueReadout* delay2, PendingDelayText& pending);
} // namespace tlo
