#pragma once

#include "dsp/DelayLine.h"
#include "dsp/SoftClipper.h"
#include "parameters/VesFilterBase.h"

#include <cstdint>

/** The four-tap stereo delay.

    Each tap has a delay line per channel; a tap delays by milliseconds, or with
    sync on by a fraction of a whole note at the host's tempo, low-pass filters
    what enters its lines, feeds back, and is panned and mixed. The taps' sum is
    soft-clipped and cross-faded with the dry input.
*/
class VesDelay : public VesFilterBase
{
public:
    static constexpr int numTaps = 4;
    static constexpr int numChannels = 2;
    static constexpr int numParameters = 26;

    /** Parameter indices: the order of values in programs and in the state chunk. */
    enum ParameterIndex
    {
        delayParameter = 0, // + tap
        tempoParameter = 4,
        toneParameter = 8,
        panParameter = 12,
        feedbackParameter = 16,
        wetMixParameter = 20,
        dryMixParameter = 24,
        syncParameter = 25
    };

    /** The tempo used when sync is on and the host gives no valid tempo. */
    static constexpr double fallbackBeatsPerMinute = 120.0;

    /** The delay lines hold ten seconds at the sample rate, up to this rate. */
    static constexpr double highestBufferedRate = 768000.0;

    /** The range the tone filters' normalised frequency is held in, where the low-pass is
        stable with a margin (see toneFrequency). */
    static constexpr float lowestToneFrequency = 6.0e-5f;
    static constexpr float highestToneFrequency = 0.46f;

    /** The normalised frequency a tone value gives its filters at a sample rate: the cut-off
        tone x 10000 + 50 Hz over the rate, held within [lowestToneFrequency,
        highestToneFrequency]; a NaN gives the lowest. */
    static float toneFrequency (float tone, float rate) noexcept;

    VesDelay();
    ~VesDelay() override;

    void getFilterConfig (FilterConfig& config) override;
    void prepareToPlay (double newRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& output, bool accumulateOutput,
                       juce::MidiBuffer& midiMessages) override;
    using AudioFilterBase::processBlock;
    juce::AudioProcessorEditor* createEditor() override;

    void handleMessage (const juce::Message&) override {}

private:
    void defineParameters();
    void createFactoryPrograms();
    void setUpDelayLines();
    float delayInSamples (int tap);
    void silenceNonFiniteLines() noexcept;

    // Audio members.
    DelayLine delayLines[numChannels][numTaps];
    SoftClipper clipper;
    float sampleRate = 0.0f;

    // The normalised tone frequency each line's filter was last set to, if any since its buffer.
    uint32_t toneFrequencyBits[numChannels][numTaps]{};
    bool toneFrequencySet[numChannels][numTaps]{};

    // Samples processed so far, and the count at which each line's buffer was last all silent:
    // only the slots written since can hold anything but 0.
    int64_t samplesProcessed = 0;
    int64_t silentAt[numChannels][numTaps]{};

    // Parameter values in raw units; the records point at these. The declaration
    // order is not the parameter index order.
    float tempo[numTaps]{};
    float delayMs[numTaps]{};
    float feedback[numTaps]{};
    float tone[numTaps]{};
    float pan[numTaps]{};
    float wetMix[numTaps]{};
    float dryMix = 0.0f;
    float sync = 0.0f;

    JUCE_DECLARE_NON_COPYABLE (VesDelay)
};

/** Creates the processor for a new effect instance (declared by the framework,
    which fixes its result type to the framework's processor). */
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();
