/*
 * Times three readers against inputs built to stress them, each beside a plain input of the same
 * size timed in the same rounds: component states with a VST3-layer trailer, WAV user IRs with
 * metadata chunks, and AIFF user IRs with a category chunk. Each section builds its inputs with
 * the test writers, alternates a plain load and a stressing load every round, prints the medians
 * and their ratio, and checks that every load came out as expected. The IR sections write their
 * files to a folder under the home directory and remove it at the end. runFrameworkReaders runs
 * the sections in order and stops at the first that fails.
 */
#include "FrameworkReaders.h"

#include "BenchSupport.h"

#include "content/UserIrFiles.h"
#include "engine/PluginProcessor.h"
#include "engine/Vst3LayerState.h"
#include "tests/common/AiffForm.h"
#include "tests/common/RiffWave.h"
#include "tests/common/Vst3Trailers.h"
#include "tests/common/WrappedXml.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace bench
{
namespace
{
// Copies the block's bytes into a string, zero bytes included.
std::string bytesOf (const juce::MemoryBlock& block) { return { static_cast<const char*> (block.getData()), block.getSize() }; }

// Reads PUSH in plain units, the same units setPush takes.
float pushOf (TramloAudioProcessor& processor) { return processor.apvts.getRawParameterValue ("push")->load(); }

void setPush (TramloAudioProcessor& processor, float plain)
{
    // setValueNotifyingHost takes a 0..1 value, so the plain value is converted first.
    auto* push = processor.apvts.getParameter ("push");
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
    // The saved binary is parsed back to XML and written out as text, so padding can be appended
    // to the document itself.
    auto text = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize())->toString().toStdString();
    // The size of the trailer alone, measured on an empty payload.
    const auto trailer = vst3trailers::withTrailer ("", vst3trailers::bypassTree (true)).size();
    const auto framed = text.size() + 9 + trailer;
    // When size is at or below the framed size, no padding is added and the state is the smallest
    // the plug-in writes.
    if (size > framed)
        text.append (size - framed, ' ');
    return vst3trailers::withTrailer (bytesOf (wrapXmlText (text)), vst3trailers::bypassTree (true));
}

struct Timing
{
    std::vector<double> ms;
    bool asExpected = true;
};

// The layer's road: the trailer reader, then the plug-in's part restored. A
// fresh processor at PUSH 7 % each time; `loads` says whether its PUSH must
// then read 42 %.
void timeLayerRestore (const std::string& state, bool loads, Timing& t)
{
    // Building the processor and setting PUSH to 7 % stay outside the timing; only split and the
    // restore are timed.
    TramloAudioProcessor processor;
    setPush (processor, 7.0f);
    const double start = wallSeconds();
    const auto layer = Vst3LayerState::split (state.data(), state.size());
    // Only the plug-in's part of the bytes, before the trailer, reaches setStateInformation;
    // nothing is restored when that part is empty.
    if (layer.pluginStateBytes > 0)
        processor.setStateInformation (state.data(), (int) layer.pluginStateBytes);
    t.ms.push_back (1000.0 * (wallSeconds() - start));
    // Once any round misses, asExpected stays false. After a plain state PUSH must read 42, after
    // a refused one it must still read 7, and the layer's host bypass must be anything but off.
    t.asExpected = t.asExpected && std::abs (pushOf (processor) - (loads ? 42.0f : 7.0f)) < 0.01f
                   && layer.hostBypass != Vst3LayerState::HostBypass::off;
}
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
        // Each hostile state gets a plain state of its own byte size, and every round restores the
        // plain one first, then the hostile one.
        const auto plain = plainStateOfSize (hostile.bytes.size());
        Timing h, p;
        for (int r = 0; r < rounds; ++r)
        {
            timeLayerRestore (plain, true, p);
            timeLayerRestore (hostile.bytes, false, h);
        }
        // The printed ratio is the hostile median over the plain median, shown as 0 when the plain
        // median is 0.
        const double hm = median (h.ms), pm = median (p.ms);
        std::printf ("  %-44s %10zu %10zu | %10.3f ms %10.3f ms %9.3fx%s\n", hostile.name, hostile.bytes.size(), plain.size(),
                     hm, pm, pm > 0.0 ? hm / pm : 0.0, h.asExpected && p.asExpected ? "" : "  [NOT AS EXPECTED]");
        std::fflush (stdout);
        asExpected = asExpected && h.asExpected && p.asExpected;
    }
    // error is set only when a result was not as expected; the timings alone never fail the
    // section.
    if (! asExpected)
        error = "a hostile trailer was not refused, or a plain state not restored";
    return asExpected;
}

