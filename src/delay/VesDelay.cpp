#include "delay/VesDelay.h"

#include "delay/DelayBlockKernel.h"
#include "editor/DemoEditorComponent.h"
#include "parameters/ParameterValue.h"

#include <algorithm>
#include <bit>
#include <climits>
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
                silentAt[c][t] = samplesProcessed;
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

float VesDelay::toneFrequency (float toneValue, float rate) noexcept
{
    const float requested = (float) (((double) toneValue * 10000.0 + 50.0) / (double) rate);

    // The low-pass has a double pole at cos w0 / (1 + sin w0), inside the unit circle only
    // while sin w0 > 0, between 0 and Nyquist: at 0 it integrates, and above Nyquist (which
    // tone 1 asks for below 20100 Hz) or below 0 it grows without bound.
    //
    // At the top, tone 1 at 22050 Hz asks for 10050 / 22050 = 0.4558, the most that tones 0
    // to 1 ask for at any rate from there up. 0.46 keeps all of those as they are and the
    // pole at -0.78, so the filter settles within a few samples, and the cut-off stays 4% of
    // the rate below Nyquist.
    //
    // At the bottom, tone 0 asks for 50 / rate: 6.5e-5 at 768 kHz, the highest rate the lines
    // hold ten seconds of, so 6e-5 keeps tone 0 as it is at every rate up to there. The pole
    // then lies at 1 - 3.8e-4, far inside next to the 1e-8 by which rounding the coefficients
    // in double precision can move a double pole, and the gain at 0 Hz stays 1.
    //
    // Written so that a NaN (a tone or a rate that is not a number) takes the lowest.
    if (requested > highestToneFrequency)
        return highestToneFrequency;
    return requested >= lowestToneFrequency ? requested : lowestToneFrequency;
}

void VesDelay::setUpDelayLines()
{
    for (int t = 0; t < numTaps; ++t)
    {
        // A tap's left and right line take the same frequency.
        const float frequency = toneFrequency (load (tone[t]), sampleRate);

        for (int c = 0; c < numChannels; ++c)
        {
            auto& line = delayLines[c][t];

            // The same frequency gives the same coefficients: their cosine and sine are worked
            // out again only when the frequency changes.
            if (! toneFrequencySet[c][t] || std::bit_cast<uint32_t> (frequency) != toneFrequencyBits[c][t])
            {
                line.toneFilter.setNormalisedFrequency (frequency);
                toneFrequencyBits[c][t] = std::bit_cast<uint32_t> (frequency);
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
    const bool linesFinite = DelayBlockKernel::process (delayLines, clipper, pan, dryMix, input.getReadPointer (0),
                                                        input.getReadPointer (1), output.getWritePointer (0),
                                                        output.getWritePointer (1), numSamples, accumulateOutput);

    samplesProcessed += juce::jmax (numSamples, 0);
    if (! linesFinite) [[unlikely]]
        silenceNonFiniteLines();
}

void VesDelay::silenceNonFiniteLines() noexcept
{
    // An infinity or NaN in a line (from the input, or from feedback that overflowed) would
    // silence its echoes for good: the line starts again from silence instead, and plays what
    // comes in once the input and the settings are finite again. While the input stays
    // non-finite this runs every block; clearing only what was written since the last time
    // keeps that to the block's own slots.
    for (int c = 0; c < numChannels; ++c)
    {
        for (int t = 0; t < numTaps; ++t)
        {
            if (delayLines[c][t].hasNonFiniteState())
            {
                const int64_t written = samplesProcessed - silentAt[c][t];
                delayLines[c][t].returnToSilence ((int) std::min<int64_t> (written, INT_MAX));
                silentAt[c][t] = samplesProcessed;
            }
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
