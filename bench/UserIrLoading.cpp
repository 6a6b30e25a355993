#include "UserIrLoading.h"

#include "BenchSupport.h"

#include "content/UserCabLibraries.h"
#include "engine/CabChannelEngine.h"
#include "engine/PluginProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace juce
{
// The framework's own dispatch step on Linux (its modal loops use the same).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace bench
{
namespace
{
constexpr double irRate = 48000.0;
constexpr int libraryIrLength = 24000;   // 0.5 s
constexpr int longIrLength = 144000;     // 3 s
constexpr int longIrMinimumSize = 100000;  // an engine this long plays the 3 s IR, not a factory cab
constexpr double hostRate = 48000.0;
constexpr int hostBlock = 256;
constexpr double timeoutSeconds = 60.0;

double millisecondsSince (double start) { return 1000.0 * (wallSeconds() - start); }

// A 24-bit mono WAV file of the samples at half scale (the noise peaks near 1).
bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& samples)
{
    juce::AudioBuffer<float> scaled;
    scaled.makeCopyOf (samples);
    scaled.applyGain (0.5f);

    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), irRate, 1, 24, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();  // the writer owns it now
    return writer->writeFromAudioSampleBuffer (scaled, 0, scaled.getNumSamples());
}

juce::File libraryFile (const juce::File& folder, int n) { return folder.getChildFile ("ir " + juce::String (n) + ".wav"); }

bool writeLibraryFolder (const juce::File& folder, int count)
{
    if (! folder.createDirectory())
        return false;
    for (int n = 1; n <= count; ++n)
        if (! writeWav (libraryFile (folder, n), makeDecayingNoiseIr (libraryIrLength, 5000u + (unsigned) n)))
            return false;
    return true;
}

//==============================================================================
// The plug-in's load: a fresh pair of cab slots, the folder's first file chosen
// for cab 1, timed until the result is installed as the message thread would
// install it (the job done, applyFinishedLoads called, the progress back at
// -1, the chosen file selected). -1 when the load did not end that way.
double timeLibraryLoad (const juce::File& folder, int files, std::string& error)
{
    UserCabLibraries libraries;
    const auto chosen = libraryFile (folder, 1).getFullPathName();

    const double start = wallSeconds();
    libraries.requestUserLibrary (1, { chosen });
    while (libraries.hasJobs())
    {
        if (wallSeconds() - start > timeoutSeconds)
        {
            error = "the user IR library load did not finish within a minute";
            return -1.0;
        }
        std::this_thread::sleep_for (std::chrono::microseconds (100));
    }
    libraries.applyFinishedLoads();
    const double ms = millisecondsSince (start);

    const int loaded = CabCore::irNamesOf (libraries.bankRecord (1)).size();
    if (libraries.getProgress (1) != -1.0f || libraries.getSelectedIndex (1) != 1 || loaded != files)
    {
        error = "the user IR library load ended with " + std::to_string (loaded) + " of " + std::to_string (files)
                + " IRs, IR " + std::to_string (libraries.getSelectedIndex (1)) + " selected, progress "
                + std::to_string (libraries.getProgress (1)) + " (" + libraries.takePendingMessages().toStdString() + ")";
        return -1.0;
    }
    return ms;
}

// The baseline: the same folder listed and every WAV file in it decoded into
// a buffer of its own with a plain juce::AudioFormatManager reader.
double timeBareDecode (const juce::File& folder, int files, std::string& error)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::vector<juce::AudioBuffer<float>> decoded;

    const double start = wallSeconds();
    const auto found = folder.findChildFiles (juce::File::findFiles, false, "*.wav");
    decoded.reserve ((size_t) found.size());
    for (const auto& file : found)
    {
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        if (reader == nullptr)
            break;
        const int length = (int) reader->lengthInSamples;
        auto& buffer = decoded.emplace_back ((int) reader->numChannels, length);
        if (! reader->read (&buffer, 0, length, 0, true, true))
            break;
    }
    const double ms = millisecondsSince (start);

    if ((int) decoded.size() != files)
    {
        error = "the bare decode read " + std::to_string (decoded.size()) + " of " + std::to_string (files) + " files";
        return -1.0;
    }
    return ms;
}

