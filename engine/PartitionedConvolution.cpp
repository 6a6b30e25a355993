#include "PartitionedConvolution.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

namespace
{
// Plans are made once per FFT size for the whole process, on aligned arrays
// that are then let go: engines execute them on their own arrays (from
// fftwf_malloc, so with the same alignment) through the new-array calls,
// which, out of place, neither allocate nor touch the planner. Estimated
// plans keep every build fast and every run's arithmetic the same.
struct FftPlans
{
    fftwf_plan forward = nullptr;
    fftwf_plan inverse = nullptr;
};

FftPlans plansFor (int fftSize)
{
    // Kept for the life of the process (never destroyed, so engines that
    // outlive static destruction still find their plans).
    static std::mutex mutex;
    static auto& plans = *new std::map<int, FftPlans>();

    const std::lock_guard<std::mutex> lock (mutex);
    auto& entry = plans[fftSize];
    if (entry.forward == nullptr)
    {
        float* time = fftwf_alloc_real ((std::size_t) fftSize);
        fftwf_complex* spectrum = fftwf_alloc_complex ((std::size_t) fftSize / 2 + 1);
        entry.forward = fftwf_plan_dft_r2c_1d (fftSize, time, spectrum, FFTW_ESTIMATE);
        entry.inverse = fftwf_plan_dft_c2r_1d (fftSize, spectrum, time, FFTW_ESTIMATE);
        fftwf_free (time);
        fftwf_free (spectrum);
    }
    return entry;
}

constexpr int maxPartition = 16384;

// The cost model behind the plan, in nanoseconds per sample, from
// measurements of FFTW's estimated plans and of the kernels below on x86-64.
// A level whose spectra (the IR's and the input's) outgrow the caches pays
// for the memory its products stream through.
double fftPairCost (int fftSize) { return 0.27 * fftSize * std::log2 ((double) fftSize); }
constexpr double blockOverheadPerSample = 1.5;  // window copy, layout changes, output

double productCostPerBin (int partition, int count)
{
    const double spectraBytes = 16.0 * count * (partition + 1);
    return spectraBytes <= 512.0 * 1024.0 ? 0.35 : 0.55;
}

double levelCostPerSample (int partition, int count)
{
    return (fftPairCost (2 * partition) + blockOverheadPerSample * 2 * partition
            + count * productCostPerBin (partition, count) * (partition + 1)) / partition;
}

int roundUp (int value, int multiple) { return (value + multiple - 1) / multiple * multiple; }

// The kernels come in a generic and an AVX2/FMA build, picked when the
// program loads. Not in sanitizer builds: their runtimes are not ready when
// the loader runs the picker.
#if defined(__GNUC__) && ! defined(__clang__) && defined(__x86_64__) \
    && ! defined(__SANITIZE_THREAD__) && ! defined(__SANITIZE_ADDRESS__)
 #define TRAMLO_VECTOR_CLONES __attribute__ ((target_clones ("arch=haswell", "default")))
#else
 #define TRAMLO_VECTOR_CLONES
#endif

// acc += x * h, on split complex arrays.
TRAMLO_VECTOR_CLONES
void multiplyAccumulate (float* __restrict accRe, float* __restrict accIm,
                         const float* __restrict xRe, const float* __restrict xIm,
                         const float* __restrict hRe, const float* __restrict hIm, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        accRe[i] += xRe[i] * hRe[i] - xIm[i] * hIm[i];
        accIm[i] += xRe[i] * hIm[i] + xIm[i] * hRe[i];
    }
}

// y = a + x * h, on split complex arrays, written interleaved for the inverse FFT.
TRAMLO_VECTOR_CLONES
void multiplyAddInterleaved (float* __restrict y,
                             const float* __restrict aRe, const float* __restrict aIm,
                             const float* __restrict xRe, const float* __restrict xIm,
                             const float* __restrict hRe, const float* __restrict hIm, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        y[2 * i] = aRe[i] + xRe[i] * hRe[i] - xIm[i] * hIm[i];
        y[2 * i + 1] = aIm[i] + xRe[i] * hIm[i] + xIm[i] * hRe[i];
    }
}

void deinterleave (const float* __restrict interleaved, float* __restrict re, float* __restrict im, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        re[i] = interleaved[2 * i];
        im[i] = interleaved[2 * i + 1];
    }
}
} // namespace

