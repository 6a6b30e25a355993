#include "CabConvolver.h"

#include "content/FactoryCabs.h"
#include "content/IrPreparation.h"

#include <algorithm>
#include <cmath>

namespace
{
int clampFactoryIndex (int index)
{
    const int count = juce::jmax (1, (int) factoryCabs().size());
    return juce::jlimit (1, count, index);
}
} // namespace

template <typename T>
bool CabConvolver::RetireRing<T>::push (T* item) noexcept
{
    const int w = writeIndex.load (std::memory_order_relaxed);
    const int next = (w + 1) % ringSize;
    if (next == readIndex.load (std::memory_order_acquire))
    {
        overflows.fetch_add (1);
        return false;
    }
    items[(size_t) w] = item;
    writeIndex.store (next, std::memory_order_release);
    return true;
}

template <typename T>
T* CabConvolver::RetireRing<T>::pop() noexcept
{
    const int r = readIndex.load (std::memory_order_relaxed);
    if (r == writeIndex.load (std::memory_order_acquire))
        return nullptr;
    T* item = items[(size_t) r];
    items[(size_t) r] = nullptr;
    readIndex.store ((r + 1) % ringSize, std::memory_order_release);
    return item;
}

CabConvolver::CabConvolver()
{
    for (std::uint64_t k = 0; k < (std::uint64_t) ringSize; ++k)
        ring[(size_t) k].sequence.store (k, std::memory_order_relaxed);
}

CabConvolver::~CabConvolver()
{
    ready.store (false);
    releaseEverything();
}

void CabConvolver::releaseEverything()
{
    dropPendingEngine();
    freeRetired();
    slots[0].reset();
    slots[1].reset();
}

int CabConvolver::engineBlockSizeFor (int hostBlockSize) noexcept
{
    // Before any call is seen: a head no larger than 64, so a host that calls
    // small blocks of a large prepared size never pays for large FFTs.
    constexpr int smallest = 16, largest = 64;
    return juce::jlimit (smallest, largest, juce::nextPowerOfTwo (juce::jmax (1, hostBlockSize)));
}

int CabConvolver::engineBlockSizeForCalls (int smallestCall) noexcept
{
    // The largest head that every call fills at least once; above 1024 the
    // larger FFTs no longer pay.
    constexpr int smallest = 16, largest = 1024;
    int head = smallest;
    while (head * 2 <= juce::jmin (smallestCall, largest))
        head *= 2;
    return head;
}

int CabConvolver::headSizeFor (int irLength, int engineBlockSize) noexcept
{
    const auto levels = PartitionedConvolution::planLevels (irLength, engineBlockSize);
    return levels.size() > 1 ? levels[1].offset : 0;
}

void CabConvolver::prepare (const juce::dsp::ProcessSpec& newSpec)
{
    spec = newSpec;
    ready.store (false);

    if (spec.sampleRate > 0.0 && spec.maximumBlockSize > 0 && spec.numChannels == 1)
    {
        const int head = engineBlockSizeFor ((int) spec.maximumBlockSize);
        builtHead.store (head);
        wantedHead.store (head);
        repartitions.store (0);
        forgetJudgedCalls();
        dropPendingEngine();
        freeRetired();
        for (auto& slot : slots)
            slot = std::make_unique<PartitionedConvolution>();
        slotsFilled.store (true);

        wetScratch.setSize (1, (int) spec.maximumBlockSize);
        wetScratch.clear();

        crossfadeLength = juce::jmax (1, (int) std::lround (0.005 * spec.sampleRate));
        crossfadeTable.assign ((size_t) juce::jmax (crossfadeLength + 8, 2048), 0.0f);
        for (int i = 0; i < crossfadeLength; ++i)
            crossfadeTable[(size_t) i] = (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * i / crossfadeLength));

        reset();
        ready.store (true);
        return;
    }

    releaseEverything();
    slotsFilled.store (false);
    active.store (false);
    crossfadeRunning = false;
    crossfadeTotal = crossfadePosition = 0;
    fadeInRequested = false;
    fadeInRemaining = 0;
    listening = false;
    wetScratch.setSize (0, 0);
}

