#pragma once

#include <memory>

/** Autocorrelation of a real frame in double precision through FFTW's real transforms:
    r(tau) = sum over m of x[m] * x[m + tau], for tau = 0 ... highestLag. The frame is zero-padded to a
    power of two of at least frameLength + highestLag samples, so no lag wraps around. */
class Autocorrelation
{
public:
    Autocorrelation();
    ~Autocorrelation();
    Autocorrelation(Autocorrelation&&) noexcept;
    Autocorrelation& operator=(Autocorrelation&&) noexcept;

    /** Plans the transforms for frames of frameLength samples and lags up to highestLag; in a build
        without FFTW it leaves the object unprepared. */
    void prepare(int frameLength, int highestLag);

    /** Whether prepare has planned the transforms. */
    bool isPrepared() const noexcept { return plans != nullptr; }

    /** Writes r(0) ... r(highestLag) of a frame of the prepared length into result. */
    void compute(const float* frame, double* result) noexcept;

private:
    struct Plans;
    std::unique_ptr<Plans> plans;
};