//==============================================================================
struct PartitionedConvolution::LevelState
{
    int partition = 0, count = 0, bins = 0, stride = 0;
    FftPlans plans;
    Floats irRe, irIm;      // count partitions' spectra, stride apart, scaled for the inverse FFT
    Floats fdlRe, fdlIm;    // the last count input blocks' spectra (slot newest is the latest)
    Floats accRe, accIm;    // the products known before the next block completes
    Floats time, spectrum;  // FFT scratch: 2 * partition samples, partition + 1 interleaved bins
    int newest = 0;
    int filled = 0;         // samples of the current block (tail levels)
    int productsDone = 0;

    float* at (Floats& a, int slot) const noexcept { return a.get() + (std::size_t) slot * (std::size_t) stride; }
    int slotOfAge (int age) const noexcept { return (newest + age) % count; }
    int oldestSlot() const noexcept { return (newest + count - 1) % count; }
};

void PartitionedConvolution::FloatsDeleter::operator() (float* p) const noexcept
{
    fftwf_free (p);
}

PartitionedConvolution::Floats PartitionedConvolution::allocate (std::size_t count)
{
    Floats floats (fftwf_alloc_real (std::max<std::size_t> (1, count)));
    std::fill (floats.get(), floats.get() + std::max<std::size_t> (1, count), 0.0f);
    return floats;
}

PartitionedConvolution::PartitionedConvolution() = default;
PartitionedConvolution::~PartitionedConvolution() = default;

//==============================================================================
std::vector<PartitionedConvolution::Level> PartitionedConvolution::planLevels (int length, int head)
{
    std::vector<Level> best { { head, 0, std::max (1, (length + head - 1) / head) } };
    if (length <= 0 || head <= 0)
        return best;

    auto costOf = [] (const std::vector<Level>& candidate)
    {
        double cost = 0.0;
        for (const auto& level : candidate)
            cost += levelCostPerSample (level.partition, level.count);
        return cost;
    };
    double bestCost = costOf (best);

    // Greedy layouts: each level grows by the factor as soon as the next size
    // may start (at an offset of at least its own partition), up to a cap.
    for (int growth : { 2, 4, 8 })
    {
        for (int cap = head * growth; cap <= maxPartition; cap *= growth)
        {
            std::vector<Level> candidate;
            int offset = 0, partition = head;
            for (;;)
            {
                const int next = std::min (partition * growth, cap);
                const int nextOffset = next > partition ? roundUp (std::max (next, offset + partition), next) : length;
                if (next == partition || nextOffset >= length)
                {
                    candidate.push_back ({ partition, offset, (length - offset + partition - 1) / partition });
                    break;
                }
                candidate.push_back ({ partition, offset, (nextOffset - offset) / partition });
                offset = nextOffset;
                partition = next;
            }

            const double cost = costOf (candidate);
            if (cost < bestCost)
            {
                bestCost = cost;
                best = std::move (candidate);
            }
        }
    }
    return best;
}

bool PartitionedConvolution::build (const float* ir, int length, int head, int tailPhase)
{
    levels.clear();
    irLength = 0;
    headBlock = 0;
    historyLength = 0;
    quietSamples = 0;
    if (ir == nullptr || length < 1 || head < 16 || (head & (head - 1)) != 0 || head > maxPartition)
        return false;

    const auto plan = planLevels (length, head);
    phase = tailPhase & 3;
    for (size_t i = 1; i < plan.size(); ++i)
        if (plan[i].offset != plan[i].partition)  // a tail level's output starts with its block's end
            return false;
    int largest = head;

    for (const auto& level : plan)
    {
        auto state = std::make_unique<LevelState>();
        auto& s = *state;
        s.partition = level.partition;
        s.count = level.count;
        s.bins = level.partition + 1;
        s.stride = roundUp (s.bins, 16);
        s.plans = plansFor (2 * level.partition);
        if (s.plans.forward == nullptr || s.plans.inverse == nullptr)
        {
            levels.clear();
            return false;
        }
        const auto spectra = (std::size_t) s.count * (std::size_t) s.stride;
        s.irRe = allocate (spectra);
        s.irIm = allocate (spectra);
        s.fdlRe = allocate (spectra);
        s.fdlIm = allocate (spectra);
        s.accRe = allocate ((std::size_t) s.stride);
        s.accIm = allocate ((std::size_t) s.stride);
        s.time = allocate (2 * (std::size_t) level.partition);
        s.spectrum = allocate (2 * (std::size_t) s.bins);

        const float scale = 1.0f / (float) (2 * level.partition);
        for (int k = 0; k < s.count; ++k)
        {
            const int start = level.offset + k * level.partition;
            const int n = std::clamp (length - start, 0, level.partition);
            std::fill (s.time.get(), s.time.get() + 2 * level.partition, 0.0f);
            for (int i = 0; i < n; ++i)
                s.time[(std::size_t) i] = ir[start + i] * scale;
            fftwf_execute_dft_r2c (s.plans.forward, s.time.get(), reinterpret_cast<fftwf_complex*> (s.spectrum.get()));
            deinterleave (s.spectrum.get(), s.at (s.irRe, k), s.at (s.irIm, k), s.bins);
        }

        largest = std::max (largest, level.partition);
        levels.push_back (std::move (state));
    }

    int inputSize = 1;
    while (inputSize < 2 * largest)
        inputSize *= 2;
    inputRing = allocate ((std::size_t) inputSize);
    inputMask = inputSize - 1;
    outputRing = allocate ((std::size_t) inputSize);
    outputMask = inputSize - 1;

    // Everything kept comes from the last samples heard: the input ring, and
    // for each level the blocks behind its products (count + 1 partitions
    // back from its last completed block, which may lie a partition back)
    // plus the output its last block left in the output ring.
    historyLength = inputSize;
    for (const auto& level : levels)
        historyLength = std::max (historyLength, (level->count + 2) * level->partition);

    irLength = length;
    headBlock = head;
    reset();
    return true;
}