void CabConvolver::reset()
{
    dropPendingEngine();
    freeRetired();
    samplesHeard = 0;
    relistenRequested.store (false);
    renderingOffline = false;
    calledInRealTime = false;
    for (auto& slot : slots)
        if (slot != nullptr)
            slot->reset();
    active.store (false);
    slot0Current = true;
    factoryIndex.store (1);
    discardCommands();
    commandDirty.store (false);
    crossfadeRunning = false;
    crossfadeTotal = crossfadePosition = 0;
    fadeInRequested = false;
    fadeInRemaining = 0;
    listening = false;
    wetScratch.clear();
}

bool CabConvolver::isReady() const noexcept
{
    return ready.load() && spec.sampleRate > 0.0 && spec.maximumBlockSize > 0 && spec.numChannels == 1
           && slotsFilled.load() && builtHead.load() > 0
           && wetScratch.getNumChannels() == 1 && wetScratch.getNumSamples() >= (int) spec.maximumBlockSize
           && (int) crossfadeTable.size() >= crossfadeLength + 1;
}

int CabConvolver::getCurrentIrSize() const noexcept
{
    const auto& current = slots[slot0Current ? 0 : 1];
    return current != nullptr ? current->getIrLength() : 0;
}

int CabConvolver::getHistoryLength() const noexcept
{
    const auto& current = slots[slot0Current ? 0 : 1];
    return current != nullptr ? current->getHistoryLength() : 0;
}

//==============================================================================
void CabConvolver::selectFactoryIr (int index)
{
    index = clampFactoryIndex (index);
    if (factoryIndex.load() == index)
        return;
    factoryIndex.store (index);
    if (userIrIndex.load() > 0)
        return;
    pushCommand ({ false, index, 0 });
}

void CabConvolver::revertToFactory()
{
    userIrIndex.store (0);
    pushCommand ({ false, factoryIndex.load(), 0 });
}

void CabConvolver::selectUserIr (int index)
{
    if (index < 1)
    {
        revertToFactory();
        return;
    }
    userIrIndex.store (index);
    pushCommand ({ true, factoryIndex.load(), index });
}

bool CabConvolver::pushCommand (const Command& command) noexcept
{
    auto position = writePosition.load (std::memory_order_relaxed);
    for (;;)
    {
        auto& cell = ring[(size_t) (position % ringSize)];
        const auto sequence = cell.sequence.load (std::memory_order_acquire);
        if (sequence == position)
        {
            if (writePosition.compare_exchange_weak (position, position + 1, std::memory_order_relaxed))
            {
                cell.command = command;
                cell.sequence.store (position + 1, std::memory_order_release);
                return true;
            }
        }
        else if (sequence > position)
        {
            position = writePosition.load (std::memory_order_relaxed);
        }
        else
        {
            overflowCount.fetch_add (1);
            commandDirty.store (true);
            return false;
        }
    }
}

bool CabConvolver::popCommand (Command& out) noexcept
{
    const auto position = readPosition.load (std::memory_order_relaxed);
    auto& cell = ring[(size_t) (position % ringSize)];
    if (cell.sequence.load (std::memory_order_acquire) != position + 1)
        return false;
    out = cell.command;
    cell.sequence.store (position + ringSize, std::memory_order_release);
    readPosition.store (position + 1, std::memory_order_release);
    return true;
}

void CabConvolver::discardCommands() noexcept
{
    Command ignored;
    while (popCommand (ignored)) {}
}

bool CabConvolver::hasPendingWork() const noexcept
{
    const auto position = readPosition.load (std::memory_order_acquire);
    const auto& next = ring[(size_t) (position % ringSize)];
    return next.sequence.load (std::memory_order_acquire) == position + 1
           || commandDirty.load() || relistenRequested.load() || pendingEngine.load() != nullptr
           || ! engineRetireRing.isEmpty() || ! recordRetireRing.isEmpty()
           || (active.load() && wantedHead.load (std::memory_order_relaxed) != builtHead.load (std::memory_order_relaxed));
}

