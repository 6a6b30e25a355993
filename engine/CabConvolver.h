// Convolves one channel with one cabinet's impulse response. Selections come
// from any thread through a lock-free command ring; the message thread builds
// each new engine completely and hands it over through one atomic pointer; the
// audio thread installs it and crossfades from the old engine, and returns the
// engines it lets go of through retire rings, so it never allocates, frees,
// builds or waits.
#pragma once

#include "PartitionedConvolution.h"
#include "content/UserIRBank.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

class CabConvolver
{
public:
    static constexpr int ringSize = 256;

    struct BuiltEngine
    {
        std::unique_ptr<PartitionedConvolution> engine;
        bool samePlayback = false;  // the playing IR, partitioned for other calls: listens before it takes over
    };

    struct Command
    {
        bool isUser = false;
        int factoryIndex = 1;
        int userIndex = 0;
    };

    // Engines are built on the message thread, in serviceCommands() and
    // rebuildNow(): no engine owns a thread.
    CabConvolver();
    ~CabConvolver();

    // Message thread, under the owner's engine lock.
    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset();
    void serviceCommands();
    void rebuildNow (int factoryIndex);
    void setUserBank (const CabCore::UserIRBank::Record* bank) noexcept { userBank = bank; }

    // Where this convolver's engines do their periodic tail work, as a
    // quarter of the tail partition (0..3). Convolvers that play side by side
    // take different quarters, so their heavy blocks never coincide.
    void setTailPhase (int quarter) noexcept { tailPhase = quarter & 3; }

    // Any thread.
    void selectFactoryIr (int index);
    void selectUserIr (int index);
    void revertToFactory();
    bool pushCommand (const Command& command) noexcept;
    bool hasPendingWork() const noexcept;

    // Audio thread: a one-channel block, processed in place.
    void process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept;

    // Whether the host renders offline, and the size of the call about to be
    // processed: the audio thread in real time; the calling thread of an
    // offline render, under the owner's engine lock. The first offline call
    // after calls in real time takes over what real time left, so that what
    // the render gives depends on its calls alone: engines that hold nothing
    // forget what real time judged of its calls, are built anew with the head
    // this call fills and take over at once; with engines that still sound,
    // a change real time began starts again from this call. The next
    // serviceCommands() builds what it asks for. While rendering offline, an
    // engine handed over while the playing one holds nothing replaces it at
    // once, without a crossfade.
    void setRenderingOffline (bool offline, int callSamples);

    // Audio thread. Whether the engines hold nothing: none plays (a cab
    // switched off, or before the first engine), or the playing one (and one
    // listening beside it) has heard nothing but exact zeros for its history
    // length; never while two engines are crossfaded.
    bool holdsNothing() const noexcept;
    // Places the blocks of engines that hold nothing afresh, from the start of
    // the call about to be processed; engines taken over later are placed by
    // the samples heard from there. The owner calls it for all the
    // convolvers that play side by side at once (see CabChannelEngine), so
    // their tail phases go on staggering their heavy blocks.
    void placeAfresh() noexcept;
    // Counts the samples of a call the owner does not process (a cab switched
    // off), so the engines taken over later keep their blocks on the same
    // count as the convolvers that played on.
    void passOver (int numSamples) noexcept { samplesHeard += numSamples; }

    // How many blocks of their largest tail partition this convolver's
    // engines have completed since it was made: the calls that take the
    // largest FFTs. For measurements.
    std::int64_t getLargestBlockCount() const noexcept { return largestBlocks; }

    // Audio thread: forgets everything the engine has heard. The engine stops
    // playing and the message thread builds a fresh one from the current
    // selection, which fades in when it arrives.
    void clearHistory() noexcept;

    bool isReady() const noexcept;

    // How the engines are partitioned: each has a head of partitions of the
    // engine block size and, for longer IRs, tail levels of larger
    // partitions. The output is the same zero-latency convolution whatever
    // the partitioning; only the cost differs. Engines start with small head
    // blocks, so small calls of a large prepared size never pay for large
    // FFTs. The head then follows the host's usual call: it grows once the
    // usual call of two windows of calls in a row fills a larger one, and
    // shrinks once short calls have been the rule for four windows in a row.
    // A short call now and then is simply processed by the engine in place.
    // A new head is built on the message thread, and the new engine listens
    // for the length of its IR before it crossfades in, so the change is
    // inaudible; while one change is under way, the calls are not judged.
    static int engineBlockSizeFor (int hostBlockSize) noexcept;
    static int engineBlockSizeForCalls (int smallestCall) noexcept;
    static int headSizeFor (int irLengthAtEngineRate, int engineBlockSize) noexcept;
    int getEngineBlockSize() const noexcept { return builtHead.load (std::memory_order_acquire); }
    // How often the calls asked for another head since the last prepare.
    int getRepartitionCount() const noexcept { return repartitions.load (std::memory_order_relaxed); }
    bool isListening() const noexcept { return listening; }
    bool isActive() const noexcept { return active.load (std::memory_order_acquire); }
    int getFactoryIndex() const noexcept { return factoryIndex.load (std::memory_order_acquire); }
    int getUserIrIndex() const noexcept { return userIrIndex.load (std::memory_order_acquire); }
    int getOverflowCount() const noexcept { return overflowCount.load(); }
    int getCrossfadeLength() const noexcept { return crossfadeLength; }
    int getFadeInLength() const noexcept { return fadeInLength; }
    bool isCrossfading() const noexcept { return crossfadeRunning; }
    bool hasPendingEngine() const noexcept { return pendingEngine.load (std::memory_order_acquire) != nullptr; }
    int getCurrentIrSize() const noexcept;
    // How far back what the playing engine holds reaches, in samples (see
    // PartitionedConvolution::getHistoryLength()).
    int getHistoryLength() const noexcept;

private:
    template <typename T>
    struct RetireRing
    {
        std::array<T*, ringSize> items {};
        std::atomic<int> writeIndex { 0 }, readIndex { 0 };
        std::atomic<int> overflows { 0 };

