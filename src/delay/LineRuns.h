#pragma once

#include "dsp/DelayLine.h"

/** Where a delay line reads for its next sample, by the steps of DelayLine::processSample. */
struct LineReadPosition
{
    int lower = 0; // the whole part
    int upper = 0; // the slot after it, wrapped
    double frac = 0.0;
};

/** Splits a block into runs of frames in which no line's read or write slot wraps to the start
    of its buffer, for the block kernels that step every line's slots on by one per frame. */
class LineRuns
{
public:
    static constexpr int numChannels = 2;
    static constexpr int numTaps = 4;

    /** Where each line reads its upper neighbour and writes, from a run's first frame on. */
    struct Slots
    {
        const float* upper[numChannels][numTaps];
        float* write[numChannels][numTaps];
    };

    LineRuns (DelayLine (&lines)[numChannels][numTaps],
              const LineReadPosition (&positions)[numChannels][numTaps]) noexcept
    {
        for (int c = 0; c < numChannels; ++c)
        {
            for (int t = 0; t < numTaps; ++t)
            {
                buffers[c][t] = lines[c][t].getBuffer();
                lengths[c][t] = lines[c][t].getBufferLength();
                uppers[c][t] = positions[c][t].upper;
                writes[c][t] = lines[c][t].getWriteIndex();
            }
        }
    }

    /** The length of the next run, at most remaining frames, and where it reads and writes. */
    int next (int remaining, Slots& slots) const noexcept
    {
        int run = remaining;
        for (int c = 0; c < numChannels; ++c)
        {
            for (int t = 0; t < numTaps; ++t)
            {
                const int furthest = uppers[c][t] > writes[c][t] ? uppers[c][t] : writes[c][t];
                run = lengths[c][t] - furthest < run ? lengths[c][t] - furthest : run;
                slots.upper[c][t] = buffers[c][t] + uppers[c][t];
                slots.write[c][t] = buffers[c][t] + writes[c][t];
            }
        }
        return run;
    }

    /** Moves every slot on by the frames of a run that next gave. */
    void advance (int run) noexcept
    {
        for (int c = 0; c < numChannels; ++c)
        {
            for (int t = 0; t < numTaps; ++t)
            {
                uppers[c][t] = uppers[c][t] + run < lengths[c][t] ? uppers[c][t] + run : 0;
                writes[c][t] = writes[c][t] + run < lengths[c][t] ? writes[c][t] + run : 0;
            }
        }
    }

private:
    float* buffers[numChannels][numTaps];
    int lengths[numChannels][numTaps];
    int uppers[numChannels][numTaps];
    int writes[numChannels][numTaps];
};
