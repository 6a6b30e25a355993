// The plain convolution sum, for the tests that hold the cab engines to it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace testing_support
{
// y[n] = sum over k of h[k] x[n - k], in double precision, at every
// stride-th sample (the others are left at zero and not compared).
inline std::vector<double> directConvolution (const std::vector<float>& x, const float* h, size_t taps, size_t stride)
{
    std::vector<double> y (x.size(), 0.0);
    for (size_t n = 0; n < x.size(); n += stride)
    {
        double sum = 0.0;
        const size_t count = std::min (taps, n + 1);
        for (size_t k = 0; k < count; ++k)
            sum += (double) h[k] * (double) x[n - k];
        y[n] = sum;
    }
    return y;
}

// The whole response to x: y[n] for every n up to x.size() + taps - 2.
inline std::vector<double> fullConvolution (const std::vector<float>& x, const float* h, size_t taps)
{
    std::vector<double> y (x.empty() || taps == 0 ? 0 : x.size() + taps - 1, 0.0);
    for (size_t i = 0; i < x.size() && taps > 0; ++i)
        for (size_t k = 0; k < taps; ++k)
            y[i + k] += (double) h[k] * (double) x[i];
    return y;
}

inline std::vector<double> directConvolution (const std::vector<float>& x, const std::vector<float>& h, size_t stride)
{
    return directConvolution (x, h.data(), h.size(), stride);
}
} // namespace testing_support