        bool push (T* item) noexcept;   // audio thread
        T* pop() noexcept;              // message thread
        bool isEmpty() const noexcept { return writeIndex.load (std::memory_order_acquire) == readIndex.load (std::memory_order_acquire); }
    };

    struct Cell
    {
        std::atomic<std::uint64_t> sequence { 0 };
        Command command;
    };

    void processChunk (float* samples, int n) noexcept;
    void observeCall (int numSamples) noexcept;
    void playOn (PartitionedConvolution& engine, float* samples, int numSamples) noexcept;
    void judgeWindow (int usualHead, int shortCalls) noexcept;
    void forgetJudgedCalls() noexcept;
    void startOverOffline (int callSamples);
    void endCrossfade() noexcept;  // the standby becomes the playing engine
    std::unique_ptr<BuiltEngine> buildFactoryEngine (int index, int head);
    std::unique_ptr<BuiltEngine> buildUserEngine (int index, int head);
    std::unique_ptr<BuiltEngine> buildEngine (const Command& command, int head);
    bool finishBuild (BuiltEngine& built, juce::AudioBuffer<float>&& ir, double rate, int head);
    bool popCommand (Command& out) noexcept;
    void discardCommands() noexcept;
    Command currentCommand() const noexcept;
    void freeRetired();
    void dropPendingEngine();
    void installPendingEngine() noexcept;
    void releaseEverything();

    std::array<std::unique_ptr<PartitionedConvolution>, 2> slots;
    bool slot0Current = true;
    const CabCore::UserIRBank::Record* userBank = nullptr;
    std::atomic<bool> active { false };
    std::atomic<int> factoryIndex { 1 };
    std::atomic<int> userIrIndex { 0 };
    std::atomic<BuiltEngine*> pendingEngine { nullptr };
    std::atomic<bool> ready { false };
    std::atomic<bool> slotsFilled { false };  // both slots hold an engine (the audio thread only ever replaces them)

    std::array<Cell, ringSize> ring;
    std::atomic<std::uint64_t> writePosition { 0 };
    std::atomic<std::uint64_t> readPosition { 0 };  // advanced by the consumer only; read by anyone
    std::atomic<bool> commandDirty { false };
    std::atomic<int> overflowCount { 0 };

    RetireRing<PartitionedConvolution> engineRetireRing;
    RetireRing<BuiltEngine> recordRetireRing;

    bool crossfadeRunning = false;
    bool fadeInRequested = false;
    int fadeInRemaining = 0, fadeInLength = 0;
    float fadeInGain = 1.0f;
    int crossfadeLength = 1;
    int crossfadeTotal = 0, crossfadePosition = 0;
    std::vector<float> crossfadeTable;
    juce::AudioBuffer<float> wetScratch;
    bool listening = false;          // the standby engine hears the input before the crossfade
    int listenRemaining = 0;
    // Samples of the calls since the engines were last built together, since
    // the first offline call after calls in real time, or since the owner
    // last placed them afresh (placeAfresh), counted whether a call was
    // processed or passed over: every engine taken over places its blocks by
    // it, so engines that have heard their history play alike whenever each
    // was built, and convolvers counted alike keep their tail phases apart.
    std::int64_t samplesHeard = 0;
    std::int64_t largestBlocks = 0;
    std::atomic<bool> relistenRequested { false };  // build the playing selection anew, to listen
    int tailPhase = 0;
    std::atomic<bool> renderingOffline { false };  // the last call came from an offline render
    std::atomic<bool> calledInRealTime { false };   // since prepare, or since the last offline call
    juce::dsp::ProcessSpec spec { 0.0, 0, 0 };  // the host's

    // The head block of the engines last built (message thread) and the one
    // the host's calls ask for (audio thread). Calls are judged in windows:
    // a window's usual call is the one that all but its three shortest calls
    // reach, and a call shorter than the wanted head is a short call.
    std::atomic<int> builtHead { 0 }, wantedHead { 0 };
    std::atomic<int> repartitions { 0 };
    static constexpr int callWindow = 32;
    static constexpr int usualRank = 4;
    static constexpr int growWindows = 2, shrinkWindows = 4;
    int windowCalls = 0, windowShortCalls = 0;
    std::array<int, usualRank> windowShortest {};  // the window's shortest calls so far, ascending
    int streakWindows = 0, streakDirection = 0, streakHead = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CabConvolver)
};