CabConvolver::Command CabConvolver::currentCommand() const noexcept
{
    const int user = userIrIndex.load();
    if (user > 0 && userBank != nullptr)
        return { true, factoryIndex.load(), user };
    return { false, factoryIndex.load(), 0 };
}

//==============================================================================
void CabConvolver::freeRetired()
{
    while (auto* engine = engineRetireRing.pop())
        delete engine;
    while (auto* record = recordRetireRing.pop())
        delete record;
}

void CabConvolver::dropPendingEngine()
{
    delete pendingEngine.exchange (nullptr);
}

void CabConvolver::serviceCommands()
{
    freeRetired();
    if (! isReady() || pendingEngine.load() != nullptr)
        return;

    Command last;
    bool popped = false;
    for (Command c; popCommand (c);)
    {
        last = c;
        popped = true;
    }

    const int head = wantedHead.load();
    bool samePlayback = false;
    const bool hearAgain = relistenRequested.exchange (false);
    if (! popped)
    {
        const bool wasDirty = commandDirty.exchange (false);
        if (active.load() && ! wasDirty)
        {
            if (head == builtHead.load() && ! hearAgain)
                return;
            samePlayback = true;  // the host's calls changed: the same IR, partitioned for them
        }
        last = currentCommand();
    }

    auto built = buildEngine (last, head);
    builtHead.store (head);
    if (built == nullptr || built->engine == nullptr)
        return;
    built->samePlayback = samePlayback;

    BuiltEngine* expected = nullptr;
    if (pendingEngine.compare_exchange_strong (expected, built.get()))
        built.release();
}

void CabConvolver::rebuildNow (int index)
{
    if (! isReady())
        return;

    const int b = index < 1 ? 1 : clampFactoryIndex (index);
    const int head = wantedHead.load();
    builtHead.store (head);
    std::unique_ptr<BuiltEngine> first, second;

    if (userIrIndex.load() > 0 && userBank != nullptr)
    {
        first = buildUserEngine (userIrIndex.load(), head);
        second = buildUserEngine (userIrIndex.load(), head);
        if (first == nullptr || second == nullptr)
        {
            first = buildFactoryEngine (b, head);
            second = buildFactoryEngine (b, head);
            commandDirty.store (true);
        }
    }
    else
    {
        first = buildFactoryEngine (b, head);
        second = buildFactoryEngine (b, head);
    }

    if (first == nullptr || second == nullptr)
        return;

    slots[0] = std::move (first->engine);
    slots[1] = std::move (second->engine);
    slotsFilled.store (true);
    slot0Current = true;
    samplesHeard = 0;
    relistenRequested.store (false);
    crossfadeRunning = false;
    crossfadeTotal = crossfadePosition = 0;
    listening = false;
    dropPendingEngine();
    discardCommands();
    factoryIndex.store (b);
    fadeInRequested = true;
    active.store (true);
}

std::unique_ptr<CabConvolver::BuiltEngine> CabConvolver::buildEngine (const Command& command, int head)
{
    return command.isUser ? buildUserEngine (command.userIndex, head) : buildFactoryEngine (command.factoryIndex, head);
}

std::unique_ptr<CabConvolver::BuiltEngine> CabConvolver::buildFactoryEngine (int index, int head)
{
    if (! isReady())
        return nullptr;
    juce::AudioBuffer<float> ir;
    double rate = 0.0;
    if (! prepareFactoryIr (clampFactoryIndex (index), ir, rate))
        return nullptr;

    auto built = std::make_unique<BuiltEngine>();
    if (! finishBuild (*built, std::move (ir), rate, head))
        return nullptr;
    return built;
}

std::unique_ptr<CabConvolver::BuiltEngine> CabConvolver::buildUserEngine (int index, int head)
{
    if (! isReady() || userBank == nullptr)
        return nullptr;

    juce::AudioBuffer<float> ir;
    double rate = 0.0;
    if (! prepareUserIr (*userBank, index, ir, rate))
        return nullptr;

    auto built = std::make_unique<BuiltEngine>();
    if (! finishBuild (*built, std::move (ir), rate, head))
        return nullptr;
    return built;
}