void PartitionedConvolution::reset() noexcept
{
    if (irLength == 0)
        return;

    std::fill (inputRing.get(), inputRing.get() + inputMask + 1, 0.0f);
    std::fill (outputRing.get(), outputRing.get() + outputMask + 1, 0.0f);

    for (auto& level : levels)
    {
        auto& s = *level;
        const auto spectra = (std::size_t) s.count * (std::size_t) s.stride;
        std::fill (s.fdlRe.get(), s.fdlRe.get() + spectra, 0.0f);
        std::fill (s.fdlIm.get(), s.fdlIm.get() + spectra, 0.0f);
        std::fill (s.accRe.get(), s.accRe.get() + s.stride, 0.0f);
        std::fill (s.accIm.get(), s.accIm.get() + s.stride, 0.0f);
        s.newest = 0;
    }
    quietSamples = historyLength;
    alignTo (0);
}

bool PartitionedConvolution::alignTo (std::int64_t position) noexcept
{
    if (irLength == 0)
        return true;
    if (! holdsNothing())
        return false;

    // Silence heard until position leaves every block empty: only where the
    // current blocks have got to changes. Tail blocks end on head-block
    // boundaries, a chosen quarter into the partition.
    const auto into = [position] (std::int64_t offset, int period)
    {
        const auto r = (offset + position) % period;
        return (int) (r < 0 ? r + period : r);
    };
    now = position;
    headFilled = into (0, headBlock);
    for (size_t i = 1; i < levels.size(); ++i)
    {
        auto& s = *levels[i];
        s.filled = into ((phase * s.partition / 4) / headBlock * headBlock, s.partition);
    }
    for (auto& level : levels)
        level->productsDone = level->count - 1;  // history is silence: nothing to add before the first block
    return true;
}

//==============================================================================
void PartitionedConvolution::process (float* samples, int numSamples) noexcept
{
    if (irLength == 0)
    {
        std::fill (samples, samples + std::max (0, numSamples), 0.0f);
        return;
    }

    int last = numSamples - 1;
    while (last >= 0 && samples[last] == 0.0f)
        --last;
    quietSamples = last >= 0 ? numSamples - 1 - last : std::min<std::int64_t> (quietSamples + numSamples, historyLength);

    while (numSamples > 0)
    {
        const int n = std::min (numSamples, headBlock - headFilled);
        processPiece (samples, n);
        samples += n;
        numSamples -= n;
    }
}

void PartitionedConvolution::readWindow (float* destination, std::int64_t end, int length) const noexcept
{
    const int start = (int) ((end - length) & inputMask);
    const int first = std::min (length, inputMask + 1 - start);
    std::memcpy (destination, inputRing.get() + start, sizeof (float) * (size_t) first);
    std::memcpy (destination + first, inputRing.get(), sizeof (float) * (size_t) (length - first));
}

