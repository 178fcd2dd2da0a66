/*
 * Models a stereo four-tap delay with plain per-sample arithmetic. Parameters are held as raw
 * values, with conversions to and from the normalised 0 to 1 range. Delay::prepare() sizes eight
 * ring buffers, one per channel and tap, from the sample rate. Delay::process() then sets up every
 * line from the parameters once per block, runs each sample through the lines, pans and soft-clips
 * their sum, and mixes in the dry signal. Filter history, buffers and write positions carry over
 * from one block to the next.
 */
#include "ReferenceDelay.h"

#include <algorithm>
#include <cmath>

namespace reference
{
namespace
{
float minimumOf (int index)
{
    if (index < tempoIndex)
        return 1.0f; // delay, ms
    if (index >= panIndex && index < feedbackIndex)
        return -1.0f;
    return 0.0f;
}

float maximumOf (int index)
{
    return index < tempoIndex ? 2000.0f : 1.0f;
}

// In parameter index order; "Long", "Medium (sync)", "Short".
const float factoryValues[3][numParameters] = {
    {110.0f, 310.0f, 850.0f, 1100.0f, 0.125f, 0.15625f, 0.34375f, 0.0625f, 0.25f, 0.25f, 0.15f, 0.15f, -0.78f,
     0.75f,  -0.23f, 0.3f,   0.65f,   0.65f,  0.45f,    0.35f,    0.4f,    0.4f,  0.4f,  0.4f,  0.1f,  0.0f},
    {70.0f, 120.0f, 362.0f, 800.0f, 0.125f, 0.15625f, 0.34375f, 0.0625f, 0.25f, 0.25f, 0.15f, 0.15f, -0.78f,
     0.75f, -0.23f, 0.3f,   0.65f,  0.65f,  0.52f,    0.52f,    0.4f,    0.4f,  0.4f,  0.4f,  0.3f,  1.0f},
    {40.0f, 74.0f,  102.0f, 130.0f, 0.0625f, 0.09375f, 0.0625f, 0.03125f, 0.25f, 0.25f, 0.15f, 0.15f, -0.78f,
     0.75f, -0.23f, 0.3f,   0.65f,  0.65f,   0.65f,    0.65f,   0.4f,     0.4f,  0.4f,  0.4f,  0.4f,  0.0f},
};

constexpr double twoPiAsFloat = 6.2831854820251465; // 2 pi rounded to a float
} // namespace

// Linear and unclamped. A pan of 0.11 normalised becomes -1 + 2 * 0.11 = -0.78.
float rawFromNormalised (int index, float normalised)
{
    const double minimum = minimumOf (index), maximum = maximumOf (index);
    return (float) (minimum + (maximum - minimum) * (double) normalised);
}

float normalisedFromRaw (int index, float raw)
{
    const double minimum = minimumOf (index), maximum = maximumOf (index);
    return (float) (((double) raw - minimum) / (maximum - minimum));
}

Parameters factoryProgram (int program)
{
    Parameters values{};
    // The round trip through a normalised float can change a value's last bits, so the result may
    // differ slightly from the table. The program must be 0 to 2; nothing checks it.
    for (int i = 0; i < numParameters; ++i)
        values[(std::size_t) i] = rawFromNormalised (i, normalisedFromRaw (i, factoryValues[program][i]));
    return values;
}

int bufferLengthFor (float sampleRate)
{
    const double whole = std::trunc ((double) sampleRate);
    // Written as a negation so that NaN also gives 0.
    if (! (whole >= 1.0))
        return 0;
    // Ten seconds of samples: 44100 gives 441000. The cap comes before the conversion, so a huge
    // or infinite rate cannot overflow the int.
    return (int) std::min (whole, 768000.0) * 10;
}

float toneFrequency (float tone, float sampleRate)
{
    const float frequency = (float) (((double) tone * 10000.0 + 50.0) / (double) sampleRate);
    // std::clamp would let NaN through, so it is replaced by the lower limit first.
    return std::isnan (frequency) ? 6.0e-5f : std::clamp (frequency, 6.0e-5f, 0.46f);
}

//==============================================================================
void ToneFilter::setNormalisedFrequency (float frequency)
{
    // The frequency is a fraction of the sample rate. The result is a second-order low-pass with Q
    // 0.5 and unity gain at DC. Only coefficients change; the history stays, so retuning between
    // blocks does not restart the filter.
    const double w0 = (double) std::min (frequency, 1.0f) * twoPiAsFloat;
    const double cosine = std::cos (w0);
    const double alpha = std::sin (w0) / (2.0 * 0.5);
    b0 = (1.0 - cosine) * 0.5;
    b1 = 1.0 - cosine;
    b2 = b0;
    a0 = 1.0 + alpha;
    a1 = -2.0 * cosine;
    a2 = 1.0 - alpha;
}

double ToneFilter::step (float x)
{
    x2 = x1;
    x1 = x0;
    x0 = x;
    y2 = y1;
    y1 = y0;
    y0 = (b2 * x2 + b0 * x0 + b1 * x1 - a1 * y1 - a2 * y2) / a0;
    return y0;
}

bool ToneFilter::historyIsFinite() const
{
    for (const double value : {x0, x1, x2, y0, y1, y2})
        if (! std::isfinite (value))
            return false;
    return true;
}

void Line::setBufferLength (int length)
{
    buffer.assign ((std::size_t) std::max (length, 0), 0.0f);
    writeIndex = 0;
    tone.setNormalisedFrequency (0.5f);
    delay = std::min (delay, (float) buffer.size());
}

void Line::setDelay (float samples)
{
    const float length = (float) buffer.size();
    // NaN fails both comparisons and ends as 0.
    delay = samples > length ? length : samples >= 0.0f ? samples : 0.0f;
}

double Line::readPosition() const
{
    const int length = (int) buffer.size();
    double position = (double) writeIndex - (double) delay;
    // With 10 slots, write index 2 and delay 3.5, -1.5 wraps to 8.5. Delays of 0 and of the full
    // length both land on the write index, which still holds the oldest sample.
    if (position < 0.0)
        position += length;
    // Adding the length to a tiny negative position can round up to the length itself, which would
    // index past the end. An empty buffer also gives 0 here.
    return position >= length ? 0.0 : position;
}

int Line::readSlot() const
{
    return (int) readPosition();
}

// Reads before it writes, since the read slot can be the write slot. Without a buffer only the dry
// part sounds, but the filter still advances.
float Line::step (float x)
{
    const int length = (int) buffer.size();
    double delayed = 0.0;
    int lower = 0;

    if (length > 0)
    {
        const double position = readPosition();
        lower = (int) position;
        const int upper = lower + 1 < length ? lower + 1 : 0;
        const double frac = position - lower;
        const double s0 = buffer[(std::size_t) lower], s1 = buffer[(std::size_t) upper];
        delayed = s0 + frac * (s1 - s0);
    }

    const float output = (float) ((double) wet * delayed + (double) dry * (double) x);
    const double filtered = tone.step (x);

    if (length > 0)
    {
        // Only the input is filtered here. The feedback comes from the lower slot alone, without
        // the interpolation the output gets.
        buffer[(std::size_t) writeIndex] = (float) (filtered + (double) feedback * buffer[(std::size_t) lower]);
        writeIndex = writeIndex + 1 < length ? writeIndex + 1 : 0;
    }

    return output;
}

// Looks only at the filter history, the slot written last and the slot read next, so the cost does
// not grow with the buffer. One bad value clears the whole line, as feedback would keep it
// circulating.
void Line::silenceIfNotFinite()
{
    bool reached = ! tone.historyIsFinite();
    if (! buffer.empty())
    {
        const std::size_t last = (std::size_t) (writeIndex > 0 ? writeIndex : (int) buffer.size()) - 1;
        reached = reached || ! std::isfinite (buffer[last]) || ! std::isfinite (buffer[(std::size_t) readSlot()]);
    }
    if (! reached)
        return;

    std::fill (buffer.begin(), buffer.end(), 0.0f);
    tone.x0 = tone.x1 = tone.x2 = tone.y0 = tone.y1 = tone.y2 = 0.0;
    ++silencings;
}

float softClip (float x, float threshold)
{
    const double t = threshold;
    const double a = std::fabs ((double) x);
    const double sign = x < 0.0f ? -1.0 : 1.0;

    if (a <= t)
        return x;
    // With threshold 0.4 the ceiling is 0.7, which the curve below also reaches at 1, so there is
    // no jump. An input of 0.7 gives 0.4 + 0.3 / 1.25 = 0.64.
    if (a > 1.0)
        return (float) (sign * (t + 1.0) * 0.5);
    if (a > t)
    {
        const double excess = a - t;
        const double u = excess / (1.0 - t);
        return (float) (sign * (t + excess / (u * u + 1.0)));
    }
    // Only NaN gets here, having failed every comparison.
    return 0.0f;
}

//==============================================================================
void Delay::prepare (double rate)
{
    const bool changed = std::trunc ((double) sampleRate) != rate;
    sampleRate = (float) rate;

    // Repeating a whole-number rate keeps the sound in the buffers; a new rate clears them.
    for (auto& channel : lines)
        for (auto& line : channel)
            if (changed || line.buffer.empty())
                line.setBufferLength (bufferLengthFor (sampleRate));
}

float Delay::delayInSamples (const Parameters& parameters, int tap, const HostTempo& tempo) const
{
    if (parameters[syncIndex] == 0.0f)
        return (float) ((double) parameters[(std::size_t) (delayIndex + tap)] * (double) sampleRate * (double) 0.001f);

    double bpm = 120.0;
    if (tempo.hasTimeInfo && tempo.tempoValid && std::isfinite (tempo.bpm) && tempo.bpm > 0.0)
        bpm = tempo.bpm;

    // A tempo value of 1 lasts four beats. At 120 bpm that is 2 s, so 0.125 at 44100 Hz gives
    // 11025 samples.
    return (float) ((60.0 / (bpm * 0.25)) * (double) parameters[(std::size_t) (tempoIndex + tap)]
                    * (double) sampleRate);
}

void Delay::process (const float* inL, const float* inR, float* outL, float* outR, int numSamples, bool accumulate,
                     const Parameters& parameters, const HostTempo& tempo)
{
    for (int t = 0; t < 4; ++t)
    {
        for (int c = 0; c < 2; ++c)
        {
            Line& line = lines[c][t];
            line.tone.setNormalisedFrequency (toneFrequency (parameters[(std::size_t) (toneIndex + t)], sampleRate));
            line.wet = parameters[(std::size_t) (wetMixIndex + t)];
            // The dry signal is added once, after the clipper, so the lines must not add it too.
            line.dry = 0.0f;
            line.setDelay (delayInSamples (parameters, t, tempo));
            line.feedback = parameters[(std::size_t) (feedbackIndex + t)];
        }
    }

    const float dryMix = parameters[dryMixIndex];
    const float wetShare = (float) (1.0 - (double) dryMix);

    for (int n = 0; n < numSamples; ++n)
    {
        // Both inputs are read before either output is written, so the outputs may be the input
        // buffers.
        const float xL = inL[n];
        const float xR = inR[n];
        float accL = 0.0f;
        float accR = 0.0f;

        for (int t = 0; t < 4; ++t)
        {
            const double s = (double) lines[0][t].step (xL) + (double) lines[1][t].step (xR);
            const double pan = parameters[(std::size_t) (panIndex + t)];
            // Each tap sums both channels, then pans: -0.78 sends 0.89 left and 0.11 right.
            accL = (float) (accL + 0.5 * (1.0 - pan) * s);
            accR = (float) (accR + 0.5 * (1.0 + pan) * s);
        }

        const float left = (float) ((double) dryMix * xL + (double) wetShare * softClip (accL, 0.4f));
        const float right = (float) ((double) dryMix * xR + (double) wetShare * softClip (accR, 0.4f));

        if (accumulate)
        {
            outL[n] += left;
            outR[n] += right;
        }
        else
        {
            outL[n] = left;
            outR[n] = right;
        }
    }

    if (numSamples > 0)
        for (auto& channel : lines)
            for (auto& line : channel)
                line.silenceIfNotFinite();
}

} // namespace reference