bool CabConvolver::finishBuild (BuiltEngine& built, juce::AudioBuffer<float>&& ir, double rate, int head)
{
    // At another rate the IR is resampled and scaled by the ratio of the
    // rates, so a cab sounds equally loud at every rate.
    if (rate != spec.sampleRate)
    {
        juce::AudioBuffer<float> resampled;
        resampleIr (ir, rate, spec.sampleRate, resampled);
        resampled.applyGain ((float) (rate / spec.sampleRate));
        ir = std::move (resampled);
    }
    // One sample is a valid response: a plain gain.
    if (ir.getNumChannels() < 1 || ir.getNumSamples() < 1)
        return false;

    built.engine = std::make_unique<PartitionedConvolution>();
    return built.engine->build (ir.getReadPointer (0), ir.getNumSamples(), head, tailPhase);
}

//==============================================================================
void CabConvolver::installPendingEngine() noexcept
{
    if (crossfadeRunning)
        return;
    BuiltEngine* record = pendingEngine.exchange (nullptr, std::memory_order_acq_rel);
    if (record == nullptr)
        return;

    if (record->engine != nullptr)
    {
        auto& current = slots[slot0Current ? 0 : 1];
        auto& standby = slots[slot0Current ? 1 : 0];
        // Rendering offline, an engine that holds nothing is simply replaced:
        // both are silent, and the new one plays the next sound from its
        // first sample.
        const bool atOnce = active.load() && renderingOffline && current != nullptr && current->holdsNothing();
        auto& target = active.load() && ! atOnce ? standby : current;

        if (target != nullptr && ! engineRetireRing.push (target.get()))
        {
            // A full retire ring keeps the engine alive rather than freeing here.
        }
        (void) target.release();
        target = std::move (record->engine);
        target->alignTo (samplesHeard);

        if (atOnce)
        {
            listening = false;
        }
        else if (! active.load())
        {
            active.store (true);
            crossfadeRunning = false;
            listening = false;
            fadeInRequested = true;
        }
        else if (record->samePlayback)
        {
            // The same IR for other calls: it hears the input as long as the
            // IR lasts, and then sounds exactly like the engine it replaces.
            // (A standby that was still listening is simply replaced.)
            listening = true;
            listenRemaining = target->getHistoryLength();
        }
        else
        {
            listening = false;
            crossfadeTotal = crossfadeLength;
            crossfadePosition = 0;
            crossfadeRunning = true;
        }
    }

    recordRetireRing.push (record);
}

void CabConvolver::setRenderingOffline (bool offline, int callSamples)
{
    if (! offline)
    {
        renderingOffline = false;
        calledInRealTime = true;
        return;
    }
    if (! renderingOffline.exchange (true) && calledInRealTime)
        startOverOffline (callSamples);
    calledInRealTime = false;
}

void CabConvolver::startOverOffline (int callSamples)
{
    // Calls in real time leave the engines as the message thread's timing
    // left them: which head plays, a change under way or just finished, where
    // the blocks fall. The first offline call takes them over so that what
    // the render gives depends on its calls alone, and changes nothing that
    // is heard: a host may turn offline a little earlier or later.
    streakWindows = streakDirection = streakHead = 0;
    if (! isReady() || ! active.load())
        return;

    auto& current = slots[slot0Current ? 0 : 1];
    auto& standby = slots[slot0Current ? 1 : 0];
    const bool silent = current != nullptr && current->holdsNothing()
                        && (! (listening || crossfadeRunning) || (standby != nullptr && standby->holdsNothing()));

    // A change of partitioning or of cab that real time began (built,
    // waiting or listening) starts again from this call, so that when it
    // takes over depends on the calls alone.
    if (silent && crossfadeRunning)
        endCrossfade();
    if (auto* waiting = pendingEngine.exchange (nullptr))
    {
        (waiting->samePlayback ? relistenRequested : commandDirty).store (true);
        delete waiting;
    }
    if (listening)
    {
        listening = false;
        relistenRequested.store (true);
    }

    // Engines that hold nothing start over for these calls as if they had
    // been prepared for them: what real time judged of its calls (windows,
    // streaks, the head they asked for) is forgotten, the selection is built
    // on this call with the head this call fills, placed from here, and takes
    // over at once. What follows depends on the offline calls alone, however
    // many real-time calls of whatever sizes came before. Engines that still
    // sound keep playing.
    if (silent)
    {
        forgetJudgedCalls();
        wantedHead.store (engineBlockSizeForCalls (callSamples));
        samplesHeard = 0;
        relistenRequested.store (true);
    }
}

