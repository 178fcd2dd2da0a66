#include "delay/VesDelay.h"

#include "delay/DelayBlockKernel.h"
#include "editor/DemoEditorComponent.h"
#include "parameters/ParameterValue.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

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
    // The buffers are replaced here; a host that resumes while a block runs waits for it.
    const juce::ScopedLock lock (getCallbackLock());

    // A rate with a fraction, or one that is not a number, never compares equal,
    // so it counts as changed at every preparation.
    const bool rateChanged = std::trunc ((double) sampleRate) != newRate;
    sampleRate = (float) newRate;

    // Ten seconds at the whole-number rate. Below 1 Hz (and for a rate that is not a number)
    // there is no time to delay by: the lines get no buffer and their taps stay silent. Above
    // the highest rate hosts run at, the buffer stops growing and longer delays are shortened
    // to it, rather than asking for gigabytes.
    const double wholeRate = std::trunc ((double) sampleRate);
    const int bufferLength = wholeRate >= 1.0 ? (int) std::min (wholeRate, highestBufferedRate) * 10 : 0;

    for (int t = 0; t < numTaps; ++t)
    {
        for (int c = 0; c < numChannels; ++c)
        {
            if (rateChanged || ! delayLines[c][t].hasBuffer())
            {
                // A new buffer sets the tone filter's frequency back to Nyquist.
                toneFrequencySet[c][t] = false;
                delayLines[c][t].setBufferLength (bufferLength);
            }
        }
    }
}

float VesDelay::delayInSamples (int tap)
{
    const double rate = (double) sampleRate;

    if (load (sync) == 0.0f)
        return (float) ((double) load (delayMs[tap]) * rate * (double) 0.001f);

    // A host without time information, or without a usable tempo, plays at 120 bpm.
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
        // A tap's left and right line take the same frequency.
        const float toneFrequency = (float) (((double) load (tone[t]) * 10000.0 + 50.0) / (double) sampleRate);

        for (int c = 0; c < numChannels; ++c)
        {
            auto& line = delayLines[c][t];

            // The same frequency gives the same coefficients: their cosine and sine are worked
            // out again only when the frequency changes.
            if (! toneFrequencySet[c][t] || std::bit_cast<uint32_t> (toneFrequency) != toneFrequencyBits[c][t])
            {
                line.toneFilter.setNormalisedFrequency (toneFrequency);
                toneFrequencyBits[c][t] = std::bit_cast<uint32_t> (toneFrequency);
                toneFrequencySet[c][t] = true;
            }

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

    if (input.getNumChannels() < numChannels || output.getNumChannels() < numChannels)
        return;

    const int numSamples = juce::jmin (input.getNumSamples(), output.getNumSamples());

    // Reads both inputs of a sample before it writes its outputs: the arrays may be the same.
    DelayBlockKernel::process (delayLines, clipper, pan, dryMix, input.getReadPointer (0), input.getReadPointer (1),
                               output.getWritePointer (0), output.getWritePointer (1), numSamples, accumulateOutput);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VesDelay();
}

juce::AudioProcessorEditor* VesDelay::createEditor()
{
    return new DemoEditorComponent (this);
}
