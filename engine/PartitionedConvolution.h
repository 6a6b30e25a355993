// A zero-latency, non-uniformly partitioned convolution of one channel with
// one impulse response, on FFTW.
//
// The IR is cut into levels of growing partition size: a head of small
// partitions (the head block, what a typical host call delivers) and tail
// levels whose partitions grow by a fixed factor. A tail level of partition P
// covers the IR from offset P onwards, so the spectrum of an input block is
// needed only when the block is complete and its output starts at that very
// sample: zero latency without a thread. Of a tail level's products, all but
// the newest block's are known a whole period in advance; they are spread
// over the calls of that period, so a call that completes a large block pays
// only its two FFTs.
//
// Everything is built on the calling (message) thread; reset() and process()
// never allocate, lock or wait.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class PartitionedConvolution
{
public:
    struct Level
    {
        int partition = 0;  // samples per partition (a power of two)
        int offset = 0;     // where in the IR the level's first partition starts
        int count = 0;      // partitions
    };

    PartitionedConvolution();
    ~PartitionedConvolution();

    // How an IR of the given length is partitioned for a head block: the
    // layout that the cost model finds cheapest per sample.
    static std::vector<Level> planLevels (int irLength, int headBlock);

    // Builds the engine for an IR. headBlock is a power of two from 16 up;
    // tailPhase (0..3) moves every tail level's block boundaries by that many
    // quarters of its partition, so engines playing side by side do their
    // large FFTs in different calls. False (and an engine that plays silence)
    // for an empty IR or a bad head block.
    bool build (const float* ir, int irLength, int headBlock, int tailPhase = 0);

    // Forgets everything heard; keeps the IR. The engine's blocks then fall
    // as for an engine that started at sample 0.
    void reset() noexcept;

    // Places the engine's blocks as for an engine that started at sample 0
    // and has heard silence until position (which may be negative), where
    // this one goes on; only on an engine that holds nothing (see
    // holdsNothing()), which then plays bit for bit as a new engine placed
    // there would. An engine that still holds something keeps its blocks
    // where they are: false. Engines placed by one count of samples take
    // their FFT blocks at the same samples, so once each has heard
    // getHistoryLength() samples, what they hold and play depends only on the
    // input since then, bit for bit, whenever each one started.
    bool alignTo (std::int64_t position) noexcept;

    // How far back what the engine holds reaches: every input sample, block
    // spectrum and pending output it keeps comes from the last
    // getHistoryLength() samples it heard.
    int getHistoryLength() const noexcept { return historyLength; }

    // True when everything the engine keeps is zero: nothing heard since it
    // was built or reset, or nothing but exact zeros for its history length.
    bool holdsNothing() const noexcept { return quietSamples >= historyLength; }

    // Convolves numSamples (any count) in place.
    void process (float* samples, int numSamples) noexcept;

    // How many blocks of its largest tail level the engine has completed
    // since it was built (0 for an engine without a tail): the calls that
    // took its largest FFTs.
    std::int64_t getLargestBlockCount() const noexcept { return largestBlocks; }

    int getIrLength() const noexcept { return irLength; }
    bool isBuilt() const noexcept { return irLength > 0; }

    PartitionedConvolution (const PartitionedConvolution&) = delete;
    PartitionedConvolution& operator= (const PartitionedConvolution&) = delete;

private:
    struct FloatsDeleter { void operator() (float*) const noexcept; };
    using Floats = std::unique_ptr<float[], FloatsDeleter>;
    static Floats allocate (std::size_t count);

    struct LevelState;

    void processPiece (float* samples, int numSamples) noexcept;
    void completeTailLevel (LevelState& level) noexcept;
    void spreadProducts (LevelState& level, int target) noexcept;
    void readWindow (float* destination, std::int64_t end, int length) const noexcept;

    std::vector<std::unique_ptr<LevelState>> levels;
    int irLength = 0, headBlock = 0, phase = 0, historyLength = 0;

    Floats inputRing, outputRing;
    int inputMask = 0, outputMask = 0;
    std::int64_t now = 0;           // samples consumed since reset
    int headFilled = 0;             // samples of the current head block
    std::int64_t largestBlocks = 0;
    std::int64_t quietSamples = 0;  // exact zeros heard since the last sample that was not (at most the history)
};