void CabConvolver::forgetJudgedCalls() noexcept
{
    windowCalls = windowShortCalls = 0;
    streakWindows = streakDirection = streakHead = 0;
}

void CabConvolver::endCrossfade() noexcept
{
    slot0Current = ! slot0Current;
    crossfadeTotal = crossfadePosition = 0;
    wetScratch.clear();
    crossfadeRunning = false;
}

void CabConvolver::clearHistory() noexcept
{
    if (! active.load())
        return;
    active.store (false);
    crossfadeRunning = false;
    crossfadeTotal = crossfadePosition = 0;
    listening = false;
    fadeInRequested = false;
    fadeInRemaining = 0;
    commandDirty.store (true);
}

void CabConvolver::observeCall (int numSamples) noexcept
{
    // The window's shortest calls, kept in order.
    int i = juce::jmin (windowCalls, usualRank);
    if (i == usualRank && numSamples >= windowShortest[usualRank - 1])
        i = -1;
    else if (i == usualRank)
        --i;
    for (; i > 0 && windowShortest[(size_t) i - 1] > numSamples; --i)
        windowShortest[(size_t) i] = windowShortest[(size_t) i - 1];
    if (i >= 0)
        windowShortest[(size_t) i] = numSamples;

    if (numSamples < wantedHead.load (std::memory_order_relaxed))
        ++windowShortCalls;
    if (++windowCalls < callWindow)
        return;

    const int usualHead = engineBlockSizeForCalls (windowShortest[usualRank - 1]);
    const int shortCalls = windowShortCalls;
    windowCalls = windowShortCalls = 0;
    judgeWindow (usualHead, shortCalls);
}

void CabConvolver::judgeWindow (int usualHead, int shortCalls) noexcept
{
    const int head = wantedHead.load (std::memory_order_relaxed);

    // A change under way (a head not built yet, an engine not taken over yet,
    // one listening or crossfading) finishes before the calls are judged
    // again: no build is thrown away for a wish that has changed meanwhile.
    if (head != builtHead.load (std::memory_order_acquire) || pendingEngine.load (std::memory_order_acquire) != nullptr
        || listening || crossfadeRunning)
    {
        streakWindows = 0;
        return;
    }

    // Smaller when short calls are the rule; larger when the usual call
    // fills a larger head (its short calls are then rare).
    const int direction = 2 * shortCalls > callWindow ? -1 : usualHead > head ? 1 : 0;
    if (direction == 0)
    {
        streakWindows = 0;
        return;
    }

    // Growing waits for windows that agree on the head; shrinking takes the
    // smallest head its windows asked for.
    if (streakWindows == 0 || direction != streakDirection || (direction > 0 && usualHead != streakHead))
    {
        streakDirection = direction;
        streakHead = usualHead;
        streakWindows = 0;
    }
    streakHead = juce::jmin (streakHead, usualHead);
    if (++streakWindows < (direction > 0 ? growWindows : shrinkWindows))
        return;

    streakWindows = 0;
    wantedHead.store (streakHead, std::memory_order_release);
    repartitions.fetch_add (1, std::memory_order_relaxed);
}

