#include "dsp/DelayLine.h"

#include <algorithm>

DelayLine::DelayLine()
{
    setWetLevel (0.2f);
    delaySamples = 50.0f;
}

void DelayLine::setWetLevel (float x) noexcept
{
    setGains (x, static_cast<float> (1.0 - static_cast<double> (x)));
}

void DelayLine::setDelaySamples (float d) noexcept
{
    const float longest = static_cast<float> (bufferLength);

    if (d > longest)
        d = longest;
    else if (! (d >= 0.0f)) // also catches NaN
        d = 0.0f;

    delaySamples = d;
}

void DelayLine::setBufferLength (int n)
{
    // Release first, and be a consistent line without a buffer until the new one exists:
    // if the allocation throws, the line stays safe to use.
    buffer.reset();
    readSamples = &silence;
    writeSamples = &scratch;
    bufferLength = 0;
    writeIndex = 0;

    if (n >= 1)
    {
        buffer = std::make_unique<float[]> (static_cast<size_t> (n)); // value-initialised: silent
        readSamples = buffer.get();
        writeSamples = buffer.get();
        bufferLength = n;
    }

    if (delaySamples > static_cast<float> (bufferLength))
        delaySamples = static_cast<float> (bufferLength);

    toneFilter.setNormalisedFrequency (0.5f);
}

void DelayLine::returnToSilence (int recentSlots) noexcept
{
    toneFilter.clearHistory();

    if (bufferLength <= 0)
        return;

    float* const samples = buffer.get();
    if (recentSlots >= bufferLength)
    {
        std::fill_n (samples, bufferLength, 0.0f);
        return;
    }

    // The slots just before the write position, which may reach back past the start.
    const int first = writeIndex - std::max (recentSlots, 0);
    if (first < 0)
    {
        std::fill (samples + bufferLength + first, samples + bufferLength, 0.0f);
        std::fill (samples, samples + writeIndex, 0.0f);
    }
    else
    {
        std::fill (samples + first, samples + writeIndex, 0.0f);
    }
}
