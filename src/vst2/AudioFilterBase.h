#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>

/** What a processor tells the wrapper about itself, once, when the wrapper is built. */
struct FilterConfig
{
    int32_t uniqueId = 0;
    int numInputChannels = 2;
    int numOutputChannels = 2;
    int latencySamples = 0;
    bool isSynth = false;
    bool wantsMidiInput = false;
    bool producesMidiOutput = false;
    bool silenceInProducesSilenceOut = false;
    bool keysRequired = true;
};

/** The host's transport and tempo, as the wrapper reports it. */
using CurrentPositionInfo = juce::AudioPlayHead::PositionInfo;

/** The plug-in base that the VST 2 wrapper drives.

    A thin layer over juce::AudioProcessor: the configuration record, a block
    call with separate input and output and a choice between adding to and
    replacing the output, the report of an inside change to the host, and the
    host's position. The legacy index-based parameter calls of juce::AudioProcessor
    are the parameter interface; no AudioProcessorParameter objects are used.
*/
class AudioFilterBase : public juce::AudioProcessor
{
public:
    AudioFilterBase() = default;
    ~AudioFilterBase() override = default;

    virtual void getFilterConfig (FilterConfig& config) = 0;

    /** Processes one block. Both buffers wrap the host's arrays and may share them. */
    virtual void processBlock (juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& output, bool accumulateOutput,
                               juce::MidiBuffer& midiMessages) = 0;

    /** Replacing, in place. */
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) final
    {
        processBlock (buffer, buffer, false, midiMessages);
    }

    /** Applies a normalised value through setParameter, then tells the host, if one
        is attached, as automation. */
    void sendParamChangeMessageToHost (int index, float normalisedValue);

    /** Only the second half of sendParamChangeMessageToHost: tells the host of a value
        already applied. For callers that store under a lock and report after it, since the
        host may block, or call back into the plug-in, inside its automation handler. */
    void reportParamChangeToHost (int index, float normalisedValue);

    /** Fills info from the host; false (and info untouched) when there is no host or
        the host gives no time information. */
    bool getCurrentPositionInfo (CurrentPositionInfo& info);

    //==============================================================================
    // What the wrapper answers for the host is in FilterConfig; these keep JUCE's
    // own view of the processor consistent with it.
    const juce::String getName() const override;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool hasEditor() const override { return true; }

private:
    JUCE_DECLARE_NON_COPYABLE (AudioFilterBase)
};