void CabConvolver::process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept
{
    auto& block = context.getOutputBlock();
    const int numSamples = (int) block.getNumSamples();

    installPendingEngine();

    if (! active.load() || block.getNumChannels() != 1)
    {
        block.clear();
        samplesHeard += numSamples;
        return;
    }

    if (fadeInRequested)
    {
        fadeInRequested = false;
        fadeInGain = 0.0f;
        fadeInLength = fadeInRemaining = juce::jmax (1, (int) (spec.sampleRate * 0.05f));
    }

    if (numSamples > 0)
        observeCall (numSamples);

    float* samples = block.getChannelPointer (0);
    const int chunk = juce::jmax (1, wetScratch.getNumSamples());
    for (int start = 0; start < numSamples; start += chunk)
        processChunk (samples + start, juce::jmin (chunk, numSamples - start));
    samplesHeard += numSamples;
}

bool CabConvolver::holdsNothing() const noexcept
{
    // Not while two engines are crossfaded; a convolver that plays nothing
    // (a cab switched off, or before its first engine) holds nothing.
    if (crossfadeRunning)
        return false;
    if (! active.load())
        return true;
    const auto& current = slots[slot0Current ? 0 : 1];
    const auto& standby = slots[slot0Current ? 1 : 0];
    return current != nullptr && current->holdsNothing()
           && (! listening || (standby != nullptr && standby->holdsNothing()));
}

void CabConvolver::placeAfresh() noexcept
{
    if (! holdsNothing())
        return;
    if (active.load())
    {
        slots[slot0Current ? 0 : 1]->alignTo (0);
        if (listening)
        {
            auto& standby = slots[slot0Current ? 1 : 0];
            standby->alignTo (0);
            listenRemaining = standby->getHistoryLength();
        }
    }
    samplesHeard = 0;
}

void CabConvolver::playOn (PartitionedConvolution& engine, float* samples, int numSamples) noexcept
{
    const auto before = engine.getLargestBlockCount();
    engine.process (samples, numSamples);
    largestBlocks += engine.getLargestBlockCount() - before;
}

void CabConvolver::processChunk (float* out, int numSamples) noexcept
{
    juce::dsp::AudioBlock<float> block (&out, 1, (size_t) numSamples);

    auto& current = slots[slot0Current ? 0 : 1];
    auto& standby = slots[slot0Current ? 1 : 0];

    if (crossfadeRunning)
    {
        if (numSamples > wetScratch.getNumSamples())
        {
            block.clear();
            return;
        }
        if (current == nullptr || standby == nullptr)
        {
            block.clear();
            crossfadeRunning = false;
            crossfadeTotal = crossfadePosition = 0;
            return;
        }

        float* wet = wetScratch.getWritePointer (0);
        std::copy (out, out + numSamples, wet);

        playOn (*current, out, numSamples);
        playOn (*standby, wet, numSamples);

        for (int i = 0; i < numSamples; ++i)
        {
            const int p = crossfadePosition + i;
            const float w = p < crossfadeTotal ? crossfadeTable[(size_t) p] : 1.0f;
            const float mixed = w * wet[i] + (1.0f - w) * out[i];
            out[i] = std::isfinite (mixed) ? mixed : 0.0f;
        }

        crossfadePosition += numSamples;
        if (crossfadePosition >= crossfadeTotal)
            endCrossfade();
        return;
    }

    if (current == nullptr)
    {
        block.clear();
        return;
    }

    if (listening && standby != nullptr && numSamples <= wetScratch.getNumSamples())
    {
        float* heard = wetScratch.getWritePointer (0);
        std::copy (out, out + numSamples, heard);
        playOn (*standby, heard, numSamples);
        listenRemaining -= numSamples;
        if (listenRemaining <= 0)
        {
            listening = false;
            crossfadeTotal = crossfadeLength;
            crossfadePosition = 0;
            crossfadeRunning = true;  // from the next chunk on, between two engines that sound the same
        }
    }

    playOn (*current, out, numSamples);

    if (fadeInRemaining > 0)
    {
        const int count = juce::jmin (fadeInRemaining, numSamples);
        const float step = 1.0f / (float) fadeInLength;
        for (int i = 0; i < count; ++i)
        {
            out[i] *= juce::jlimit (0.0f, 1.0f, fadeInGain);
            fadeInGain = juce::jmin (1.0f, fadeInGain + step);
        }
        fadeInRemaining -= count;
    }
}