//==============================================================================
// A processor prepared at 48 kHz / 256 with a stand-in host on the calling
// thread: the message loop pumped, and one processBlock each time 256 samples
// of wall time have passed, as the host's audio callback would run.
class HostedProcessor
{
public:
    HostedProcessor() : signal (hostRate), block (2, hostBlock)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::stereo());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        processor.setBusesLayout (layout);
        processor.setRateAndBufferSizeDetails (hostRate, hostBlock);
        processor.prepareToPlay (hostRate, hostBlock);
    }

    ~HostedProcessor() { processor.releaseResources(); }

    // Runs the host until done() holds (checked after every message and
    // block); false after the time limit. Keeps the longest message it
    // dispatched in longestMessageMs.
    template <typename Done>
    bool runUntil (Done&& done, double limitSeconds)
    {
        const double period = hostBlock / hostRate;
        const double start = wallSeconds();
        double nextBlock = start;
        longestMessageMs = 0.0;
        while (! done())
        {
            const double now = wallSeconds();
            if (now - start > limitSeconds)
                return false;
            if (now >= nextBlock)
            {
                signal.read (block.getWritePointer (0), block.getWritePointer (1), hostBlock);
                processor.processBlock (block, midi);
                nextBlock += period;
                if (nextBlock < now)  // the message thread held us up: no burst of late blocks
                    nextBlock = now + period;
            }
            else if (juce::dispatchNextMessageOnSystemQueue (true))
            {
                longestMessageMs = std::max (longestMessageMs, millisecondsSince (now));
            }
            else
            {
                std::this_thread::sleep_for (std::chrono::microseconds (50));
            }
        }
        return true;
    }

    // Both channels' cab 1 convolvers active on user IR userIr (0: the factory
    // cab) with an engine of at least minSize samples installed and none
    // waiting (a crossfade to it may still be running).
    bool cab1Plays (int userIr, int minSize) noexcept
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            auto& c = processor.getChannelEngine (ch).convolver (1);
            if (! c.isActive() || c.hasPendingEngine() || c.getUserIrIndex() != userIr || c.getCurrentIrSize() < minSize)
                return false;
        }
        return true;
    }

    // releaseResources, then a timed prepareToPlay at the same settings (ms).
    double reprepare()
    {
        processor.releaseResources();
        const double start = wallSeconds();
        processor.prepareToPlay (hostRate, hostBlock);
        return millisecondsSince (start);
    }

    bool nothingPending() noexcept
    {
        return ! processor.getChannelEngine (0).hasPendingWork() && ! processor.getChannelEngine (1).hasPendingWork();
    }

    TramloAudioProcessor processor;
    double longestMessageMs = 0.0;

private:
    TestSignal signal;
    juce::AudioBuffer<float> block;
    juce::MidiBuffer midi;
};

struct InstallRun
{
    double readMs = -1.0;      // the library job has read the file and gone
    double selectedMs = -1.0;  // both channels' cab 1 selected user IR 1
    double playingMs = -1.0;   // both channels' cab 1 convolvers play it
    double longestMessageMs = 0.0;  // the longest message-thread callback on the way
    double switchMs = -1.0;         // factory cab -> the 3 s IR, from the commands to both engines playing
    double switchLongestMs = 0.0;   // the longest message-thread callback during that switch
    double prepareMs = -1.0;        // prepareToPlay again with the 3 s IR selected
};