// A 16-bit mono 48 kHz WAV of 2,400 samples (a click, then a faint buzz)
// with one more chunk in front of its samples.
std::string wavWithChunk (const char* type, const std::string& content)
{
    // Samples 0 and 1 are 20000 and the rest alternate +300 and -300, so the file always holds
    // 2,400 samples, however large the extra chunk.
    std::vector<short> samples;
    for (int i = 0; i < 2400; ++i)
        samples.push_back ((short) (i < 2 ? 20000 : (i % 2 == 0 ? 300 : -300)));
    // The extra chunk sits between fmt and data, so the reader passes it before it reaches the
    // samples.
    return riffwave::file ({ { "fmt ", riffwave::pcm16Format (1, 48000) },
                             { type, content },
                             { "data", riffwave::pcm16Samples (samples) } });
}

// The chunk content that makes the file `size` bytes.
std::size_t contentFor (std::size_t size) { return size - wavWithChunk ("JUNK", "").size(); }

std::string nestedXml (std::size_t size)
{
    // Each level takes 7 bytes, <a> plus </a>, so depth is size / 7 and spaces fill the rest: for
    // 100 bytes, 14 levels fill 98 and two spaces follow.
    const auto depth = size / 7;
    std::string text;
    text.reserve (size);
    for (std::size_t i = 0; i < depth; ++i)
        text += "<a>";
    for (std::size_t i = 0; i < depth; ++i)
        text += "</a>";
    text.append (size - text.size(), ' ');
    return text;
}

std::string emptyLabels (std::size_t size)
{
    std::string text = "adtl";
    // After the adtl tag, 8-byte entries of the labl tag and four zero bytes are added while
    // another fits, then zero bytes fill the rest: for 30 bytes, 4 + 3 x 8 = 28, then two zeros.
    while (text.size() + 8 <= size)
        text.append ("labl\0\0\0\0", 8);
    text.append (size - text.size(), '\0');
    return text;
}

// One load of a user IR file, timed; it must load (with that many samples,
// where given).
void timeIrLoad (const juce::File& file, Timing& t, int expectedSamples = -1)
{
    CabCore::UserIRBank::IR ir;
    // Each load gets a fresh memory total starting at 0.
    std::int64_t memoryTotal = 0;
    const double start = wallSeconds();
    const int code = loadUserIrFile (file.getFullPathName(), ir, memoryTotal);
    t.ms.push_back (1000.0 * (wallSeconds() - start));
    // expectedSamples of -1 accepts any sample count; otherwise the loaded IR must hold exactly
    // that many.
    t.asExpected = t.asExpected && code == irLoaded && (expectedSamples < 0 || ir.samples.getNumSamples() == expectedSamples);
}

bool runIrMetadata (int rounds, std::string& error)
{
    std::printf ("\nUser IR files (WAV) with metadata chunks the reader skips, loaded as a user IR (median of %d; baseline = a\n"
                 "file of the same size whose extra bytes are a chunk no reader knows, in the same run):\n"
                 "  %-44s %10s | %13s %13s %10s |\n",
                 rounds, "file", "bytes", "hostile", "plain", "ratio");
    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("ir-metadata-bench");
    // Any folder of this name is removed first, so the section starts from an empty folder.
    folder.deleteRecursively();
    // On failure the comma expression stores the message in error and returns false.
    if (! folder.createDirectory())
        return error = "cannot create " + folder.getFullPathName().toStdString(), false;

    bool asExpected = true;
    const std::size_t size = (std::size_t) maxIrFileBytes;
    // Every file is maxIrFileBytes long: content is the length the extra chunk needs for that, and
    // the plain file's JUNK chunk holds as many spaces.
    const auto content = contentFor (size);
    struct Shape
    {
        const char* name;
        std::string bytes;
    };
    const Shape shapes[] = {
        { "iXML nested as deep as 4 MiB holds", wavWithChunk ("iXML", nestedXml (content)) },
        { "axml nested as deep as 4 MiB holds", wavWithChunk ("axml", nestedXml (content)) },
        { "LIST of labels claiming 0 bytes, 4 MiB", wavWithChunk ("LIST", emptyLabels (content)) },
    };
    const auto plainFile = folder.getChildFile ("plain.wav");
    const auto plain = wavWithChunk ("JUNK", std::string (content, ' '));
    if (! plainFile.replaceWithData (plain.data(), plain.size()))
        return error = "cannot write the IR files", false;
    for (const auto& shape : shapes)
    {
        // The same hostile.wav is overwritten for each shape, while plain.wav is written once and
        // loaded before it in every round.
        const auto file = folder.getChildFile ("hostile.wav");
        if (! file.replaceWithData (shape.bytes.data(), shape.bytes.size()))
            return error = "cannot write the IR files", false;
        Timing h, p;
        for (int r = 0; r < rounds; ++r)
        {
            timeIrLoad (plainFile, p);
            timeIrLoad (file, h);
        }
        const double hm = median (h.ms), pm = median (p.ms);
        std::printf ("  %-44s %10zu | %10.3f ms %10.3f ms %9.3fx%s\n", shape.name, shape.bytes.size(), hm, pm,
                     pm > 0.0 ? hm / pm : 0.0, h.asExpected && p.asExpected ? "" : "  [NOT LOADED]");
        std::fflush (stdout);
        asExpected = asExpected && h.asExpected && p.asExpected;
    }
    folder.deleteRecursively();
    if (! asExpected)
        error = "a user IR with metadata chunks, or the plain one, did not load";
    return asExpected;
}

