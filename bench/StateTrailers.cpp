/*
 * Times each hostile component state from vst3trailers::hostileStates, as the VST3 layer's trailer
 * reader and the plug-in's restore take it apart, against a plain state padded to the same size.
 * plainStateOfSize builds that baseline from a fresh processor's saved document. timeLayerRestore
 * splits one state, restores the plug-in's part, records the wall time and checks PUSH and the
 * host bypass. runStateTrailers alternates the two in each round, prints their medians and ratio,
 * and returns false if any check failed in any round. Each timing builds its own processor, so no
 * state carries from one round to the next.
 */
#include "StateTrailers.h"

#include "BenchSupport.h"

#include "engine/PluginProcessor.h"
#include "engine/Vst3LayerState.h"
#include "tests/common/Vst3Trailers.h"
#include "tests/common/WrappedXml.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace bench
{
namespace
{
// Copies the block's bytes into a std::string, the byte form the trailer helpers and the layer
// reader take; an empty block gives an empty string.
std::string bytesOf (const juce::MemoryBlock& block) { return { static_cast<const char*> (block.getData()), block.getSize() }; }

// getRawParameterValue holds the plain value, not the 0..1 one, so this reads PUSH in the same
// units setPush takes.
float pushOf (TramloAudioProcessor& processor) { return processor.apvts.getRawParameterValue ("push")->load(); }

void setPush (TramloAudioProcessor& processor, float plain)
{
    auto* push = processor.apvts.getParameter ("push");
    // setValueNotifyingHost takes a normalised value, so the plain value is converted through the
    // parameter's own range first.
    push->setValueNotifyingHost (push->convertTo0to1 (plain));
}

// The plug-in's state with PUSH at 42 %, its document padded with white
// space so that, with the layer's trailer, the state is `size` bytes (or as
// small as it can be).
std::string plainStateOfSize (std::size_t size)
{
    TramloAudioProcessor processor;
    setPush (processor, 42.0f);
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    // The saved block is JUCE's binary wrapping of an XML document; it is unwrapped back to text
    // so white space can be appended. The dereference relies on the state just written being
    // readable.
    auto text = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize())->toString().toStdString();
    // Wrapping an empty payload measures the trailer's length alone.
    const auto trailer = vst3trailers::withTrailer ("", vst3trailers::bypassTree (true)).size();
    // The state's size with no padding at all.
    const auto framed = text.size() + 9 + trailer;
    // Pads only when the target is larger; a smaller target gives the unpadded state. For example,
    // a target of 10000 with framed at 2000 appends 8000 spaces.
    if (size > framed)
        text.append (size - framed, ' ');
    return vst3trailers::withTrailer (bytesOf (wrapXmlText (text)), vst3trailers::bypassTree (true));
}

struct Timing
{
    // One wall-clock time in milliseconds per timed restore.
    std::vector<double> ms;
    // Turns false at the first round whose check fails, and stays false.
    bool asExpected = true;
};

// The layer's road: the trailer reader, then the plug-in's part restored. A
// fresh processor at PUSH 7 % each time; `loads` says whether its PUSH must
// then read 42 %.
void timeLayerRestore (const std::string& state, bool loads, Timing& t)
{
    TramloAudioProcessor processor;
    setPush (processor, 7.0f);
    const double start = wallSeconds();
    // The trailer reader runs first, and only the plug-in part it reports is handed on. When it
    // reports none, setStateInformation is skipped and PUSH stays at 7.
    const auto layer = Vst3LayerState::split (state.data(), state.size());
    if (layer.pluginStateBytes > 0)
        processor.setStateInformation (state.data(), (int) layer.pluginStateBytes);
    t.ms.push_back (1000.0 * (wallSeconds() - start));
    // A plain state must bring PUSH to 42. A hostile one must leave it at 7, because the refused
    // document in front of it must change nothing. In both cases the host bypass must not read as
    // off.
    t.asExpected = t.asExpected && std::abs (pushOf (processor) - (loads ? 42.0f : 7.0f)) < 0.01f
                   && layer.hostBypass != Vst3LayerState::HostBypass::off;
}
} // namespace

bool runStateTrailers (int rounds, std::string& error)
{
    std::printf ("\nComponent states with a hostile VST3-layer trailer, taken apart by the layer's trailer reader and the\n"
                 "plug-in's part restored (median of %d; baseline = a plain state the layer wrote, of the same size or the\n"
                 "smallest the plug-in writes, in the same run; in front of each hostile trailer a document the plug-in\n"
                 "refuses):\n"
                 "  %-44s %10s %10s | %13s %13s %10s |\n",
                 rounds, "component state", "bytes", "plain", "hostile", "plain", "ratio");

    // What the hostile trailers follow: a document the plug-in refuses.
    const auto refused = bytesOf (wrapXmlText (std::string ("<notTramlo/>")));
    bool asExpected = true;
    for (const auto& hostile : vst3trailers::hostileStates (refused))
    {
        // The plain state is sized to the hostile one, so the ratio compares restores of the same
        // byte count.
        const auto plain = plainStateOfSize (hostile.bytes.size());
        Timing h, p;
        for (int r = 0; r < rounds; ++r)
        {
            // Plain and hostile alternate within each round, so a busy moment on the machine falls
            // on both.
            timeLayerRestore (plain, true, p);
            timeLayerRestore (hostile.bytes, false, h);
        }
        // The ratio prints as 0 when the plain median is zero.
        const double hm = median (h.ms), pm = median (p.ms);
        std::printf ("  %-44s %10zu %10zu | %10.3f ms %10.3f ms %9.3fx%s\n", hostile.name, hostile.bytes.size(), plain.size(),
                     hm, pm, pm > 0.0 ? hm / pm : 0.0, h.asExpected && p.asExpected ? "" : "  [NOT AS EXPECTED]");
        std::fflush (stdout);
        asExpected = asExpected && h.asExpected && p.asExpected;
    }
    if (! asExpected)
        error = "a hostile trailer was not refused, or a plain state not restored";
    return asExpected;
}
} // namespace bench