// The plug-in's install: from requestUserLibrary for cab 1 (a folder holding
// only the 3 s IR) until both cab 1 convolvers play it.
bool timeUserIrInstall (const juce::File& irFile, InstallRun& run, std::string& error)
{
    HostedProcessor host;
    if (! host.processor.isPrepared())
    {
        error = "prepareToPlay left the processor unprepared";
        return false;
    }
    if (! host.runUntil ([&] { return host.nothingPending() && host.cab1Plays (0, 2); }, timeoutSeconds))
    {
        error = "the prepared processor's cab 1 never settled on its factory cab";
        return false;
    }

    auto& left = host.processor.getChannelEngine (0);
    auto& right = host.processor.getChannelEngine (1);
    auto& libraries = host.processor.getUserCabLibraries();
    const double start = wallSeconds();
    libraries.requestUserLibrary (1, { irFile.getFullPathName() });
    const bool played = host.runUntil ([&] {
        if (run.readMs < 0.0 && ! libraries.hasJobs())
            run.readMs = millisecondsSince (start);
        if (run.selectedMs < 0.0 && left.selectedUserIr (1) == 1 && right.selectedUserIr (1) == 1)
            run.selectedMs = millisecondsSince (start);
        return host.cab1Plays (1, longIrMinimumSize);
    }, timeoutSeconds);
    run.playingMs = millisecondsSince (start);
    run.longestMessageMs = host.longestMessageMs;

    if (! played)
    {
        error = "cab 1 did not play the 3 s user IR within a minute (" + libraries.takePendingMessages().toStdString() + ")";
        return false;
    }

    // A cab switch with the IR already loaded: back to the factory cab, then
    // the user IR again, timed from the commands entering both convolvers'
    // rings until both play the new engine.
    left.revertToFactory (1);
    right.revertToFactory (1);
    if (! host.runUntil ([&] { return host.nothingPending() && host.cab1Plays (0, 2); }, timeoutSeconds))
    {
        error = "cab 1 did not return to its factory cab";
        return false;
    }
    const double switchStart = wallSeconds();
    left.selectUserIr (1, 1);
    right.selectUserIr (1, 1);
    if (! host.runUntil ([&] { return host.cab1Plays (1, longIrMinimumSize); }, timeoutSeconds))
    {
        error = "cab 1 did not switch back to the 3 s user IR";
        return false;
    }
    run.switchMs = millisecondsSince (switchStart);
    run.switchLongestMs = host.longestMessageMs;

    run.prepareMs = host.reprepare();
    if (! host.cab1Plays (1, longIrMinimumSize))
    {
        error = "prepareToPlay with the 3 s user IR left cab 1 without it";
        return false;
    }
    return true;
}

struct BareInstall
{
    double totalMs = 0.0, decodeMs = 0.0, enginesMs = 0.0;
};

// The baseline: the file decoded with a plain juce::AudioFormatManager reader,
// then two bare juce::dsp::Convolution engines (one per channel, as the
// plug-in's stereo cab needs) given the IR and prepared at 48 kHz / 256 on a
// private message queue; prepare runs the queued load, so each engine is
// complete when it returns.
bool timeBareInstall (const juce::File& irFile, BareInstall& bare, std::string& error)
{
    using C = juce::dsp::Convolution;
    juce::dsp::ConvolutionMessageQueue queue;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::array<std::unique_ptr<C>, 2> engines;

    const double start = wallSeconds();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (irFile));
    if (reader == nullptr)
    {
        error = "the bare decode could not read the 3 s IR";
        return false;
    }
    const int length = (int) reader->lengthInSamples;
    const double rate = reader->sampleRate;
    juce::AudioBuffer<float> ir (1, length);
    reader->read (&ir, 0, length, 0, true, false);
    const double decoded = wallSeconds();

    for (auto& engine : engines)
    {
        juce::AudioBuffer<float> copy;
        copy.makeCopyOf (ir);
        engine = std::make_unique<C> (queue);
        engine->loadImpulseResponse (std::move (copy), rate, C::Stereo::no, C::Trim::no, C::Normalise::no);
        engine->prepare ({ hostRate, (juce::uint32) hostBlock, 1 });
    }
    const double end = wallSeconds();

    for (const auto& engine : engines)
        if (engine->getCurrentIRSize() < longIrMinimumSize)
        {
            error = "a bare engine did not take the 3 s IR";
            return false;
        }
    bare.decodeMs = 1000.0 * (decoded - start);
    bare.enginesMs = 1000.0 * (end - decoded);
    bare.totalMs = 1000.0 * (end - start);
    return true;
}

