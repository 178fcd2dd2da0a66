#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace reference
{
/** Orvanel Delay's sound, computed the plain way, one sample at a time, with none of the
    plug-in's own code: what the host tests hold the built plug-in to, bit for bit.

    Parameter values are raw (milliseconds, fractions of a whole note, levels, pan -1 to +1,
    sync 0 or not) in the plug-in's index order.
*/
constexpr int numParameters = 26;
using Parameters = std::array<float, numParameters>;

enum ParameterIndex
{
    delayIndex = 0, // + tap
    tempoIndex = 4,
    toneIndex = 8,
    panIndex = 12,
    feedbackIndex = 16,
    wetMixIndex = 20,
    dryMixIndex = 24,
    syncIndex = 25
};

/** The raw value a host's normalised value becomes, and the normalised value of a raw one. */
float rawFromNormalised (int index, float normalised);
float normalisedFromRaw (int index, float raw);

/** A factory program's values as the plug-in holds them: "Long" 0, "Medium (sync)" 1,
    "Short" 2, each value after its trip through the normalised form. */
Parameters factoryProgram (int program);

/** Ten seconds at the whole-number rate, none below 1 Hz, at most ten seconds at 768 kHz. */
int bufferLengthFor (float sampleRate);

/** A tone's normalised cut-off, (tone x 10000 + 50) / rate, held between 6e-5 and 0.46 (and at
    6e-5 when it is not a number), where the tone filter is stable. */
float toneFrequency (float tone, float sampleRate);

//==============================================================================
/** The low-pass biquad of the tone: coefficients from w0 and q = 0.5, direct form I. */
struct ToneFilter
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a0 = 0.0, a1 = 0.0, a2 = 0.0;
    double x0 = 0.0, x1 = 0.0, x2 = 0.0, y0 = 0.0, y1 = 0.0, y2 = 0.0;

    void setNormalisedFrequency (float frequency);
    double step (float x);
    bool historyIsFinite() const;
};

/** One channel of one tap. */
struct Line
{
    std::vector<float> buffer; // empty: no buffer
    int writeIndex = 0;
    float delay = 50.0f;
    float wet = 0.2f, dry = 0.8f;
    float feedback = 0.5f;
    ToneFilter tone;
    int silencings = 0; // returns to silence so far

    void setBufferLength (int length);
    void setDelay (float samples);
    float step (float x);

    /** Where the next step reads: the write position less the delay, within the buffer. */
    double readPosition() const;

    /** The slot of that position's whole part, which the next step also recirculates. */
    int readSlot() const;

    /** A line whose filter history, last written sample or next recirculated sample is
        infinite or NaN starts again from silence: buffer and history cleared, its place in
        the buffer kept. */
    void silenceIfNotFinite();
};

float softClip (float x, float threshold);

//==============================================================================
/** What the host says about its tempo for one time request: nothing (no time information),
    or a record whose tempo may be marked invalid. */
struct HostTempo
{
    bool hasTimeInfo = true;
    bool tempoValid = true;
    double bpm = 120.0;
};

class Delay
{
public:
    /** A new instance: eight lines without buffers, no rate yet. */
    Delay() = default;

    /** A resume (or the first block without one) at the host's rate. */
    void prepare (double rate);

    /** One block: each sample's inputs are read before its outputs are written, so the
        arrays may be the same. A block that processes samples ends by returning the lines
        that an infinity or NaN has reached to silence, so that the echoes come back.

        Such a value keeps itself going in a line, in the filter's recursion and through the
        feedback, so looking where it goes on is enough: a line counts as reached when the
        filter's history, the sample written last or the sample the feedback takes next is
        not finite. The rest of the buffer is not searched; so a value there (as in a line
        whose feedback is overflowing, between the samples that already have) waits until
        the writing or the feedback gets to it at the end of a block. */
    void process (const float* inL, const float* inR, float* outL, float* outR, int numSamples, bool accumulate,
                  const Parameters& parameters, const HostTempo& tempo = {});

    float getSampleRate() const { return sampleRate; }
    const Line& getLine (int channel, int tap) const { return lines[channel][tap]; }

private:
    float delayInSamples (const Parameters& parameters, int tap, const HostTempo& tempo) const;

    Line lines[2][4];
    float sampleRate = 0.0f;
};

} // namespace reference
