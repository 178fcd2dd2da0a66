#pragma once

#include "dsp/DSPModule_LowPassFilter.h"

#include <memory>

/** One delay tap for one channel: a circular buffer of float samples read at a fractional
    delay with linear interpolation, a low-pass tone filter on the input before it is stored,
    a feedback path and a wet and a dry gain.

    Each sample costs one interpolated read, one filter step (one division) and one write, all
    in double precision, with no allocation; memory is allocated and cleared only by
    setBufferLength. Linear interpolation is cheap but dulls the highs a little when the delay
    is fractional. The feedback recirculates the stored sample at the whole part of the read
    position, so the loop delay is the delay rounded up to a whole number of samples.

    Without a buffer (before the first setBufferLength, or after one with a count below 1)
    processSample returns dryGain * x and stores nothing, though the tone filter still sees x.

    Not thread-safe: setBufferLength must not run while another thread is in processSample.
*/
class DelayLine
{
public:
    /** A line without a buffer: feedback 0.5, wet level 0.2, a delay of 50 samples. */
    DelayLine();

    DelayLine (const DelayLine&) = delete;
    DelayLine& operator= (const DelayLine&) = delete;

    //==============================================================================
    /** Sets the gain of the delayed signal and of the input in the output. No bounds. */
    void setGains (float wet, float dry) noexcept
    {
        wetGain = wet;
        dryGain = dry;
    }

    /** Sets the wet gain to x and the dry gain to 1 - x. No bounds. */
    void setWetLevel (float x) noexcept;

    /** Sets the delay in samples, which may be fractional.

        The delay is kept within [0, bufferLength]: larger values (and infinity) are stored as
        bufferLength, negative values and NaN as 0. A delay of 0 plays as the whole buffer.
    */
    void setDelaySamples (float d) noexcept;

    /** Replaces the buffer with a silent one of n samples and restarts writing at slot 0.

        The old buffer is released before the new one is allocated, so the two are never held
        at once; if the allocation throws, the line is left without a buffer. A count below 1
        leaves the line without a buffer. Also resets the tone filter's frequency to 0.5 and
        lowers a delay that no longer fits; the filter's history, the gains and the feedback
        are kept.
    */
    void setBufferLength (int n);

    //==============================================================================
    /** Returns wetGain * (the delayed, interpolated signal) + dryGain * x, then stores the
        filtered x plus feedback times the sample at the read position's whole part.
    */
    float processSample (float x) noexcept
    {
        const double position = readPosition();
        const int whole = static_cast<int> (position);
        const double frac = position - static_cast<double> (whole);
        const int i0 = slotOf (whole);
        const int i1 = i0 + 1 < bufferLength ? i0 + 1 : 0;

        // Both reads happen before the write: a delay of 0 reads the oldest sample.
        const double s0 = readSamples[i0];
        const double delayed = s0 + frac * (static_cast<double> (readSamples[i1]) - s0);

        const float output = static_cast<float> (static_cast<double> (wetGain) * delayed
                                                 + static_cast<double> (dryGain) * static_cast<double> (x));

        // Only new input is filtered; recirculated samples pass the filter once, on the way in.
        const double filtered = toneFilter.processSample (x);
        writeSamples[writeIndex] = static_cast<float> (filtered + static_cast<double> (feedback) * s0);

        writeIndex = writeIndex + 1 < bufferLength ? writeIndex + 1 : 0;
        return output;
    }

    //==============================================================================
    /** For a caller that runs processSample's steps itself, several lines at a time: it reads
        and writes the buffer directly, then moves the write position on by the samples it
        wrote. Without a buffer nothing moves.
    */
    void advanceWriteIndex (int numSamples) noexcept
    {
        if (bufferLength <= 0 || numSamples <= 0)
            return;

        // Usually less than the rest of the buffer: no division then.
        const long long next = static_cast<long long> (writeIndex) + numSamples;
        writeIndex = static_cast<int> (next < bufferLength ? next : next % bufferLength);
    }

    //==============================================================================
    /** Whether the tone filter's history, the sample written last or the sample the feedback
        reads next is infinite or NaN: a cheap test, meant for once per block, after at least
        one sample.

        Such a value keeps itself going: the filter's recursion carries it on, and a stored one
        comes back through the feedback (also at feedback 0, since 0 times it is NaN), so the
        line never plays clean again by itself. The test finds it in the filter at once (its
        last output stands for its history), and in the buffer where it is being written (as
        when the feedback overflows) or about to be recirculated; a value elsewhere in the
        buffer goes unseen until one of those gets to it.
    */
    bool hasNonFiniteState() const noexcept
    {
        // Without a buffer both slots are the silent sample.
        const int lastWritten = slotOf ((writeIndex > 0 ? writeIndex : bufferLength) - 1);
        const int feedbackRead = slotOf (static_cast<int> (readPosition()));

        // As in the filter's test: times 0, a finite sample gives 0 and any other NaN.
        const double probe = static_cast<double> (readSamples[lastWritten]) * 0.0
                             + static_cast<double> (readSamples[feedbackRead]) * 0.0;
        return ! (probe == 0.0 && toneFilter.hasFiniteOutput());
    }

    /** Returns the line to silence: every stored sample 0 and the tone filter's history
        cleared. The write position, the settings and the filter's coefficients stay.

        Only the recentSlots slots written last are cleared, for a caller that knows that the
        others are silent already (all of them when recentSlots is the buffer length or more).
        Costs at most one pass over the buffer.
    */
    void returnToSilence (int recentSlots) noexcept;

    //==============================================================================
    bool hasBuffer() const noexcept { return buffer != nullptr; }
    const float* getBuffer() const noexcept { return buffer.get(); }
    float* getBuffer() noexcept { return buffer.get(); }
    int getBufferLength() const noexcept { return bufferLength; }
    int getWriteIndex() const noexcept { return writeIndex; }
    float getDelaySamples() const noexcept { return delaySamples; }
    float getWetGain() const noexcept { return wetGain; }
    float getDryGain() const noexcept { return dryGain; }

    //==============================================================================
    /** Gain of the recirculated sample; set directly by the owner, no bound. */
    float feedback = 0.5f;

    /** Filters each input sample before it is stored; the owner sets its frequency directly. */
    DSPModule_LowPassFilter toneFilter;

private:
    /** writeIndex - delaySamples, wrapped once into the buffer. */
    double readPosition() const noexcept
    {
        const double position = static_cast<double> (writeIndex) - static_cast<double> (delaySamples);
        return position < 0.0 ? position + static_cast<double> (bufferLength) : position;
    }

    /** The slot of a read position's whole part. The wrap can round up to exactly bufferLength,
        which is the start of the buffer (the fraction is 0 then). The same test sends every
        read of a line without a buffer to slot 0 of its silent sample. */
    int slotOf (int whole) const noexcept
    {
        return static_cast<unsigned> (whole) < static_cast<unsigned> (bufferLength) ? whole : 0;
    }

    float wetGain = 0.0f;
    float dryGain = 0.0f;
    float delaySamples = 0.0f;
    int writeIndex = 0;
    std::unique_ptr<float[]> buffer;
    int bufferLength = 0;

    // Where processSample reads and writes: the buffer, or, without one, a silent sample and
    // a scratch sample, so that the per-sample path needs no test for a missing buffer.
    static constexpr float silence = 0.0f;
    float scratch = 0.0f;
    const float* readSamples = &silence;
    float* writeSamples = &scratch;
};
