// Convolves one channel with one cabinet's impulse response. Selections come
// from any thread through a lock-free command ring; the message thread builds
// each new engine completely and hands it over through one atomic pointer; the
// audio thread installs it and crossfades from the old engine, and returns the
// engines it lets go of through retire rings, so it never allocates, frees,
// builds or waits.
#pragma once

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
        std::unique_ptr<juce::dsp::Convolution> engine;
    };

    struct Command
    {
        bool isUser = false;
        int factoryIndex = 1;
        int userIndex = 0;
    };

    // Engines are built on the owner's message queue, so no engine owns a
    // thread; the queue must outlive the convolver.
    explicit CabConvolver (juce::dsp::ConvolutionMessageQueue& queue);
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

    // Audio thread: forgets everything the engine has heard. The engine stops
    // playing and the message thread builds a fresh one from the current
    // selection, which fades in when it arrives.
    void clearHistory() noexcept;

    bool isReady() const noexcept;

    // How the engines are partitioned: every engine runs on blocks of at most
    // engineBlockSize samples (host calls are sliced to it), with a head of
    // that partition size and, for longer IRs, a tail of larger partitions.
    // The output is the same zero-latency convolution whatever the host's
    // prepared block size, but small calls never pay for large FFTs and long
    // IRs never pay for small partitions.
    static int engineBlockSizeFor (int hostBlockSize) noexcept;
    static int headSizeFor (int irLengthAtEngineRate, int engineBlockSize) noexcept;
    int getEngineBlockSize() const noexcept { return (int) engineSpec.maximumBlockSize; }
    bool isActive() const noexcept { return active.load (std::memory_order_acquire); }
    int getFactoryIndex() const noexcept { return factoryIndex.load (std::memory_order_acquire); }
    int getUserIrIndex() const noexcept { return userIrIndex.load (std::memory_order_acquire); }
    int getOverflowCount() const noexcept { return overflowCount.load(); }
    int getCrossfadeLength() const noexcept { return crossfadeLength; }
    int getFadeInLength() const noexcept { return fadeInLength; }
    bool isCrossfading() const noexcept { return crossfadeRunning; }
    bool hasPendingEngine() const noexcept { return pendingEngine.load (std::memory_order_acquire) != nullptr; }
    int getCurrentIrSize() const noexcept;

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

    std::unique_ptr<juce::dsp::Convolution> makeEngine (int headSize = 0) const;
    void processChunk (float* samples, int n) noexcept;
    std::unique_ptr<BuiltEngine> buildFactoryEngine (int index);
    std::unique_ptr<BuiltEngine> buildUserEngine (int index);
    bool finishBuild (std::unique_ptr<BuiltEngine>& built, juce::AudioBuffer<float>&& ir, double rate);
    void warmUpEngine (juce::dsp::Convolution& engine, int headSize);
    bool popCommand (Command& out) noexcept;
    void discardCommands() noexcept;
    Command currentCommand() const noexcept;
    void freeRetired();
    void dropPendingEngine();
    void installPendingEngine() noexcept;
    void releaseEverything();

    juce::dsp::ConvolutionMessageQueue& messageQueue;
    std::array<std::unique_ptr<juce::dsp::Convolution>, 2> slots;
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

    RetireRing<juce::dsp::Convolution> engineRetireRing;
    RetireRing<BuiltEngine> recordRetireRing;

    bool crossfadeRunning = false;
    bool fadeInRequested = false;
    int fadeInRemaining = 0, fadeInLength = 0;
    float fadeInGain = 1.0f;
    int crossfadeLength = 1;
    int crossfadeTotal = 0, crossfadePosition = 0;
    std::vector<float> crossfadeTable;
    juce::AudioBuffer<float> wetScratch;
    juce::AudioBuffer<float> warmUpBuffer;
    int warmUpSize = 0;
    int tailPhase = 0;
    juce::dsp::ProcessSpec spec { 0.0, 0, 0 };        // the host's
    juce::dsp::ProcessSpec engineSpec { 0.0, 0, 0 };  // what the engines are prepared with

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CabConvolver)
};