// Runs ours and baseline `rounds` times each, in turns, the first turn of
// each round going to them in alternation; false as soon as one fails.
template <typename Ours, typename Baseline>
bool takeTurns (int rounds, Ours&& ours, Baseline&& baseline)
{
    for (int round = 0; round < rounds; ++round)
        for (int turn = 0; turn < 2; ++turn)
            if (! ((turn == 0) == (round % 2 == 0) ? ours() : baseline()))
                return false;
    return true;
}

std::string rangeText (const std::vector<double>& ms)
{
    char s[96];
    std::snprintf (s, sizeof s, "median %.2f ms (min %.2f, max %.2f)", median (ms), *std::min_element (ms.begin(), ms.end()),
                   *std::max_element (ms.begin(), ms.end()));
    return s;
}

std::string microsecondsText (const std::vector<double>& ms)
{
    char s[96];
    std::snprintf (s, sizeof s, "median %.1f us (max %.1f)", 1000.0 * median (ms), 1000.0 * *std::max_element (ms.begin(), ms.end()));
    return s;
}

bool measureLibraryLoad (const juce::File& folder, const UserIrLoadingOptions& options, std::string& error)
{
    const int files = options.libraryFiles;
    if (! writeLibraryFolder (folder, files))
    {
        error = "could not write the user IR library folder " + folder.getFullPathName().toStdString();
        return false;
    }

    // One untimed pass of each first, so both meet the same warm file cache.
    if (timeBareDecode (folder, files, error) < 0.0 || timeLibraryLoad (folder, files, error) < 0.0)
        return false;

    std::vector<double> ours, bare;
    const auto timeInto = [&] (std::vector<double>& times, double ms) {
        times.push_back (ms);
        return ms >= 0.0;
    };
    if (! takeTurns (options.libraryRounds, [&] { return timeInto (ours, timeLibraryLoad (folder, files, error)); },
                     [&] { return timeInto (bare, timeBareDecode (folder, files, error)); }))
        return false;

    char perIr[48];
    std::snprintf (perIr, sizeof perIr, "(%.3f ms per IR)", median (ours) / files);
    std::printf ("  A library of %d user IRs for cab 1 (0.5 s mono 48 kHz 24-bit WAV files of decaying noise in one folder),\n"
                 "  %d rounds, each alternating with the baseline:\n"
                 "    plug-in:  %-40s requestUserLibrary (1, the first file) on fresh slots, until the job\n"
                 "              %-40s has gone and applyFinishedLoads has installed the library\n"
                 "              %-40s (progress back at -1, IR 1 selected)\n"
                 "    baseline: %-40s the folder listed and every file decoded into its own buffer by a\n"
                 "              %-40s plain juce::AudioFormatManager reader on the calling thread (no\n"
                 "              %-40s checks, mono mix, natural sort or job)\n"
                 "    ratio plug-in / baseline: %.2f\n",
                 files, options.libraryRounds, rangeText (ours).c_str(), perIr, "", rangeText (bare).c_str(), "", "",
                 median (ours) / median (bare));
    std::fflush (stdout);
    return true;
}

