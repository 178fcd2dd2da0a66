/*
 * Passes parameter changes made inside the plug-in on to the host through the processor's
 * listeners, and fetches the host's position from the play head.
 */
#include "vst2/AudioFilterBase.h"

void AudioFilterBase::sendParamChangeMessageToHost (int index, float normalisedValue)
{
    // Applied first, so a host that reads the parameter back during the report gets the new value.
    setParameter (index, normalisedValue);
    reportParamChangeToHost (index, normalisedValue);
}

void AudioFilterBase::reportParamChangeToHost (int index, float normalisedValue)
{
    // The wrapper listens once it is attached; before that (during construction)
    // nobody hears the change.
    if (juce::isPositiveAndBelow (index, getNumParameters()))
        sendParamChangeMessageToListeners (index, normalisedValue);
}

bool AudioFilterBase::getCurrentPositionInfo (CurrentPositionInfo& info)
{
    if (auto* playHead = getPlayHead())
    {
        // A play head may exist and still have no position to give.
        if (auto position = playHead->getPosition())
        {
            info = *position;
            return true;
        }
    }

    return false;
}

const juce::String AudioFilterBase::getName() const
{
    return ORVANEL_EFFECT_NAME;
}