// One load timed, and how far it raised the resident memory (the most over
// the loads).
struct LoadCost
{
    Timing timing;
    // Stays -1 until a load is measured; megabytes prints that as n/a.
    double peakBytes = -1.0;
};

void timeIrLoadAndPeak (const juce::File& file, LoadCost& cost)
{
    // residentPeakBytes wraps one load, each load must give 480 samples, and the peak kept is the
    // largest over all rounds.
    const double peak = residentPeakBytes ([&] { timeIrLoad (file, cost.timing, 480); });
    cost.peakBytes = std::max (cost.peakBytes, peak);
}

// A 16-bit mono 48 kHz AIFF of 480 samples with one more chunk, of a tag
// every 50 bytes, between its format and its samples; `size` bytes in all.
std::string aiffWithChunk (const char* type, std::size_t size)
{
    std::vector<short> samples;
    for (int i = 0; i < 480; ++i)
        samples.push_back ((short) (i < 2 ? 20000 : (i % 2 == 0 ? 300 : -300)));
    const auto comm = aiffform::comm16 (1, 480, 48000);
    const auto ssnd = aiffform::ssnd16 (samples);
    // Building the file once with the chunk empty gives the overhead, so the tags fill exactly
    // what is left of size.
    const auto content = size - aiffform::file ({ { "COMM", comm }, { type, "" }, { "SSND", ssnd } }).size();
    return aiffform::file ({ { "COMM", comm }, { type, aiffform::categoryTags (content) }, { "SSND", ssnd } });
}

std::string megabytes (double bytes)
{
    char text[32];
    // A negative value means unmeasured and prints n/a at the same width; otherwise bytes are
    // divided by 1024 x 1024.
    if (bytes < 0.0)
        std::snprintf (text, sizeof (text), "%10s", "n/a");
    else
        std::snprintf (text, sizeof (text), "%7.1f MB", bytes / (1024.0 * 1024.0));
    return text;
}

bool runAiffCategory (int rounds, std::string& error)
{
    std::printf ("\nUser IR files (AIFF) made of one category chunk of a tag every 50 bytes, which the reader skips, loaded as a\n"
                 "user IR (time: median of %d; peak: the most memory resident above what was before a load; baseline = the same\n"
                 "file with the chunk named APPL, in the same run):\n"
                 "  %-44s %10s | %13s %13s %10s | %10s %10s |\n",
                 rounds, "file", "bytes", "category", "APPL", "ratio", "category", "APPL");
    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("ir-category-bench");
    folder.deleteRecursively();
    // On failure the comma expression stores the message in error and returns false.
    if (! folder.createDirectory())
        return error = "cannot create " + folder.getFullPathName().toStdString(), false;

    bool asExpected = true;
    struct Size
    {
        const char* name;
        std::size_t bytes;
    };
    // 200 kB means 200,000 bytes; the second size is the IR file-size limit itself.
    const Size sizes[] = { { "category chunk, 200 kB", 200 * 1000 }, { "category chunk, 4 MiB (the size limit)", (std::size_t) maxIrFileBytes } };
    for (const auto& size : sizes)
    {
        const auto category = aiffWithChunk ("cate", size.bytes);
        const auto other = aiffWithChunk ("APPL", size.bytes);
        const auto categoryFile = folder.getChildFile ("category.aiff"), otherFile = folder.getChildFile ("appl.aiff");
        if (! categoryFile.replaceWithData (category.data(), category.size()) || ! otherFile.replaceWithData (other.data(), other.size()))
            return error = "cannot write the IR files", false;
        LoadCost c, o;
        for (int r = 0; r < rounds; ++r)
        {
            // Each round loads the APPL file first, then the category file.
            timeIrLoadAndPeak (otherFile, o);
            timeIrLoadAndPeak (categoryFile, c);
        }
        const double cm = median (c.timing.ms), om = median (o.timing.ms);
        const bool loaded = c.timing.asExpected && o.timing.asExpected;
        std::printf ("  %-44s %10zu | %10.3f ms %10.3f ms %9.3fx | %s %s |%s\n", size.name, category.size(), cm, om,
                     om > 0.0 ? cm / om : 0.0, megabytes (c.peakBytes).c_str(), megabytes (o.peakBytes).c_str(),
                     loaded ? "" : "  [NOT LOADED]");
        std::fflush (stdout);
        asExpected = asExpected && loaded;
    }
    folder.deleteRecursively();
    if (! asExpected)
        error = "an AIFF user IR with a category chunk, or the plain one, did not load";
    return asExpected;
}
} // namespace

bool runFrameworkReaders (int rounds, std::string& error)
{
    // && stops at the first section that returns false, so error holds that section's message and
    // the later sections do not run.
    return runStateTrailers (rounds, error) && runIrMetadata (rounds, error) && runAiffCategory (rounds, error);
}
} // namespace bench
