#pragma once

#include <limits>

/** A second-order recursive filter section (biquad) that filters one sample at a time in
    double precision, in direct form I.

    This class holds the coefficients and the history and runs the difference equation;
    derived classes compute the coefficients from the angular frequency w0 and the quality
    factor q. The coefficients are kept unnormalised, so every output sample costs one
    division by a0 besides five multiplications; the cosine and sine are computed only when
    the frequency or q changes. A filter owns no resources and is never deleted through a
    base pointer, so the destructor is not virtual.

    A filter whose own coefficient update has not run yet (a0 = 0) outputs silence.
*/
class DSPModule_BiQuadFilterBase
{
public:
    /** Starts with a0 = 0 and b0 = 1 (the others 0), a silent history and gain factor 1.
        Frequency and q are left to the derived classes. */
    DSPModule_BiQuadFilterBase() = default;

    //==============================================================================
    /** Filters one sample and returns the new output, which is also stored as y0. */
    virtual double processSample (float x) noexcept
    {
        x2 = x1;
        x1 = x0;
        x0 = x;
        y2 = y1;
        y1 = y0;

        // A fixed order: floating-point addition is not associative, and every build must give
        // the same bits.
        const double sum = b2 * x2 + b0 * x0 + b1 * x1 - a1 * y1 - a2 * y2;

        // Before the first coefficient update a0 is 0: dividing by infinity instead gives
        // silence without a branch on the output path and keeps infinities out of the history.
        const double divisor = a0 != 0.0 ? a0 : std::numeric_limits<double>::infinity();
        y0 = sum / divisor;
        return y0;
    }

    /** Recomputes the values derived from w0 and q: here the cosine and sine of w0. */
    virtual void updateCoefficients();

    /** Returns the history to a new filter's silence; the coefficients stay. */
    void clearHistory() noexcept
    {
        x0 = x1 = x2 = 0.0;
        y0 = y1 = y2 = 0.0;
    }

    /** Whether the last output is finite. An infinity or NaN that reaches the history, in an
        input or an output, makes that output one and, through the recursion, every later one
        (also where a coefficient is 0, since 0 times it is NaN); so once a sample has been
        filtered, the last output tells whether the whole history is finite.
    */
    bool hasFiniteOutput() const noexcept
    {
        // A finite value times 0 is 0; an infinity or NaN times 0 is NaN.
        return y0 * 0.0 == 0.0;
    }

    //==============================================================================
    /** Sets the frequency as a fraction of the sample rate (0.5 is Nyquist) and recomputes.

        Values above 1.0 are limited to 1.0; there is no lower bound. The history is kept,
        so a change takes effect from the next sample without a click from a reset.
    */
    void setNormalisedFrequency (float f);

    /** Sets the frequency as a fraction of the sample rate without any bound, and recomputes. */
    void setNormalisedFrequencyUnchecked (float f);

    /** Sets the quality factor (no bound) and recomputes. */
    void setQ (float newQ);

    /** Sets the linear gain factor A = 10^(dB / 40). Recomputes nothing. */
    void setGainDecibels (float dB);

    //==============================================================================
    double a0 = 0.0;                     ///< divisor applied to every output sample
    double a1 = 0.0;                     ///< coefficient of the previous output
    double a2 = 0.0;                     ///< coefficient of the output before that
    double b0 = 1.0;                     ///< coefficient of the current input
    double b1 = 0.0;                     ///< coefficient of the previous input
    double b2 = 0.0;                     ///< coefficient of the input before that
    double x0 = 0.0, x1 = 0.0, x2 = 0.0; ///< current input, previous input, the one before
    double y0 = 0.0, y1 = 0.0, y2 = 0.0; ///< current output, previous output, the one before
    double w0 = 0.0;                     ///< angular frequency in radians per sample
    double cosW0 = 0.0, sinW0 = 0.0;     ///< cosine and sine of w0
    double alpha = 0.0;                  ///< bandwidth term sinW0 / (2 q)
    double gainA = 1.0;                  ///< linear gain factor from a gain in decibels
    double q = 0.0;                      ///< quality factor
};
