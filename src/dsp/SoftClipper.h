#pragma once

#include <cmath>

/** A memoryless waveshaper that limits a signal smoothly.

    Samples up to the threshold t pass unchanged; larger ones bend along a curve that joins the
    straight line at t and flattens out at magnitude 1, where it reaches (t + 1) / 2 and stays
    for every larger input. NaN gives 0. A few comparisons and at most two divisions per
    sample, in double precision, with no state: one clipper can serve both channels.
*/
class SoftClipper
{
public:
    /** Sets the threshold; a negative one is stored as 0. */
    void setThreshold (float t) noexcept { threshold = t < 0.0f ? 0.0f : t; }

    float getThreshold() const noexcept { return threshold; }

    /** Returns the shaped sample. */
    float processSample (float x) const noexcept
    {
        const double t = threshold;
        const double a = std::abs (static_cast<double> (x));

        if (a <= t)
            return x;

        const double sign = x < 0.0f ? -1.0 : 1.0;

        // Strictly above 1: at exactly 1 the curve below gives the same value.
        if (a > 1.0)
            return static_cast<float> (sign * (t + 1.0) * 0.5);

        if (a > t)
        {
            const double excess = a - t;
            const double u = excess / (1.0 - t);
            return static_cast<float> (sign * (t + excess / (u * u + 1.0)));
        }

        // Every comparison above is false for NaN; let it stop here rather than spread.
        return 0.0f;
    }

private:
    // The level the plug-in runs at; a clipper used before setThreshold behaves the same.
    float threshold = 0.4f;
};