void PartitionedConvolution::processPiece (float* samples, int n) noexcept
{
    // The input, into the ring.
    {
        const int start = (int) (now & inputMask);
        const int first = std::min (n, inputMask + 1 - start);
        std::memcpy (inputRing.get() + start, samples, sizeof (float) * (size_t) first);
        std::memcpy (inputRing.get(), samples + first, sizeof (float) * (size_t) (n - first));
    }
    const std::int64_t pieceStart = now;
    now += n;
    const int blockOffset = headFilled;
    headFilled += n;

    // Tail levels: spread their products; a completed block adds its output
    // from this piece's end onwards.
    for (size_t i = 1; i < levels.size(); ++i)
    {
        auto& s = *levels[i];
        s.filled += n;
        if (s.filled >= s.partition)
        {
            s.filled = 0;
            completeTailLevel (s);
        }
        else
        {
            const int total = s.count - 1;
            spreadProducts (s, (int) (((std::int64_t) total * s.filled + s.partition - 1) / s.partition));
        }
    }

    // The head: the current block so far (zero beyond it) and the block before.
    auto& h = *levels.front();
    const int b = h.partition;
    const int fresh = h.oldestSlot();
    readWindow (h.time.get(), now, b + headFilled);
    std::fill (h.time.get() + b + headFilled, h.time.get() + 2 * b, 0.0f);
    fftwf_execute_dft_r2c (h.plans.forward, h.time.get(), reinterpret_cast<fftwf_complex*> (h.spectrum.get()));
    float* xRe = h.at (h.fdlRe, fresh);
    float* xIm = h.at (h.fdlIm, fresh);
    deinterleave (h.spectrum.get(), xRe, xIm, h.bins);
    multiplyAddInterleaved (h.spectrum.get(), h.accRe.get(), h.accIm.get(), xRe, xIm,
                            h.at (h.irRe, 0), h.at (h.irIm, 0), h.bins);
    fftwf_execute_dft_c2r (h.plans.inverse, reinterpret_cast<fftwf_complex*> (h.spectrum.get()), h.time.get());

    const float* headOut = h.time.get() + b + blockOffset;
    float* ring = outputRing.get();
    for (int i = 0; i < n; ++i)
    {
        float& tail = ring[(pieceStart + i) & outputMask];
        samples[i] = headOut[i] + tail;
        tail = 0.0f;
    }

    if (headFilled == b)
    {
        headFilled = 0;
        h.newest = fresh;
        std::fill (h.accRe.get(), h.accRe.get() + h.stride, 0.0f);
        std::fill (h.accIm.get(), h.accIm.get() + h.stride, 0.0f);
        h.productsDone = 0;
        spreadProducts (h, h.count - 1);
    }
}

void PartitionedConvolution::spreadProducts (LevelState& s, int target) noexcept
{
    // Product m pairs partition m + 1 with the block m blocks before the newest.
    for (; s.productsDone < target; ++s.productsDone)
    {
        const int m = s.productsDone;
        const int slot = s.slotOfAge (m);
        multiplyAccumulate (s.accRe.get(), s.accIm.get(), s.at (s.fdlRe, slot), s.at (s.fdlIm, slot),
                            s.at (s.irRe, m + 1), s.at (s.irIm, m + 1), s.bins);
    }
}

void PartitionedConvolution::completeTailLevel (LevelState& s) noexcept
{
    spreadProducts (s, s.count - 1);

    const int p = s.partition;
    readWindow (s.time.get(), now, 2 * p);
    fftwf_execute_dft_r2c (s.plans.forward, s.time.get(), reinterpret_cast<fftwf_complex*> (s.spectrum.get()));
    s.newest = s.oldestSlot();
    float* xRe = s.at (s.fdlRe, s.newest);
    float* xIm = s.at (s.fdlIm, s.newest);
    deinterleave (s.spectrum.get(), xRe, xIm, s.bins);
    multiplyAddInterleaved (s.spectrum.get(), s.accRe.get(), s.accIm.get(), xRe, xIm,
                            s.at (s.irRe, 0), s.at (s.irIm, 0), s.bins);
    fftwf_execute_dft_c2r (s.plans.inverse, reinterpret_cast<fftwf_complex*> (s.spectrum.get()), s.time.get());

    // This level's part of the output from now on: its IR starts one partition in.
    const float* out = s.time.get() + p;
    float* ring = outputRing.get();
    for (int i = 0; i < p; ++i)
        ring[(now + i) & outputMask] += out[i];

    std::fill (s.accRe.get(), s.accRe.get() + s.stride, 0.0f);
    std::fill (s.accIm.get(), s.accIm.get() + s.stride, 0.0f);
    s.productsDone = 0;
    if (&s == levels.back().get())
        ++largestBlocks;
}
