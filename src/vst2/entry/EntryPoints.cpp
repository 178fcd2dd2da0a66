#include "vst2/JuceVSTWrapper.h"

#include <new>

namespace
{
vst2::AEffect* createEffect (vst2::HostCallback hostCallback)
{
    if (hostCallback == nullptr || hostCallback (nullptr, vst2::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
        return nullptr;

    try
    {
        // The framework runs while the processor is built, before the wrapper holds its own session.
        const FrameworkSession constructionSession;
        std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
        std::unique_ptr<AudioFilterBase> filter (dynamic_cast<AudioFilterBase*> (processor.get()));

        if (filter == nullptr)
            return nullptr;

        processor.release();

        return (new JuceVSTWrapper (hostCallback, std::move (filter)))->getAEffect();
    }
    catch (...)
    {
        // Out of memory while building: the host gets no effect, and what was built is gone.
        return nullptr;
    }
}
} // namespace

extern "C" __attribute__ ((visibility ("default"))) vst2::AEffect* VSTPluginMain (vst2::HostCallback hostCallback)
{
    return createEffect (hostCallback);
}

// The old entry name; C++ reserves main for programs, so it gets its symbol by label.
extern "C" __attribute__ ((visibility ("default"))) vst2::AEffect*
legacyVstMain (vst2::HostCallback hostCallback) __asm__("main");

extern "C" vst2::AEffect* legacyVstMain (vst2::HostCallback hostCallback)
{
    return createEffect (hostCallback);
}
