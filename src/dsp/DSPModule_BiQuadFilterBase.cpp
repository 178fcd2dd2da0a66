#include "dsp/DSPModule_BiQuadFilterBase.h"

#include <cmath>

namespace
{
// 2 pi rounded to the nearest float and widened: a normalised 0.5 lands just above pi.
constexpr double twoPiAsFloat = 6.2831854820251465;
} // namespace

void DSPModule_BiQuadFilterBase::updateCoefficients()
{
    cosW0 = std::cos (w0);
    sinW0 = std::sin (w0);
}

void DSPModule_BiQuadFilterBase::setNormalisedFrequency (float f)
{
    // Only the top is limited: frequencies between Nyquist and the sample rate, and negative
    // ones, reach the formulas as they are.
    if (f > 1.0f)
        f = 1.0f;

    setNormalisedFrequencyUnchecked (f);
}

void DSPModule_BiQuadFilterBase::setNormalisedFrequencyUnchecked (float f)
{
    w0 = static_cast<double> (f) * twoPiAsFloat;
    updateCoefficients();
}

void DSPModule_BiQuadFilterBase::setQ (float newQ)
{
    q = newQ;
    updateCoefficients();
}

void DSPModule_BiQuadFilterBase::setGainDecibels (float dB)
{
    gainA = std::pow (10.0, static_cast<double> (dB) * 0.025);
}
