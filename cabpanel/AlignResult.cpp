/*
 * Decides which cab's DELAY read-out gets an alignment result, and when. showAlignResult picks the
 * delayed cab from the 3-decimal text, fades the other read-outs, and either shows the text at
 * once or parks it in PendingDelayText. servePendingDelayText is then called again and again to
 * show or drop that parked text, which is the only state the two calls share.
 */
#include "AlignResult.h"

#include "ValueReadout.h"

namespace tlo
{
namespace
{
juce::String threeDecimals (float ms) { return juce::String (ms, 3); }

// Both signs of a zero text count as no delay.
bool showsDelay (const juce::String& formatted) { return formatted != "0.000" && formatted != "-0.000"; }

bool isBusyWithText (const ValueReadout* readout) { return readout != nullptr && readout->isActive() && readout->getTemporaryText().isNotEmpty(); }
} // namespace

juce::String formatAlignDelay (float delayMs) { return "+" + threeDecimals (delayMs) + " ms"; }

void showAlignResult (ValueReadout* delay1, ValueReadout* delay2, float d1, float d2, PendingDelayText& pending)
{
    // For example, d1 = 0.0004 formats as "0.000", so cab 1 is not delayed, and d2 = 0.512 makes
    // the result 2.
    const int delayed = showsDelay (threeDecimals (d1)) ? 1 : showsDelay (threeDecimals (d2)) ? 2 : 0;

    if (delayed != 1 && delay1 != nullptr)
        delay1->fadeOutTemporaryText();
    if (delayed != 2 && delay2 != nullptr)
        delay2->fadeOutTemporaryText();

    // An older pending text is always dropped before deciding anew.
    pending.clear();
    if (delayed == 0)
        return;

    auto* own = delayed == 1 ? delay1 : delay2;
    auto* other = delayed == 1 ? delay2 : delay1;
    const auto text = formatAlignDelay (delayed == 1 ? d1 : d2);

    if (other != nullptr && other->isActive())
    {
        pending.text = text;
        pending.cab = delayed;
    }
    else if (own != nullptr)
        own->showTemporaryText (text);
}

void servePendingDelayText (ValueReadout* delay1, ValueReadout* delay2, PendingDelayText& pending)
{
    if (pending.text.isEmpty())
        return;

    auto* own = pending.cab == 2 ? delay2 : delay1;
    auto* other = pending.cab == 2 ? delay1 : delay2;

    // A missing read-out, or the user working on its own knob with no temporary text showing,
    // drops the pending text.
    if (own == nullptr || (own->isActive() && own->getTemporaryText().isEmpty()))
    {
        pending.clear();
        return;
    }
    if (other != nullptr && other->isActive())
    {
        // An active other read-out without temporary text means the user is turning that knob, so
        // the pending text is dropped.
        if (! isBusyWithText (other))
            pending.clear();
        return;
    }
    own->showTemporaryText (pending.text);
    pending.clear();
}
} // namespace tlo
