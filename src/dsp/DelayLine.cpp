#include "dsp/DelayLine.h"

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
