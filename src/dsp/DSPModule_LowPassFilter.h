#pragma once

#include "dsp/DSPModule_HighLowPassFilterBase.h"

/** A second-order low-pass (the Audio EQ Cookbook's): gain 1 at zero frequency, 0 at Nyquist,
    and with q = 0.5 no resonant peak. Each sample costs five multiplications and one division
    in double precision; changing the frequency costs a cosine and a sine.

    A new filter still holds the base coefficients (a0 = 0, so it outputs silence): set its
    frequency or q once before the first sample.
*/
class DSPModule_LowPassFilter final : public DSPModule_HighLowPassFilterBase
{
public:
    DSPModule_LowPassFilter() = default;

    /** Runs the intermediate update, then computes the low-pass coefficients. */
    void updateCoefficients() override;
};
