#pragma once

#include "OrvanelPlugin.h"
#include "ReferenceDelay.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>

namespace testhost
{
/** Same bits, or both not a number (a NaN's payload is not part of the result). */
inline bool sameSample (float a, float b)
{
    return std::bit_cast<uint32_t> (a) == std::bit_cast<uint32_t> (b) || (std::isnan (a) && std::isnan (b));
}

/** The plug-in and the model side by side, fed the same host calls. */
class DelayUnderTest
{
public:
    explicit DelayUnderTest (HostSettings settings = {})
        : effect (orvanelLibrary(), settings),
          parameters (reference::factoryProgram (0))
    {
        if (settings.timeInfo)
            setTempo (*settings.timeInfo);
        else
            tempo.hasTimeInfo = false;
    }

    HostedEffect effect;
    reference::Delay model;
    reference::Parameters parameters;
    reference::HostTempo tempo;

    void selectProgram (int program)
    {
        effect.dispatch (vst2::effSetProgram, 0, program);
        parameters = reference::factoryProgram (program);
    }

    void setParameter (int index, float normalised)
    {
        effect.setParameter (index, normalised);
        parameters[(std::size_t) index] = reference::rawFromNormalised (index, normalised);
    }

    void resume (double rate, int32_t blockSize = 512)
    {
        effect.resume (rate, blockSize);
        model.prepare ((double) (float) rate); // the rate crosses as a float
    }

    void setTempo (const vst2::VstTimeInfo& info)
    {
        tempo = {true, (info.flags & vst2::kVstTempoValid) != 0, info.tempo};
    }

    void setTimeInfo (std::optional<vst2::VstTimeInfo> info)
    {
        effect.setTimeInfo (info);
        if (info)
            setTempo (*info);
        else
            tempo.hasTimeInfo = false;
    }

    /** One block through both; outputs start as they are (accumulating adds to them). */
    void processBlock (float* inL, float* inR, float* outL, float* outR, int32_t frames, bool accumulate,
                       float* modelInL, float* modelInR, float* modelOutL, float* modelOutR)
    {
        float* inputs[2] = {inL, inR};
        float* outputs[2] = {outL, outR};
        if (accumulate)
            effect.process (inputs, outputs, frames);
        else
            effect.processReplacing (inputs, outputs, frames);
        model.process (modelInL, modelInR, modelOutL, modelOutR, frames, accumulate, parameters, tempo);
    }
};
} // namespace testhost
