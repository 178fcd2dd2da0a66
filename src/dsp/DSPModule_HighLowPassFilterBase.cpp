#include "dsp/DSPModule_HighLowPassFilterBase.h"

DSPModule_HighLowPassFilterBase::DSPModule_HighLowPassFilterBase()
{
    // The frequency update computes alpha from q, so q holds its value before that first update.
    q = 0.5;
    setNormalisedFrequencyUnchecked (0.5f);
    setQ (0.5f);
}

void DSPModule_HighLowPassFilterBase::updateCoefficients()
{
    DSPModule_BiQuadFilterBase::updateCoefficients();
    alpha = sinW0 / (2.0 * q);
}
