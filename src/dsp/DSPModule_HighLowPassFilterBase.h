#pragma once

#include "dsp/DSPModule_BiQuadFilterBase.h"

/** The common base of the high- and low-pass biquads: adds the bandwidth term alpha, derived
    from q, to the cosine and sine of the base class. Costs nothing per sample beyond the
    base class.

    Construction sets the frequency to Nyquist (0.5) and q to 0.5. While this class is being
    built those calls run this class's update, so the coefficients themselves keep the base
    values until a derived class's update first runs on the finished object.
*/
class DSPModule_HighLowPassFilterBase : public DSPModule_BiQuadFilterBase
{
public:
    DSPModule_HighLowPassFilterBase();

    /** Runs the base update, then alpha = sinW0 / (2 q). */
    void updateCoefficients() override;
};
