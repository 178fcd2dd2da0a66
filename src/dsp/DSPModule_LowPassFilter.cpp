/*
 * Derives the low-pass biquad coefficients from w0 and q.
 */
#include "dsp/DSPModule_LowPassFilter.h"

void DSPModule_LowPassFilter::updateCoefficients()
{
    // Must come first: it refreshes cosW0 and alpha, read below.
    DSPModule_HighLowPassFilterBase::updateCoefficients();

    b0 = (1.0 - cosW0) * 0.5;
    b1 = 1.0 - cosW0;
    b2 = b0;
    a0 = 1.0 + alpha;
    a1 = -2.0 * cosW0;
    a2 = 1.0 - alpha;
}