bool measureUserIrInstall (const juce::File& folder, const UserIrLoadingOptions& options, std::string& error)
{
    const auto irFile = folder.getChildFile ("decaying noise 3 s.wav");
    if (! folder.createDirectory() || ! writeWav (irFile, makeDecayingNoiseIr (longIrLength, 9001u)))
    {
        error = "could not write the 3 s user IR " + irFile.getFullPathName().toStdString();
        return false;
    }

    std::vector<double> read, selected, playing, longest, bare, decode, engines, switching, switchLongest, prepare;
    const auto ours = [&] {
        InstallRun r;
        if (! timeUserIrInstall (irFile, r, error))
            return false;
        switching.push_back (r.switchMs);
        switchLongest.push_back (r.switchLongestMs);
        prepare.push_back (r.prepareMs);
        read.push_back (r.readMs);
        selected.push_back (r.selectedMs);
        playing.push_back (r.playingMs);
        longest.push_back (r.longestMessageMs);
        return true;
    };
    const auto baseline = [&] {
        BareInstall b;
        if (! timeBareInstall (irFile, b, error))
            return false;
        bare.push_back (b.totalMs);
        decode.push_back (b.decodeMs);
        engines.push_back (b.enginesMs);
        return true;
    };
    if (! takeTurns (options.installRuns, ours, baseline))
        return false;

    char longestText[64], partsText[80];
    std::snprintf (longestText, sizeof longestText, "longest message-thread callback: median %.2f ms", median (longest));
    std::snprintf (partsText, sizeof partsText, "(decode %.2f + engines %.2f ms)", median (decode), median (engines));
    std::printf ("  A 3 s user IR for cab 1 (48 kHz 24-bit mono WAV of decaying noise, alone in its folder) of a processor\n"
                 "  prepared at 48000 Hz / 256, %d runs, each alternating with the baseline. The host is played on the calling\n"
                 "  thread: the message loop pumped (the processor's 16 ms poller and 50 ms timer run there) and one\n"
                 "  processBlock each time 256 samples of wall time have passed. From requestUserLibrary (1, the file) until\n"
                 "    plug-in:  %-40s the library job has read the file and gone (its own thread)\n"
                 "              %-40s both cab 1 convolvers have selected user IR 1: the poller's\n"
                 "              %-40s callback installs the library and builds both engines\n"
                 "              %-40s both cab 1 convolvers play it: the next processBlock installs\n"
                 "              %-40s the engines and starts the crossfade\n"
                 "              %s\n"
                 "    baseline: %-40s the file decoded by a plain juce::AudioFormatManager reader,\n"
                 "              %-40s then two bare juce::dsp::Convolution engines (one per channel,\n"
                 "              %-40s as the stereo cab needs; uniform partitions) loaded and prepared\n"
                 "              %-40s at 48000 Hz / 256 on a private message queue, on the calling thread\n"
                 "    ratio plug-in playing / baseline: %.2f\n",
                 options.installRuns, rangeText (read).c_str(), rangeText (selected).c_str(), "", rangeText (playing).c_str(), "",
                 longestText, rangeText (bare).c_str(), partsText, "", "", median (playing) / median (bare));
    std::printf ("  Then, with the 3 s IR loaded, in the same runs:\n"
                 "    cab switch factory cab -> the 3 s IR (both channels' commands to both engines playing): %s;\n"
                 "      longest message-thread callback: median %.2f ms\n"
                 "    prepareToPlay at 48000 Hz / 256 with the 3 s IR selected: %s\n",
                 rangeText (switching).c_str(), median (switchLongest), rangeText (prepare).c_str());
    std::fflush (stdout);
    return true;
}

