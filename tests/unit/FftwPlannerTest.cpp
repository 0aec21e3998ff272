// FFTW's planner is one per process, shared with every other plug-in in the host that links the same
// library. Here several threads prepare the plug-in's transforms while another thread plans, runs and
// destroys its own transforms straight through FFTW's API, taking no lock of ours, as a foreign plug-in
// would. Every transform must come out right; the ThreadSanitizer run watches the threads too.

#if BRINDLEMORROW_HAS_FFTW

#include "dsp/Autocorrelation.h"
#include "dsp/RealFft.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <fftw3.h>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr int iterationsPerThread = 300;
constexpr double twoPi = 6.283185307179586;

/** Collects the first failure any thread meets; the threads go on so that they keep planning. */
struct Failures
{
    std::atomic<int> count{0};
    std::string first;

    void add(const std::string& what)
    {
        if (count.fetch_add(1) == 0)
            first = what;
    }
};

/** A cosine at one bin of an n-point frame. */
template <typename Sample> std::vector<Sample> cosineAtBin(int n, int bin)
{
    std::vector<Sample> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        x[static_cast<size_t>(i)] = static_cast<Sample>(std::cos(twoPi * bin * i / n));
    return x;
}

/** Whether interleaved bins 0 ... n/2 hold n/2 at the cosine's bin and nothing elsewhere. */
template <typename Sample> bool isSpectrumOfCosine(const Sample* bins, int n, int bin, double tolerance)
{
    for (int k = 0; k <= n / 2; ++k)
    {
        const double expected = k == bin ? n / 2.0 : 0.0;
        if (std::abs(bins[2 * k] - expected) > tolerance || std::abs(bins[2 * k + 1]) > tolerance)
            return false;
    }
    return true;
}

/** The plug-in's float transforms: a cosine forward to its one bin, and back. */
void checkRealFft(int order, int bin, Failures& failures)
{
    const int n = 1 << order;
    const RealFft fft(order);
    const auto x = cosineAtBin<float>(n, bin);
    std::vector<float> data(2 * static_cast<size_t>(n), 0.0f);
    std::copy(x.begin(), x.end(), data.begin());
    fft.performRealOnlyForwardTransform(data.data(), true);
    if (!isSpectrumOfCosine(data.data(), n, bin, 1e-3 * n))
        return failures.add("RealFft forward, " + std::to_string(n) + " points");
    fft.performRealOnlyInverseTransform(data.data());
    for (int i = 0; i < n; ++i)
        if (std::abs(data[static_cast<size_t>(i)] - x[static_cast<size_t>(i)]) > 1e-4f)
            return failures.add("RealFft inverse, " + std::to_string(n) + " points");
}

/** The plug-in's autocorrelation against its direct sums. */
void checkAutocorrelation(int frameLength, std::mt19937& random, Failures& failures)
{
    const int highestLag = frameLength / 2;
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> frame(static_cast<size_t>(frameLength));
    for (auto& v : frame)
        v = uniform(random);

    Autocorrelation correlation;
    correlation.prepare(frameLength, highestLag);
    std::vector<double> result(static_cast<size_t>(highestLag) + 1);
    correlation.compute(frame.data(), result.data());
    for (int lag = 0; lag <= highestLag; ++lag)
    {
        double direct = 0.0;
        for (int m = 0; m + lag < frameLength; ++m)
            direct +=
                static_cast<double>(frame[static_cast<size_t>(m)]) * frame[static_cast<size_t>(m + lag)];
        if (std::abs(result[static_cast<size_t>(lag)] - direct) > 1e-9 * frameLength)
            return failures.add("Autocorrelation, " + std::to_string(frameLength) + " samples");
    }
}

/** What a foreign plug-in does: its own plans straight through FFTW's API, run once and destroyed. */
template <typename Sample, typename Plan, typename Complex>
void checkForeignTransforms(int n, int bin, Failures& failures, Sample* (*allocReal)(size_t),
                            Complex* (*allocComplex)(size_t), void (*release)(void*),
                            Plan (*planForward)(int, Sample*, Complex*, unsigned),
                            Plan (*planInverse)(int, Complex*, Sample*, unsigned), void (*execute)(Plan),
                            void (*destroy)(Plan))
{
    Sample* real = allocReal(static_cast<size_t>(n));
    Complex* spectrum = allocComplex(static_cast<size_t>(n / 2 + 1));
    const Plan forward = planForward(n, real, spectrum, FFTW_ESTIMATE);
    const Plan inverse = planInverse(n, spectrum, real, FFTW_ESTIMATE);

    const auto x = cosineAtBin<Sample>(n, bin);
    std::copy(x.begin(), x.end(), real);
    execute(forward);
    if (!isSpectrumOfCosine(&spectrum[0][0], n, bin, 1e-3 * n))
        failures.add("foreign forward, " + std::to_string(n) + " points");
    execute(inverse);
    for (int i = 0; i < n; ++i)
        if (std::abs(real[i] / static_cast<float>(n) - x[static_cast<size_t>(i)]) > 1e-4)
        {
            failures.add("foreign inverse, " + std::to_string(n) + " points");
            break;
        }

    destroy(forward);
    destroy(inverse);
    release(real);
    release(spectrum);
}
} // namespace

TEST(FftwPlanner, PreparationStaysRightWhileAnotherLibraryUserPlansOnItsOwnThread)
{
    // The plug-in plans once before the other user of the library starts: FFTW's lock goes on with the
    // plug-in's first plan, and cannot cover a plan that is already under way on another thread then.
    Failures failures;
    checkRealFft(9, 5, failures);

    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back(
            [&, t]
            {
                std::mt19937 random(static_cast<unsigned>(t));
                while (!go.load())
                    std::this_thread::yield();
                for (int i = 0; i < iterationsPerThread; ++i)
                {
                    const int order = 6 + (i + t) % 6;
                    checkRealFft(order, 1 + i % 7, failures);
                    checkAutocorrelation(40 + (i * 37 + t * 11) % 600, random, failures);
                }
            });
    threads.emplace_back(
        [&]
        {
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < 2 * iterationsPerThread; ++i)
            {
                const int n = 1 << (6 + i % 7);
                if (i % 2 == 0)
                    checkForeignTransforms<float, fftwf_plan, fftwf_complex>(
                        n, 3, failures, fftwf_alloc_real, fftwf_alloc_complex, fftwf_free,
                        fftwf_plan_dft_r2c_1d, fftwf_plan_dft_c2r_1d, fftwf_execute, fftwf_destroy_plan);
                else
                    checkForeignTransforms<double, fftw_plan, fftw_complex>(
                        n, 3, failures, fftw_alloc_real, fftw_alloc_complex, fftw_free, fftw_plan_dft_r2c_1d,
                        fftw_plan_dft_c2r_1d, fftw_execute, fftw_destroy_plan);
            }
        });

    go.store(true);
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures.count.load(), 0) << "first: " << failures.first;
}

#endif
