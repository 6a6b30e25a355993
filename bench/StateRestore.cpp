#include "StateRestore.h"

#include "BenchSupport.h"

#include "content/PresetManager.h"
#include "engine/PluginProcessor.h"
#include "tests/common/WrappedXml.h"
#include "uikit/Rescale.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench
{
namespace
{
// A distinct four-character attribute name for each i below 52 x 64^3, so
// that 410,000 of them with a two-letter value stay below the preset size
// limit (ten bytes each).
juce::String junkName (int i)
{
    static const char* first = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    static const char* rest = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-";
    char name[5] = { first[(i >> 18) % 52], rest[(i >> 12) & 63], rest[(i >> 6) & 63], rest[i & 63], 0 };
    return name;
}

void writeJunkAttributes (juce::MemoryOutputStream& out, int count)
{
    for (int i = 0; i < count; ++i)
        out << " " << junkName (i) << "=\"xy\"";
}

// A parameter tree: the root with count junk attributes and a few values.
juce::String parameterTree (int junk)
{
    juce::MemoryOutputStream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<tramloParams";
    writeJunkAttributes (out, junk);
    out << ">\n"
           "  <PARAM id=\"push\" value=\"42\"/>\n"
           "  <PARAM id=\"cab1Index\" value=\"5\"/>\n"
           "  <PARAM id=\"eq1k\" value=\"-3\"/>\n"
           "</tramloParams>\n";
    return out.toString();
}

// A host state whose slot A holds that tree and whose slot B is empty.
juce::MemoryBlock hostStateWith (int junk)
{
    // The snapshot wraps the text as the framework's binary XML does.
    const auto xmlText = parameterTree (junk);
    const auto snapshot = wrapXmlText (xmlText.toRawUTF8(), xmlText.getNumBytesAsUTF8());
    juce::XmlElement root ("tramloState");
    root.setAttribute ("isStateA", "1");
    root.createNewChildElement ("STATE_A")->addTextElement (snapshot.toBase64Encoding());
    root.createNewChildElement ("STATE_B")->addTextElement ("0.");
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (root, blob);
    return blob;
}

struct Timing
{
    std::vector<double> ms;
    double savedBytes = 0.0;
    double saveMs = 0.0;
    bool restored = true;
};

double millisecondsSince (double start) { return 1000.0 * (wallSeconds() - start); }

// Restores the blob into a fresh processor, then saves it once.
void timeRestore (const juce::MemoryBlock& blob, Timing& t)
{
    TramloAudioProcessor processor;
    const double start = wallSeconds();
    processor.setStateInformation (blob.getData(), (int) blob.getSize());
    t.ms.push_back (millisecondsSince (start));
    t.restored = t.restored && std::abs (processor.apvts.getRawParameterValue ("push")->load() - 42.0f) < 0.01f;

    juce::MemoryBlock saved;
    const double saveStart = wallSeconds();
    processor.getStateInformation (saved);
    t.saveMs = millisecondsSince (saveStart);
    t.savedBytes = (double) saved.getSize();
}

void timePresetLoad (const juce::File& file, Timing& t)
{
    TramloAudioProcessor processor;
    auto* presets = processor.getPresetManager();
    const double start = wallSeconds();
    const bool loaded = presets != nullptr && presets->loadPresetFile (file);
    t.ms.push_back (millisecondsSince (start));
    t.restored = t.restored && loaded && std::abs (processor.apvts.getRawParameterValue ("push")->load() - 42.0f) < 0.01f;

    juce::MemoryBlock saved;
    const double saveStart = wallSeconds();
    processor.getStateInformation (saved);
    t.saveMs = millisecondsSince (saveStart);
    t.savedBytes = (double) saved.getSize();
}

// The hostile shapes and a plain document, each filled to a given size.
enum class Shape
{
    plain,          // a valid parameter tree, padded with white space
    hiddenElement,  // an element hidden in a closing tag's quoted value, its attributes filling the size
    ampersands      // bare ampersands filling the root
};

std::string parameterTreeOfSize (Shape shape, std::size_t size)
{
    std::string text, tail;
    switch (shape)
    {
        case Shape::plain:
            text = "<tramloParams><PARAM id=\"push\" value=\"42\"/><PARAM id=\"cab1Index\" value=\"5\"/>";
            tail = "</tramloParams>";
            break;
        case Shape::hiddenElement:
            text = "<tramloParams><PARAM id=\"push\" value=\"42\"></PARAM x=\"><PARAM id='' value=''";
            tail = " /><!--\">-->&#1<PARAM id=\"size\" value=\"2\"/></tramloParams>";
            for (int i = 0; text.size() + tail.size() + 16 < size; ++i)
                text += " a" + std::to_string (i) + "=''";
            break;
        case Shape::ampersands:
            text = "<tramloParams>";
            tail = "</tramloParams>";
            text.append (size - text.size() - tail.size(), '&');
            break;
    }
    text.append (size - text.size() - tail.size(), ' ');
    return text + tail;
}

// A host state of the given size: both slots hold a snapshot of the shape as
// large as the room allows (at most the snapshot limit), or, for ampersands,
// slot A's text is ampersands; white space fills the rest.
const std::string hostHead = "<tramloState isStateA=\"1\"><STATE_A>", hostMiddle = "</STATE_A><STATE_B>",
                  hostTail = "</STATE_B><UI presetAPath=\"User/Bench\"/></tramloState>";

// The room a host state block of this size leaves for its two slots' texts.
std::size_t slotRoom (std::size_t size) { return size - 9 - hostHead.size() - hostMiddle.size() - hostTail.size(); }

// The largest snapshot text whose block, as 6-bit text twice ((n + 9) x 4 / 3
// characters each), fits a host state of this size.
std::size_t snapshotTextFitting (std::size_t size, std::size_t snapshotLimit)
{
    return std::min (snapshotLimit - 9, (slotRoom (size) / 2) * 3 / 4 - 16);
}

// A host state block of this size whose slots hold these texts, padded with
// white space.
juce::MemoryBlock hostStateHolding (const std::string& a, const std::string& b, std::size_t size)
{
    std::string text = hostHead + a + hostMiddle + b + hostTail;
    text.insert (text.size() - std::strlen ("</tramloState>"), size - 9 - text.size(), ' ');
    return wrapXmlText (text);
}

std::string slotText (const std::string& snapshotText) { return wrapXmlText (snapshotText).toBase64Encoding().toStdString(); }

juce::MemoryBlock hostStateOfSize (Shape shape, std::size_t size)
{
    if (shape == Shape::ampersands)
        return hostStateHolding (std::string (slotRoom (size) - 2, '&'), "0.", size);
    const auto slot = slotText (parameterTreeOfSize (shape, snapshotTextFitting (size, 0x1800000)));
    return hostStateHolding (slot, slot, size);
}

void timeHostileRestore (const juce::MemoryBlock& blob, bool loads, Timing& t)
{
    TramloAudioProcessor processor;
    processor.apvts.getParameter ("push")->setValueNotifyingHost (processor.apvts.getParameter ("push")->convertTo0to1 (7.0f));
    const double start = wallSeconds();
    processor.setStateInformation (blob.getData(), (int) blob.getSize());
    t.ms.push_back (millisecondsSince (start));
    const float push = processor.apvts.getRawParameterValue ("push")->load();
    t.restored = t.restored && std::abs (push - (loads ? 42.0f : 7.0f)) < 0.01f;
}

void timeHostilePresetLoad (const juce::File& file, bool loads, Timing& t)
{
    TramloAudioProcessor processor;
    auto* presets = processor.getPresetManager();
    const double start = wallSeconds();
    const bool loaded = presets != nullptr && presets->loadPresetFile (file);
    t.ms.push_back (millisecondsSince (start));
    t.restored = t.restored && loaded == loads;
}

// Times the plain document and the other in turn, rounds times.
template <typename TimePlain, typename TimeOther>
void alternate (int rounds, Timing& plain, Timing& other, TimePlain&& timePlain, TimeOther&& timeOther)
{
    for (int r = 0; r < rounds; ++r)
    {
        timePlain (plain);
        timeOther (other);
    }
}

void printHostileRow (const std::string& what, double documentBytes, const Timing& hostile, const Timing& plain)
{
    const double h = median (hostile.ms), p = median (plain.ms);
    std::printf ("  %-44s %9.2f MB | %10.2f ms %10.2f ms %9.3fx%s\n", what.c_str(), documentBytes / 1.0e6, h, p,
                 p > 0.0 ? h / p : 0.0, hostile.restored && plain.restored ? "" : "  [NOT AS EXPECTED]");
}

bool runHostileDocuments (const StateRestoreOptions& options, const juce::File& folder, std::string& error)
{
    std::printf ("\nHostile documents the XML reader refuses, at the size limits and a quarter of them (median of %d;\n"
                 "baseline = a plain document of the same size that loads, in the same run):\n"
                 "  %-44s %12s | %13s %13s %10s |\n",
                 options.rounds, "document", "size", "hostile", "plain", "ratio");
    bool asExpected = true;

    for (const auto size : { options.presetBytes / 4, options.presetBytes })
    {
        const auto plainFile = folder.getChildFile ("plain.kex");
        const auto plainText = parameterTreeOfSize (Shape::plain, size);
        if (! plainFile.replaceWithData (plainText.data(), plainText.size()))
            return error = "cannot write the preset files", false;
        for (const auto& [shape, name] : { std::pair (Shape::hiddenElement, "an element hidden in a closing tag"),
                                           std::pair (Shape::ampersands, "bare ampersands") })
        {
            const auto file = folder.getChildFile ("hostile.kex");
            const auto text = parameterTreeOfSize (shape, size);
            if (! file.replaceWithData (text.data(), text.size()))
                return error = "cannot write the preset files", false;
            Timing hostile, plain;
            alternate (options.rounds, plain, hostile, [&] (Timing& t) { timeHostilePresetLoad (plainFile, true, t); },
                       [&] (Timing& t) { timeHostilePresetLoad (file, false, t); });
            printHostileRow (std::string ("preset, ") + name, (double) size, hostile, plain);
            std::fflush (stdout);
            asExpected = asExpected && hostile.restored && plain.restored;
        }
    }

    for (const auto size : { options.hostStateBytes / 4, options.hostStateBytes })
    {
        const auto plainBlob = hostStateOfSize (Shape::plain, size);
        for (const auto& [shape, name] : { std::pair (Shape::hiddenElement, "host state, the hidden element in both slots"),
                                           std::pair (Shape::ampersands, "host state, bare ampersands in a slot") })
        {
            const auto blob = hostStateOfSize (shape, size);
            Timing hostile, plain;
            alternate (options.rounds, plain, hostile, [&] (Timing& t) { timeHostileRestore (plainBlob, true, t); },
                       [&] (Timing& t) { timeHostileRestore (blob, false, t); });
            printHostileRow (name, (double) blob.getSize(), hostile, plain);
            std::fflush (stdout);
            asExpected = asExpected && hostile.restored && plain.restored;
        }
    }

    if (! asExpected)
        error = "a hostile document was not refused, or a plain one not loaded";
    return asExpected;
}

// How far a host-state restore raises the resident memory: in a child forked
// for it, a fresh processor is made, free heap memory handed back to the
// system and the kernel's resident peak reset to the resident size
// (/proc/self/clear_refs); then the blob is restored, and the peak less the
// size before is the restore's own peak (the blob itself, already resident,
// is not counted). -1 when it cannot be measured.
double restorePeakBytes (const juce::MemoryBlock& blob)
{
    int fds[2];
    if (pipe (fds) != 0)
        return -1.0;
    std::fflush (stdout);
    const pid_t child = fork();
    if (child < 0)
    {
        close (fds[0]);
        close (fds[1]);
        return -1.0;
    }
    if (child == 0)
    {
        close (fds[0]);
        // The processor is left to the process's end.
        auto* processor = new TramloAudioProcessor();
        const double peak = residentPeakBytes ([&] { processor->setStateInformation (blob.getData(), (int) blob.getSize()); });
        [[maybe_unused]] const auto written = write (fds[1], &peak, sizeof peak);
        _exit (0);
    }
    close (fds[1]);
    double peak = -1.0;
    pollfd wait { fds[0], POLLIN, 0 };
    const bool answered = poll (&wait, 1, 600000) == 1 && read (fds[0], &peak, sizeof peak) == (ssize_t) sizeof peak;
    close (fds[0]);
    if (! answered)
    {
        peak = -1.0;
        kill (child, SIGKILL);
    }
    int status = 0;
    waitpid (child, &status, 0);
    return peak;
}

// A host state block of the given size whose root carries an attribute the
// plug-in never reads, filled with references of one kind, and whose slot A
// holds a small snapshot at PUSH 42.
juce::MemoryBlock hostStateWithReferences (const std::string& reference, std::size_t size)
{
    const std::string head = "<tramloState isStateA=\"1\" skipped=\"";
    const std::string tail = "\"><STATE_A>" + slotText (parameterTreeOfSize (Shape::plain, 4096))
                             + "</STATE_A><STATE_B>0.</STATE_B></tramloState>";
    std::string text = head;
    text.reserve (size);
    while (text.size() + reference.size() + tail.size() + 9 <= size)
        text += reference;
    text.append (size - 9 - tail.size() - text.size(), ' ');
    return wrapXmlText (text + tail);
}

// References that XML forbids, as earlier builds wrote them, make the reader
// read the document a second time: the cost of that against a plain read of
// a document of the same size.
bool runEarlierBuildsReferences (const StateRestoreOptions& options, std::string& error)
{
    std::printf ("\nHost states whose root carries an attribute the plug-in never reads, filled with character references\n"
                 "(time: median of %d; peak: how far the restore raises the resident memory, measured in a child process\n"
                 "forked for it; baseline = the same size with references to a space, read once, in the same run):\n"
                 "  %-44s %12s | %13s %13s %10s | %10s %10s %10s |\n",
                 options.rounds, "document", "size", "read again", "plain", "ratio", "peak", "plain", "ratio");
    const auto size = options.hostStateBytes;
    const auto earlier = hostStateWithReferences ("&#1;", size);
    const auto plainBlob = hostStateWithReferences ("&#32;", size);
    Timing again, plain;
    alternate (options.rounds, plain, again, [&] (Timing& t) { timeHostileRestore (plainBlob, true, t); },
               [&] (Timing& t) { timeHostileRestore (earlier, true, t); });
    const double peakAgain = restorePeakBytes (earlier), peakPlain = restorePeakBytes (plainBlob);
    const double a = median (again.ms), p = median (plain.ms);
    std::printf ("  %-44s %9.2f MB | %10.2f ms %10.2f ms %9.3fx | %7.1f MB %7.1f MB %9.3fx%s\n",
                 "host state, \"&#1;\" in an unread attribute", (double) earlier.getSize() / 1.0e6, a, p, p > 0.0 ? a / p : 0.0,
                 peakAgain / 1.0e6, peakPlain / 1.0e6, peakPlain > 0.0 ? peakAgain / peakPlain : 0.0,
                 again.restored && plain.restored && peakAgain >= 0.0 && peakPlain >= 0.0 ? "" : "  [NOT AS EXPECTED]");
    std::fflush (stdout);
    if (! again.restored || ! plain.restored)
        return error = "a host state with references was not restored", false;
    if (peakAgain < 0.0 || peakPlain < 0.0)
        return error = "the restore's peak memory could not be measured", false;
    return true;
}

// Documents made of as many sibling elements as a size holds, and a plain
// document of that size.
enum class Siblings
{
    plain,          // a valid parameter tree, padded with white space
    irsInOneCab,    // <IR/> under one CAB
    userCabs,       // <USER_CABS/> under the root
    repeatedParam,  // the same PARAM (id and value) again and again: loads
    unknownElements,  // <X/> under the root: stored as it is, refused when applied
    collidingIds,   // PARAM ids whose string hashes are all alike
    distinctIds     // as many PARAM ids of the same length, hashes apart
};

// The i-th id made of 16 pieces, each "b\u00a1" or "a\u0106": the
// framework's string hash gives every one of them the same value.
std::string collidingId (int i)
{
    std::string id;
    for (int bit = 0; bit < 16; ++bit)
        id += (i >> bit) & 1 ? "a\xc4\x86" : "b\xc2\xa1";
    return id;
}

// Fills text up to size with white space, then appends tail.
std::string paddedTo (std::string text, const std::string& tail, std::size_t size)
{
    if (text.size() + tail.size() < size)
        text.append (size - text.size() - tail.size(), ' ');
    return text + tail;
}

std::string parameterTreeOfSiblings (Siblings shape, std::size_t size)
{
    const std::string root = "<tramloParams>", push = "<PARAM id=\"push\" value=\"42\"/>";
    std::string text, tail = "</tramloParams>";
    const auto repeat = [&] (const std::string& element, std::size_t limit = SIZE_MAX) {
        for (std::size_t n = 0; n < limit && text.size() + element.size() + tail.size() <= size; ++n)
            text += element;
    };
    switch (shape)
    {
        case Siblings::plain:
            text = root + push + "<PARAM id=\"cab1Index\" value=\"5\"/>";
            break;
        case Siblings::irsInOneCab:
            text = root + push + "<USER_CABS><CAB slot=\"1\" selected=\"1\">";
            tail = "</CAB><CAB slot=\"2\" selected=\"0\"/></USER_CABS>" + tail;
            repeat ("<IR/>");
            break;
        case Siblings::userCabs:
            text = root + push;
            repeat ("<USER_CABS/>");
            break;
        case Siblings::repeatedParam:
            // Room is left for the header the framework's writer adds when a
            // pasted snapshot is stored, so that the snapshot is still set.
            text = root;
            tail = std::string (64, ' ') + tail;
            repeat (push);
            break;
        case Siblings::unknownElements:
            text = root + push;
            repeat ("<X/>");
            break;
        case Siblings::collidingIds:
        case Siblings::distinctIds:
            text = root;
            for (int i = 0; i < 57000; ++i)
            {
                char distinct[64];
                std::snprintf (distinct, sizeof distinct, "%048d", i);
                const auto element = "<PARAM id=\"" + (shape == Siblings::collidingIds ? collidingId (i) : std::string (distinct))
                                     + "\" value=\"0\"/>";
                if (text.size() + element.size() + tail.size() > size)
                    break;
                text += element;
            }
            break;
    }
    return paddedTo (text, tail, size);
}

// A host state of the given size whose two slots hold a snapshot of the shape
// as large as the room allows (at most the snapshot limit).
juce::MemoryBlock hostStateOfSiblings (Siblings shape, std::size_t size, std::size_t snapshotLimit)
{
    const auto slot = slotText (parameterTreeOfSiblings (shape, snapshotTextFitting (size, snapshotLimit)));
    return hostStateHolding (slot, slot, size);
}

// Sets a slot of a fresh processor to the snapshot: slot A, the active one
// (applied at once), or slot B (stored as it is).
void timeSnapshot (const juce::MemoryBlock& snapshot, int slot, bool accepted, Timing& t)
{
    TramloAudioProcessor processor;
    processor.apvts.getParameter ("push")->setValueNotifyingHost (processor.apvts.getParameter ("push")->convertTo0to1 (7.0f));
    const double start = wallSeconds();
    const bool set = processor.setSlotSnapshot (slot, snapshot);
    t.ms.push_back (millisecondsSince (start));
    const float push = processor.apvts.getRawParameterValue ("push")->load();
    t.restored = t.restored && set == accepted && std::abs (push - (accepted && slot == 0 ? 42.0f : 7.0f)) < 0.01f;
}

// The size settings file: VALUE elements without a key, or each with a key of
// its own, then the stored step; or the step alone, padded.
enum class SettingsShape
{
    plain,
    emptyValues,
    distinctKeys
};

std::string settingsOfSize (SettingsShape shape, std::size_t size)
{
    std::string text = "<PROPERTIES>";
    const std::string step = "<VALUE name=\"percent\" val=\"150\"/>", tail = "</PROPERTIES>";
    if (shape == SettingsShape::plain)
        return paddedTo (text + step, tail, size);
    for (int i = 0;; ++i)
    {
        const auto element = shape == SettingsShape::emptyValues ? std::string ("<VALUE/>")
                                                                  : "<VALUE name=\"k" + std::to_string (i) + "\" val=\"\"/>";
        if (text.size() + element.size() + step.size() + tail.size() > size)
            break;
        text += element;
    }
    return paddedTo (text + step, tail, size);
}

void timeSettingsRead (const juce::File& file, const std::string& text, Timing& t)
{
    file.replaceWithData (text.data(), text.size());
    const double start = wallSeconds();
    const int percent = kexRescale::Surface::readStoredPercent ("Rescale-bench");
    t.ms.push_back (millisecondsSince (start));
    t.restored = t.restored && percent == 150;
}

bool runSiblingDocuments (const StateRestoreOptions& options, const juce::File& folder, std::string& error)
{
    const auto divisor = std::max ((std::size_t) 1, options.siblingDivisor);
    std::printf ("\nDocuments of as many sibling elements as their limits hold%s (median of %d;\n"
                 "baseline = a plain document of the same size that loads, in the same run):\n"
                 "  %-44s %12s | %13s %13s %10s |\n",
                 divisor > 1 ? (" (the limits divided by " + std::to_string (divisor) + ")").c_str() : "",
                 options.siblingRounds, "document", "size", "siblings", "plain", "ratio");
    bool asExpected = true;
    const auto report = [&] (const std::string& what, double bytes, const Timing& siblings, const Timing& plain) {
        printHostileRow (what, bytes, siblings, plain);
        std::fflush (stdout);
        asExpected = asExpected && siblings.restored && plain.restored;
    };

    // Presets, loaded from a file as the preset browser loads them.
    const auto presetSize = options.presetBytes / divisor;
    const auto plainPreset = folder.getChildFile ("plain.kex");
    const auto plainPresetText = parameterTreeOfSiblings (Siblings::plain, presetSize);
    if (! plainPreset.replaceWithData (plainPresetText.data(), plainPresetText.size()))
        return error = "cannot write the preset files", false;
    for (const auto& [shape, name, loads] : { std::tuple (Siblings::irsInOneCab, "preset, <IR/> under one CAB", false),
                                              std::tuple (Siblings::userCabs, "preset, <USER_CABS/>", false),
                                              std::tuple (Siblings::repeatedParam, "preset, one PARAM repeated (loads)", true),
                                              std::tuple (Siblings::collidingIds, "preset, 57,000 PARAM ids hashing alike", false),
                                              std::tuple (Siblings::distinctIds, "preset, 57,000 PARAM ids hashing apart", false) })
    {
        const auto file = folder.getChildFile ("siblings.kex");
        const auto text = parameterTreeOfSiblings (shape, presetSize);
        if (! file.replaceWithData (text.data(), text.size()))
            return error = "cannot write the preset files", false;
        Timing siblings, plain;
        alternate (options.siblingRounds, plain, siblings, [&] (Timing& t) { timeHostilePresetLoad (plainPreset, true, t); },
                   [&, loads = loads] (Timing& t) { timeHostilePresetLoad (file, loads, t); });
        report (name, (double) text.size(), siblings, plain);
    }

    // Slot snapshots, set into the active slot as a paste does.
    const auto snapshotText = options.snapshotBytes / divisor - 9;
    const auto plainSnapshot = wrapXmlText (parameterTreeOfSiblings (Siblings::plain, snapshotText));
    for (const auto& [shape, name, slot, accepted] :
         { std::tuple (Siblings::irsInOneCab, "snapshot, <IR/> under one CAB", 0, false),
           std::tuple (Siblings::userCabs, "snapshot, <USER_CABS/>", 0, false),
           std::tuple (Siblings::repeatedParam, "snapshot, one PARAM repeated (set)", 0, true),
           std::tuple (Siblings::unknownElements, "snapshot, <X/> (stored in slot B)", 1, true) })
    {
        const auto snapshot = wrapXmlText (parameterTreeOfSiblings (shape, snapshotText));
        Timing siblings, plain;
        alternate (options.siblingRounds, plain, siblings, [&, slot = slot] (Timing& t) { timeSnapshot (plainSnapshot, slot, true, t); },
                   [&, slot = slot, accepted = accepted] (Timing& t) { timeSnapshot (snapshot, slot, accepted, t); });
        report (name, (double) snapshot.getSize(), siblings, plain);
    }

    // Host states whose two slots hold such snapshots.
    const auto hostSize = options.hostStateBytes / divisor;
    const auto snapshotLimit = options.snapshotBytes / divisor;
    const auto plainHost = hostStateOfSiblings (Siblings::plain, hostSize, snapshotLimit);
    for (const auto& [shape, name, loads] : { std::tuple (Siblings::irsInOneCab, "host state, <IR/> under one CAB in both slots", false),
                                              std::tuple (Siblings::repeatedParam, "host state, one PARAM repeated in both (loads)", true) })
    {
        const auto blob = hostStateOfSiblings (shape, hostSize, snapshotLimit);
        Timing siblings, plain;
        alternate (options.siblingRounds, plain, siblings, [&] (Timing& t) { timeHostileRestore (plainHost, true, t); },
                   [&, loads = loads] (Timing& t) { timeHostileRestore (blob, loads, t); });
        report (name, (double) blob.getSize(), siblings, plain);
    }

    // The size settings file, read as an editor opening reads it.
    const auto settingsFile = kexRescale::Surface::settingsOptions ("Rescale-bench").getDefaultFile();
    if (! settingsFile.getParentDirectory().createDirectory())
        return error = "cannot create " + settingsFile.getParentDirectory().getFullPathName().toStdString(), false;
    const auto settingsSize = options.settingsBytes / divisor;
    const auto plainSettings = settingsOfSize (SettingsShape::plain, settingsSize);
    for (const auto& [shape, name] : { std::pair (SettingsShape::emptyValues, "size settings, <VALUE/>"),
                                       std::pair (SettingsShape::distinctKeys, "size settings, a VALUE for each key") })
    {
        const auto text = settingsOfSize (shape, settingsSize);
        Timing siblings, plain;
        alternate (options.siblingRounds, plain, siblings, [&] (Timing& t) { timeSettingsRead (settingsFile, plainSettings, t); },
                   [&] (Timing& t) { timeSettingsRead (settingsFile, text, t); });
        report (name, (double) text.size(), siblings, plain);
    }
    settingsFile.deleteFile();

    if (! asExpected)
        error = "a sibling document was not read as expected, or a plain one not loaded";
    return asExpected;
}

void printRow (const char* what, double documentBytes, const Timing& junk, const Timing& clean)
{
    const double j = median (junk.ms), c = median (clean.ms);
    std::printf ("  %-34s %9.2f MB | %10.2f ms %10.2f ms %9.1fx | next save %8.1f kB %8.2f ms (clean %6.1f kB %6.2f ms)%s\n",
                 what, documentBytes / 1.0e6, j, c, c > 0.0 ? j / c : 0.0, junk.savedBytes / 1000.0, junk.saveMs,
                 clean.savedBytes / 1000.0, clean.saveMs, junk.restored && clean.restored ? "" : "  [VALUES NOT RESTORED]");
}
} // namespace

bool runStateRestore (const StateRestoreOptions& options, std::string& error)
{
    std::printf ("\nState documents whose root carries attributes the plug-in never reads (median of %d; baseline = the same\n"
                 "document without them, in the same run; 'next save' = getStateInformation right after):\n"
                 "  %-34s %12s | %13s %13s %10s |\n",
                 options.rounds, "document", "size", "junk", "clean", "junk/clean");

    const auto junkBlob = hostStateWith (options.snapshotAttributes);
    const auto cleanBlob = hostStateWith (0);
    Timing junkRestore, cleanRestore;
    for (int r = 0; r < options.rounds; ++r)
    {
        timeRestore (cleanBlob, cleanRestore);
        timeRestore (junkBlob, junkRestore);
    }
    const auto restoreLabel = "host restore, " + std::to_string (options.snapshotAttributes) + " attributes";
    printRow (restoreLabel.c_str(), (double) junkBlob.getSize(), junkRestore, cleanRestore);
    std::fflush (stdout);

    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("state-bench");
    folder.deleteRecursively();
    if (! folder.createDirectory())
    {
        error = "cannot create " + folder.getFullPathName().toStdString();
        return false;
    }
    const auto junkFile = folder.getChildFile ("junk.kex");
    const auto cleanFile = folder.getChildFile ("clean.kex");
    if (! junkFile.replaceWithText (parameterTree (options.presetAttributes)) || ! cleanFile.replaceWithText (parameterTree (0)))
    {
        error = "cannot write the preset files";
        return false;
    }

    Timing junkLoad, cleanLoad;
    for (int r = 0; r < options.rounds; ++r)
    {
        timePresetLoad (cleanFile, cleanLoad);
        timePresetLoad (junkFile, junkLoad);
    }
    const auto presetLabel = "preset load, " + std::to_string (options.presetAttributes) + " attributes";
    printRow (presetLabel.c_str(), (double) junkFile.getSize(), junkLoad, cleanLoad);
    std::fflush (stdout);

    const bool hostileAsExpected = runHostileDocuments (options, folder, error) && runEarlierBuildsReferences (options, error)
                                   && runSiblingDocuments (options, folder, error);
    folder.deleteRecursively();
    if (! hostileAsExpected)
        return false;

    if (! junkRestore.restored || ! cleanRestore.restored || ! junkLoad.restored || ! cleanLoad.restored)
    {
        error = "a document's values were not restored";
        return false;
    }
    return true;
}
} // namespace bench
