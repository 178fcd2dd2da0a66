#pragma once

/** Where a delay line reads for its next sample, by the steps of DelayLine::processSample. */
struct LineReadPosition
{
    int lower = 0; // the whole part
    int upper = 0; // the slot after it, wrapped
    double frac = 0.0;
};