// A hosted processor loads the folder of user IRs into cab 1, then switches
// through its IRs, then is prepared again: the longest message-thread
// callbacks, the switch times and the prepare times.
bool measureLibraryInProcessor (const juce::File& folder, const UserIrLoadingOptions& options, std::string& error)
{
    const int files = options.libraryFiles;
    const int switches = juce::jmin (files - 1, juce::jmax (2, 2 * options.installRuns));
    std::vector<double> loadLongest, switching, switchLongest, prepare;

    HostedProcessor host;
    if (! host.runUntil ([&] { return host.nothingPending() && host.cab1Plays (0, 2); }, timeoutSeconds))
    {
        error = "the prepared processor's cab 1 never settled on its factory cab";
        return false;
    }

    auto& libraries = host.processor.getUserCabLibraries();
    const double loadStart = wallSeconds();
    libraries.requestUserLibrary (1, { libraryFile (folder, 1).getFullPathName() });
    if (! host.runUntil ([&] { return host.nothingPending() && host.cab1Plays (1, 2); }, timeoutSeconds))
    {
        error = "cab 1 did not play IR 1 of the library (" + libraries.takePendingMessages().toStdString() + ")";
        return false;
    }
    const double loadMs = millisecondsSince (loadStart);
    loadLongest.push_back (host.longestMessageMs);

    for (int k = 0; k < switches; ++k)
    {
        const int next = 2 + k;
        const double start = wallSeconds();
        libraries.selectUserIr (1, next);
        // Every IR of the library has the same length: wait until each
        // channel has had a new engine waiting and has installed it.
        std::array<bool, 2> built {};
        const auto switched = [&] {
            for (int ch = 0; ch < 2; ++ch)
                built[(size_t) ch] = built[(size_t) ch] || host.processor.getChannelEngine (ch).convolver (1).hasPendingEngine();
            return built[0] && built[1] && host.cab1Plays (next, 2);
        };
        if (! host.runUntil (switched, timeoutSeconds))
        {
            error = "cab 1 did not switch to IR " + std::to_string (next) + " of the library";
            return false;
        }
        switching.push_back (millisecondsSince (start));
        switchLongest.push_back (host.longestMessageMs);
        if (! host.runUntil ([&] { return host.nothingPending(); }, timeoutSeconds))
        {
            error = "cab 1 did not settle after a switch";
            return false;
        }
    }

    // The dirty recheck of slot A with the library in cab 1: once against a
    // baseline taken now (clean), once after a switch to another IR (dirty).
    std::vector<double> recheckClean, recheckDirty;
    const auto timeRechecks = [&] (std::vector<double>& times, bool expectDirty) {
        for (int k = 0; k < 200; ++k)
        {
            const juce::ScopedLock state (host.processor.getStateLock());
            const double start = wallSeconds();
            host.processor.refreshSlotDirtyState (0);
            times.push_back (millisecondsSince (start));
        }
        return host.processor.isSlotDirty (0) == expectDirty;
    };
    host.processor.captureSlotBaseline (0);
    const bool cleanRight = timeRechecks (recheckClean, false);
    libraries.selectUserIr (1, 1);
    host.runUntil ([&] { return host.nothingPending() && host.cab1Plays (1, 2); }, timeoutSeconds);
    const bool dirtyRight = timeRechecks (recheckDirty, true);
    libraries.selectUserIr (1, 1 + switches);
    host.runUntil ([&] { return host.nothingPending() && host.cab1Plays (1 + switches, 2); }, timeoutSeconds);
    if (! cleanRight || ! dirtyRight)
    {
        error = "the dirty recheck with the library gave the wrong answer";
        return false;
    }

    for (int k = 0; k < juce::jmax (2, options.installRuns); ++k)
    {
        prepare.push_back (host.reprepare());
        if (! host.cab1Plays (1 + switches, 2))
        {
            error = "prepareToPlay with the library left cab 1 without its selected IR";
            return false;
        }
        host.runUntil ([&] { return host.nothingPending(); }, timeoutSeconds);
    }

    std::printf ("  The library of %d user IRs for cab 1 of a processor prepared at 48000 Hz / 256, hosted as above:\n"
                 "    load until both cab 1 convolvers play IR 1: %.2f ms; longest message-thread callback: %.2f ms\n"
                 "    %d switches to the next IR (selectUserIr to both engines playing): %s;\n"
                 "      longest message-thread callback per switch: median %.2f ms, max %.2f ms\n"
                 "    prepareToPlay at 48000 Hz / 256 with the library's IR selected: %s\n"
                 "    the dirty recheck of slot A (refreshSlotDirtyState, 200 calls): clean %s, dirty %s\n",
                 files, loadMs, loadLongest.front(), switches, rangeText (switching).c_str(), median (switchLongest),
                 *std::max_element (switchLongest.begin(), switchLongest.end()), rangeText (prepare).c_str(),
                 microsecondsText (recheckClean).c_str(), microsecondsText (recheckDirty).c_str());
    std::fflush (stdout);
    return true;
}
} // namespace

bool runUserIrLoading (const UserIrLoadingOptions& options, std::string& error)
{
    const auto root = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("tramlo-bench user IRs");
    root.deleteRecursively();

    std::printf ("\nUser IR loading (wall-clock times; files generated under the temporary HOME, so the file cache is warm):\n");
    std::fflush (stdout);
    const bool ok = measureLibraryLoad (root.getChildFile ("library"), options, error)
                    && measureLibraryInProcessor (root.getChildFile ("library"), options, error)
                    && measureUserIrInstall (root.getChildFile ("long"), options, error);
    root.deleteRecursively();
    return ok;
}
} // namespace bench
