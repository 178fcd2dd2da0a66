#include "delay/VesDelay.h"

#include "editor/DemoEditorComponent.h"
#include "parameters/ParameterValue.h"

#include <cmath>

using ParameterValue::load;

VesDelay::VesDelay()
{
    defineParameters();
    currentProgram = 0;
}

VesDelay::~VesDelay() = default;

void VesDelay::defineParameters()
{
    auto& manager = *parameterManager;
    manager.createParameters (numParameters);

    for (int t = 0; t < numTaps; ++t)
    {
        tempo[t] = 1.0f / (float) (t + 1);
        delayMs[t] = 1.0f + 100.0f * (float) t;
        feedback[t] = 0.5f;
        tone[t] = 0.15f;
        pan[t] = 0.0f;
        wetMix[t] = 0.3f;

        const juce::String tapIndex (t);
        manager.defineRangedParameter (delayParameter + t, &delayMs[t], "Delay" + tapIndex, 1.0f, 2000.0f);
        manager.defineUnitParameter (tempoParameter + t, &tempo[t], "Tempo" + tapIndex);
        manager.defineUnitParameter (feedbackParameter + t, &feedback[t], "Feedback" + tapIndex);
        manager.defineUnitParameter (toneParameter + t, &tone[t], "Tone" + tapIndex);
        manager.defineRangedParameter (panParameter + t, &pan[t], "Pan" + tapIndex, -1.0f, 1.0f);
        manager.defineUnitParameter (wetMixParameter + t, &wetMix[t], "Wet Mix" + tapIndex);
    }

    dryMix = 0.5f;
    manager.defineUnitParameter (dryMixParameter, &dryMix, "DryMix");
    sync = 0.0f;
    manager.defineUnitParameter (syncParameter, &sync, "Sync");

    createFactoryPrograms();
}

void VesDelay::getFilterConfig (FilterConfig& config)
{
    config.uniqueId = ('Q' << 24) | ('Z' << 16) | ('T' << 8) | '4';
    config.numInputChannels = 2;
    config.numOutputChannels = 2;
    config.latencySamples = 0;
    config.isSynth = false;
    config.wantsMidiInput = true;
    config.producesMidiOutput = false;
    config.silenceInProducesSilenceOut = false;
}

void VesDelay::releaseResources() {}

//==============================================================================
void VesDelay::prepareToPlay (double newRate, int)
{
    // A rate with a fraction, or one that is not a number, never compares equal,
    // so it counts as changed at every preparation.
    const bool rateChanged = std::trunc ((double) sampleRate) != newRate;
    sampleRate = (float) newRate;

    const double truncatedRate = std::trunc ((double) sampleRate);
    // Ten seconds per line; a rate outside what a buffer can hold gives the smallest line.
    const int bufferLength = (truncatedRate >= 1.0 && truncatedRate <= 10000000.0) ? (int) truncatedRate * 10 : 1;

    for (int t = 0; t < numTaps; ++t)
        for (int c = 0; c < numChannels; ++c)
            if (rateChanged || ! delayLines[c][t].hasBuffer())
                delayLines[c][t].setBufferLength (bufferLength);
}

float VesDelay::delayInSamples (int tap)
{
    const double rate = (double) sampleRate;

    if (load (sync) == 0.0f)
        return (float) ((double) load (delayMs[tap]) * rate * (double) 0.001f);

    double beatsPerMinute = fallbackBeatsPerMinute;
    CurrentPositionInfo position;

    if (getCurrentPositionInfo (position))
        if (auto bpm = position.getBpm(); bpm.hasValue() && std::isfinite (*bpm) && *bpm > 0.0)
            beatsPerMinute = *bpm;

    // A whole note is four beats.
    return (float) ((60.0 / (beatsPerMinute * 0.25)) * (double) load (tempo[tap]) * rate);
}

void VesDelay::setUpDelayLines()
{
    for (int t = 0; t < numTaps; ++t)
    {
        for (int c = 0; c < numChannels; ++c)
        {
            auto& line = delayLines[c][t];
            line.toneFilter.setNormalisedFrequency (
                (float) (((double) load (tone[t]) * 10000.0 + 50.0) / (double) sampleRate));
            line.setGains (load (wetMix[t]), 0.0f);
            line.setDelaySamples (delayInSamples (t));
            line.feedback = load (feedback[t]);
        }
    }

    clipper.setThreshold (0.4f);
}

void VesDelay::processBlock (juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& output, bool accumulateOutput,
                             juce::MidiBuffer&)
{
    setUpDelayLines();

    const int numSamples = output.getNumSamples();

    if (numSamples <= 0 || input.getNumChannels() < 2 || output.getNumChannels() < 2)
        return;

    const float* inL = input.getReadPointer (0);
    const float* inR = input.getReadPointer (1);
    float* outL = output.getWritePointer (0);
    float* outR = output.getWritePointer (1);

    for (int n = 0; n < numSamples; ++n)
    {
        // Read before writing: the host may pass the same arrays for input and output.
        const float xL = inL[n];
        const float xR = inR[n];
        float accL = 0.0f;
        float accR = 0.0f;

        for (int t = 0; t < numTaps; ++t)
        {
            const float yL = delayLines[0][t].processSample (xL);
            const float yR = delayLines[1][t].processSample (xR);
            const double s = (double) yL + (double) yR;
            const double p = (double) load (pan[t]);
            accL = (float) ((double) accL + 0.5 * (1.0 - p) * s);
            accR = (float) ((double) accR + 0.5 * (1.0 + p) * s);
        }

        const float cL = clipper.processSample (accL);
        const float cR = clipper.processSample (accR);

        const float dry = load (dryMix);
        const float wet = (float) (1.0 - (double) dry);
        const float mixedL = (float) ((double) dry * (double) xL + (double) wet * (double) cL);
        const float mixedR = (float) ((double) dry * (double) xR + (double) wet * (double) cR);

        if (accumulateOutput)
        {
            outL[n] += mixedL;
            outR[n] += mixedR;
        }
        else
        {
            outL[n] = mixedL;
            outR[n] = mixedR;
        }
    }
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VesDelay();
}

juce::AudioProcessorEditor* VesDelay::createEditor()
{
    return new DemoEditorComponent (this);
}
