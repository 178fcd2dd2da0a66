#pragma once

#include "PluginLibrary.h"
#include "vst2/Vst2Abi.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace testhost
{
/** One call the plug-in made to the host, in the order it arrived. */
struct HostCall
{
    int32_t opcode = 0;
    int32_t index = 0;
    intptr_t value = 0;
    float opt = 0.0f;
    std::string text; // what audioMasterCanDo asked; empty for every other opcode
};

/** An audioMasterAutomate call: which parameter, and its normalised value. */
struct AutomationEvent
{
    int32_t index = 0;
    float value = 0.0f;
};

/** A string the plug-in wrote into a host buffer. */
struct StringReply
{
    std::string text;         // up to the first zero
    std::size_t bytesWritten; // one past the last byte the plug-in changed; counts the zero
    bool terminated;          // a zero was written inside the buffer
    intptr_t result;          // what the dispatcher returned
};

struct MidiEventRecord; // the MIDI event as the binary interface lays it out

/** A three-byte MIDI message, sent deltaFrames into the next block. */
struct MidiMessage
{
    uint8_t status = 0x90;
    uint8_t data1 = 60;
    uint8_t data2 = 100;
    int32_t deltaFrames = 0;
};

/** A playing transport at 120 bpm in 4/4 at the start of the song, with every field valid. */
vst2::VstTimeInfo makeTimeInfo (double tempo = 120.0, double sampleRate = 44100.0);

/** What the host answers when the plug-in asks. */
struct HostSettings
{
    intptr_t version = vst2::vstVersion;                        // audioMasterVersion; 0 tells the plug-in to refuse
    double sampleRate = 44100.0;                                // audioMasterGetSampleRate, until resume() sets it
    int32_t blockSize = 512;                                    // audioMasterGetBlockSize, until resume() sets it
    std::optional<vst2::VstTimeInfo> timeInfo = makeTimeInfo(); // nullopt: audioMasterGetTime gives 0
};

/** Per-channel sample buffers, as the process calls take them. */
using Channels = std::vector<std::vector<float>>;

Channels makeChannels (std::size_t channelCount, std::size_t frames, float value = 0.0f);

/** One effect instance, driven only through the VST 2 binary interface.

    Built by the library's entry point with a host callback of its own, which records
    every call and answers from HostSettings. The plug-in may call back from any thread;
    the records are guarded, and every answer is safe to give at any time.

    The process calls allocate nothing once the buffers are set up, so an instance can
    also time a plug-in. Turn recording off for long runs: the call log grows without bound.

    The library must outlive the instance. Not copyable: the plug-in holds its address.
*/
class HostedEffect
{
public:
    /** Calls the entry point; isValid() tells whether it returned an effect. */
    explicit HostedEffect (const PluginLibrary& library, HostSettings settings = {});

    /** Suspends if resumed, then closes. */
    ~HostedEffect();

    HostedEffect (const HostedEffect&) = delete;
    HostedEffect& operator= (const HostedEffect&) = delete;

    bool isValid() const { return effect != nullptr; }

    /** The effect record; null when the entry point refused or after close(). */
    vst2::AEffect* get() const { return effect; }
    vst2::AEffect* operator->() const { return effect; }

    //==============================================================================
    // The host's side: what the plug-in is told, and what it asked.

    void setHostVersion (intptr_t version);

    /** Changes what audioMasterGetTime points at. Not while the plug-in is processing. */
    void setTimeInfo (std::optional<vst2::VstTimeInfo> timeInfo);

    /** On by default. Off, only the audioMasterGetTime count is kept. */
    void setRecording (bool shouldRecord);

    /** What the host does besides answering, once a call is recorded: lock, sleep or call back
        into the plug-in, as real hosts do in their automation handlers. Runs on the plug-in's
        calling thread, outside the test host's own locks. Set it before the plug-in can call. */
    using CallHandler = std::function<void (const HostCall&)>;
    void setCallHandler (CallHandler handler);

    std::vector<HostCall> getCalls() const;
    std::vector<AutomationEvent> getAutomation() const;
    std::size_t countCalls (int32_t opcode) const;
    std::size_t getTimeRequests() const { return timeRequests.load(); }
    void clearRecords();

    /** Calls that reached the host callback for an effect no live instance owns. */
    static std::size_t getUnroutedCalls();

    //==============================================================================
    // The plug-in's side.

    intptr_t dispatch (int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f);

    intptr_t open();

    /** effClose, after a suspend if resumed. The plug-in frees the record, so this runs once;
        later calls do nothing. */
    void close();

    /** effSetSampleRate, effSetBlockSize, then effMainsChanged 1. The host's own answers follow. */
    void resume (double sampleRate, int32_t blockSize);

    /** effMainsChanged 0. */
    void suspend();

    bool isResumed() const { return resumed; }

    /** Any opcode that writes text to ptr. The buffer is larger than any the interface
        allows and pre-filled with a guard byte, so an overrun shows in bytesWritten. */
    StringReply getString (int32_t opcode, int32_t index = 0, intptr_t value = 0);

    StringReply getEffectName() { return getString (vst2::effGetEffectName); }
    StringReply getVendorString() { return getString (vst2::effGetVendorString); }
    StringReply getProductString() { return getString (vst2::effGetProductString); }
    StringReply getParamName (int32_t index) { return getString (vst2::effGetParamName, index); }
    StringReply getParamDisplay (int32_t index) { return getString (vst2::effGetParamDisplay, index); }
    StringReply getParamLabel (int32_t index) { return getString (vst2::effGetParamLabel, index); }
    StringReply getProgramName() { return getString (vst2::effGetProgramName); }
    // -1: no category, as hosts ask it.
    StringReply getProgramNameIndexed (int32_t index) { return getString (vst2::effGetProgramNameIndexed, index, -1); }

    /** effCanDo: 1 yes, -1 no, 0 don't know. */
    intptr_t canDo (const std::string& text);

    float getParameter (int32_t index);
    void setParameter (int32_t index, float value);

    /** Every channel must hold at least as many frames as the first output (or input) does;
        at least numInputs inputs and numOutputs outputs. */
    void process (Channels& inputs, Channels& outputs);
    void processReplacing (Channels& inputs, Channels& outputs);

    /** The raw calls, for callers that keep their own arrays. */
    void process (float** inputs, float** outputs, int32_t frames);
    void processReplacing (float** inputs, float** outputs, int32_t frames);

    /** effGetChunk, the bytes copied out; empty when the plug-in gives no address or size. */
    std::vector<uint8_t> getChunk (bool isPreset = false);

    /** effSetChunk with a copy of bytes, which may be empty. */
    intptr_t setChunk (const std::vector<uint8_t>& bytes, bool isPreset = false);

    /** effProcessEvents with one VST MIDI event per message. */
    intptr_t sendMidi (const std::vector<MidiMessage>& messages);

private:
    static intptr_t hostCallback (vst2::AEffect*, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
    intptr_t answer (int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

    int32_t bindChannels (Channels& inputs, Channels& outputs);

    vst2::AEffect* effect = nullptr;
    bool resumed = false;

    std::atomic<intptr_t> hostVersion;
    std::atomic<double> sampleRate;
    std::atomic<int32_t> blockSize;
    std::atomic<bool> hasTimeInfo;
    vst2::VstTimeInfo timeInfo{};

    CallHandler callHandler;
    std::atomic<bool> recording{true};
    std::atomic<std::size_t> timeRequests{0};
    mutable std::mutex recordLock;
    std::vector<HostCall> calls;
    std::vector<AutomationEvent> automation;

    // Kept between calls so processing allocates nothing.
    std::vector<float*> inputPointers;
    std::vector<float*> outputPointers;
    std::vector<uintptr_t> eventList;
    std::vector<MidiEventRecord> midiEvents;
};

} // namespace testhost
