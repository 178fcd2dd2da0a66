#pragma once

#include "vst2/AudioFilterBase.h"
#include "vst2/FrameworkSession.h"
#include "vst2/Vst2Abi.h"

#include <atomic>
#include <memory>

class EditorCompWrapper;

/** One effect instance as the host sees it: the effect record, the dispatcher and
    the audio and parameter calls, answered by the processor it owns.

    The record's counts are read once, when the wrapper is built; the wrapper then
    attaches itself to the processor (as its play head and as the listener that
    turns inside parameter changes into host automation) and asks for the
    processor's configuration.
*/
class JuceVSTWrapper : private juce::AudioProcessorListener, private juce::AudioPlayHead
{
public:
    JuceVSTWrapper (vst2::HostCallback hostCallback, std::unique_ptr<AudioFilterBase> filter);
    ~JuceVSTWrapper() override;

    vst2::AEffect* getAEffect() noexcept { return &effect; }
    AudioFilterBase& getFilter() noexcept { return *filter; }

    static constexpr int maxParameterNameLength = 8;
    static constexpr int maxParameterDisplayLength = 64;
    static constexpr int maxProgramNameLength = 24;
    static constexpr int maxIdentityTextLength = 64;

private:
    static JuceVSTWrapper* fromEffect (vst2::AEffect* effect) noexcept;
    static intptr_t dispatcherCallback (vst2::AEffect*, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                        float opt);
    static void processCallback (vst2::AEffect*, float** inputs, float** outputs, int32_t numFrames);
    static void processReplacingCallback (vst2::AEffect*, float** inputs, float** outputs, int32_t numFrames);
    static void setParameterCallback (vst2::AEffect*, int32_t index, float value);
    static float getParameterCallback (vst2::AEffect*, int32_t index);

    intptr_t dispatch (int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
    void processAudio (float** inputs, float** outputs, int32_t numFrames, bool accumulate);
    void resume();
    void suspend();
    void prepareFilter();

    intptr_t handleSetProgram (intptr_t value);
    intptr_t handleCanDo (const char* text) const;
    intptr_t handleGetChunk (void* ptr);
    intptr_t handleSetChunk (intptr_t size, void* data);
    intptr_t handleEditGetRect (void* ptr);
    intptr_t handleEditOpen (void* parentWindow);
    intptr_t handleEditClose();
    intptr_t handleEditIdle();
    void deleteEditor();

    intptr_t callHost (int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                       float opt = 0.0f) const;

    // AudioProcessorListener
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    // AudioPlayHead
    juce::Optional<PositionInfo> getPosition() const override;

    FrameworkSession frameworkSession;
    vst2::HostCallback hostCallback;
    std::unique_ptr<AudioFilterBase> filter;
    FilterConfig config;
    vst2::AEffect effect{};
    int numProgramsAtLoad = 0;

    // Set by the dispatcher, read by a first block that no resume preceded.
    std::atomic<double> sampleRate{44100.0};
    std::atomic<int> blockSize{1024};
    std::atomic<bool> prepared{false};
    juce::MidiBuffer midiEvents;

    juce::MemoryBlock chunkMemory;

    std::unique_ptr<EditorCompWrapper> editorComp;
    vst2::ERect editorRect{};

    JUCE_DECLARE_NON_COPYABLE (JuceVSTWrapper)
};
