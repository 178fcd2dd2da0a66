#include "vst2/JuceVSTWrapper.h"

#include "vst2/EditorCompWrapper.h"
#include "vst2/EightBitText.h"

#include <climits>
#include <cstring>
#include <new>
#include <type_traits>

namespace
{
// Texts cross to the host as 8-bit text, one byte per character; at most maxLength
// characters and a terminating zero are written.
void copyToHost (const juce::String& text, void* destination, int maxLength)
{
    auto* bytes = static_cast<char*> (destination);
    // The destination needs maxLength + 1 bytes: with maxLength 8, a text of 12 characters fills
    // bytes 0 to 7 and the zero lands in byte 8.
    const int length = juce::jmin (maxLength, text.length());

    // Characters above 255 keep just their low byte: U+20AC goes out as 0xAC.
    for (int i = 0; i < length; ++i)
        bytes[i] = (char) EightBitText::byteAt (text, i);

    bytes[length] = 0;
}

// Needs a zero-terminated, non-null text, as strlen reads up to the zero; the caller tests for
// null.
juce::String fromHostText (const char* text)
{
    // Read as unsigned so that a byte such as 0xE9 becomes character 233; a signed char would turn
    // it negative first.
    return EightBitText::fromBytes (reinterpret_cast<const unsigned char*> (text), std::strlen (text));
}
} // namespace

JuceVSTWrapper::JuceVSTWrapper (vst2::HostCallback callback, std::unique_ptr<AudioFilterBase> filterToOwn)
    : hostCallback (callback),
      filter (std::move (filterToOwn))
{
    // The host's counts are fixed here for the life of the effect.
    const int numParameters = filter->getNumParameters();
    // Kept because handleSetProgram compares against the count the host was told, not the
    // processor's current one.
    numProgramsAtLoad = filter->getNumPrograms();

    // The processor's getCurrentPositionInfo now ends in getPosition below, which asks the host.
    filter->setPlayHead (this);
    // From here on, sendParamChangeMessageToHost reaches audioProcessorParameterChanged and so the
    // host.
    filter->addListener (this);
    // Has to come before the record is filled: channel counts, flags, latency and ID are all
    // copied from config.
    filter->getFilterConfig (config);

    effect.magic = vst2::effectMagic;
    // The host calls plain C function pointers, so these are static functions that get back to the
    // wrapper through effect.object.
    effect.dispatcher = dispatcherCallback;
    effect.process = processCallback;
    effect.setParameter = setParameterCallback;
    effect.getParameter = getParameterCallback;
    effect.numPrograms = numProgramsAtLoad;
    effect.numParams = numParameters;
    effect.numInputs = config.numInputChannels;
    effect.numOutputs = config.numOutputChannels;
    // The program-chunks flag makes the host save and restore state through effGetChunk and
    // effSetChunk instead of reading single parameter values.
    effect.flags = vst2::effFlagsHasEditor | vst2::effFlagsCanReplacing | vst2::effFlagsProgramChunks
                   | (config.isSynth ? vst2::effFlagsIsSynth : 0)
                   | (config.silenceInProducesSilenceOut ? vst2::effFlagsNoSoundInStop : 0);
    effect.initialDelay = config.latencySamples;
    effect.ioRatio = 1.0f;
    effect.object = this;
    effect.uniqueID = config.uniqueId;
    effect.version = 1;
    effect.processReplacing = processReplacingCallback;
    effect.processDoubleReplacing = nullptr;

    // The rate and block size are still the wrapper's starting values; resume() passes on what the
    // host has set since.
    filter->setPlayConfigDetails (config.numInputChannels, config.numOutputChannels, sampleRate, blockSize);

    // Asked last, because callHost hands the host the address of effect, which must be filled in
    // by then.
    if (config.wantsMidiInput)
        callHost (vst2::audioMasterWantMidi, 0, 1);
}

JuceVSTWrapper::~JuceVSTWrapper()
{
    // Holding the event loop, no message (of the editor, or of the parameter manager's
    // change broadcaster) can be in delivery on another thread while they are deleted.
    const FrameworkSession::HostThreadScope hostThread;

    // The editor always goes before the processor it shows.
    deleteEditor();
    filter->removeListener (this);
    filter->setPlayHead (nullptr);
    // Deleted explicitly while hostThread is still held; left to the member's own destructor, the
    // processor would go after the loop had been released.
    filter.reset();
}

// Gives null for a null record or a wrong magic number, and the callbacks then do nothing or
// return 0. The record is part of the wrapper, so the host's pointer ends with effClose.
JuceVSTWrapper* JuceVSTWrapper::fromEffect (vst2::AEffect* e) noexcept
{
    return (e != nullptr && e->magic == vst2::effectMagic) ? static_cast<JuceVSTWrapper*> (e->object) : nullptr;
}

// Without a callback the answer is 0, which getPosition reads as no time information. The cast is
// needed because the host's function takes a non-const record, while getPosition is const.
intptr_t JuceVSTWrapper::callHost (int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) const
{
    return hostCallback != nullptr ? hostCallback (const_cast<vst2::AEffect*> (&effect), opcode, index, value, ptr, opt)
                                   : 0;
}

//==============================================================================
namespace
{
/** Runs one request of the host. Nothing but an answer leaves an entry point: an exception
    (memory running out, in practice) ends the request as a refused one, answered with 0, and
    each request leaves the state as it was when it cannot complete. */
template <typename Request>
auto answerOrRefuse (Request&& request) noexcept -> decltype (request())
{
    try
    {
        return request();
    }
    catch (...)
    {
        if constexpr (! std::is_void_v<decltype (request())>)
            return {};
    }
}
} // namespace

intptr_t JuceVSTWrapper::dispatcherCallback (vst2::AEffect* e, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                             float opt)
{
    auto* wrapper = fromEffect (e);

    if (wrapper == nullptr)
        return 0;

    return answerOrRefuse (
        [&]() -> intptr_t
        {
            if (opcode == vst2::effClose)
            {
                delete wrapper;
                return 1;
            }

            return wrapper->dispatch (opcode, index, value, ptr, opt);
        });
}

void JuceVSTWrapper::processCallback (vst2::AEffect* e, float** inputs, float** outputs, int32_t numFrames)
{
    if (auto* wrapper = fromEffect (e))
        answerOrRefuse ([&] { wrapper->processAudio (inputs, outputs, numFrames, true); });
}

void JuceVSTWrapper::processReplacingCallback (vst2::AEffect* e, float** inputs, float** outputs, int32_t numFrames)
{
    if (auto* wrapper = fromEffect (e))
        answerOrRefuse ([&] { wrapper->processAudio (inputs, outputs, numFrames, false); });
}

void JuceVSTWrapper::setParameterCallback (vst2::AEffect* e, int32_t index, float value)
{
    if (auto* wrapper = fromEffect (e))
        answerOrRefuse ([&] { wrapper->filter->setParameter (index, value); });
}

float JuceVSTWrapper::getParameterCallback (vst2::AEffect* e, int32_t index)
{
    if (auto* wrapper = fromEffect (e))
        return answerOrRefuse ([&] { return wrapper->filter->getParameter (index); });

    return 0.0f;
}

//==============================================================================
intptr_t JuceVSTWrapper::dispatch (int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    using namespace vst2;

    // What index, value, ptr and opt mean depends on the opcode, so each case checks the pointer
    // it uses. Unknown opcodes return 0.
    switch (opcode)
    {
        case effOpen:
            return 0;

        case effSetProgram:
            return handleSetProgram (value);

        case effGetProgram:
            // VesFilterBase starts with program -1, so the answer can be negative until a program
            // has been loaded.
            return filter->getCurrentProgram();

        case effSetProgramName:
            if (ptr != nullptr)
                filter->changeProgramName (filter->getCurrentProgram(), fromHostText (static_cast<const char*> (ptr)));
            return 0;

        case effGetProgramName:
            if (ptr != nullptr)
                copyToHost (filter->getProgramName (filter->getCurrentProgram()), ptr, maxProgramNameLength);
            return 0;

        case effGetProgramNameIndexed:
            // Checked against the processor's present count; a return of 0 tells the host that no
            // name was written.
            if (ptr != nullptr && juce::isPositiveAndBelow (index, filter->getNumPrograms()))
            {
                copyToHost (filter->getProgramName (index), ptr, maxProgramNameLength);
                return 1;
            }
            return 0;

        case effGetParamLabel:
            // Parameters have no unit label, but the zero byte is still written so the host does
            // not read stale text from its buffer.
            if (ptr != nullptr)
                copyToHost ({}, ptr, maxParameterNameLength);
            return 0;

        case effGetParamDisplay:
            if (ptr != nullptr)
                copyToHost (filter->getParameterText (index), ptr, maxParameterDisplayLength);
            return 0;

        case effGetParamName:
            if (ptr != nullptr)
                copyToHost (filter->getParameterName (index), ptr, maxParameterNameLength);
            return 0;

        case effCanBeAutomated:
            return juce::isPositiveAndBelow (index, filter->getNumParameters()) ? 1 : 0;

        case effSetSampleRate:
            // Just stored: a running processor keeps its old rate until the next resume. The same
            // holds for the block size.
            sampleRate = (double) opt;
            return 0;

        case effSetBlockSize:
            // Clamped before narrowing to int: on a 64-bit host, 4294967360 would otherwise be cut
            // to 64, whereas here it becomes INT_MAX. Negative sizes become 0.
            blockSize = (int) juce::jlimit<intptr_t> (0, INT_MAX, value);
            return 0;

        case effMainsChanged:
            if (value != 0)
                resume();
            else
                suspend();
            return 0;

        case effEditGetRect:
            return handleEditGetRect (ptr);

        case effEditOpen:
            return handleEditOpen (ptr);

        case effEditClose:
            return handleEditClose();

        case effEditIdle:
            return handleEditIdle();

        case effGetChunk:
            return handleGetChunk (ptr);

        case effSetChunk:
            return handleSetChunk (value, ptr);

        case effProcessEvents:
            // MIDI is accepted and not used.
            return ptr != nullptr ? 1 : 0;

        case effGetPlugCategory:
            return config.isSynth ? kPlugCategSynth : kPlugCategEffect;

        case effGetEffectName:
        case effGetProductString:
            if (ptr == nullptr)
                return 0;
            copyToHost (ORVANEL_EFFECT_NAME, ptr, maxIdentityTextLength);
            return 1;

        case effGetVendorString:
            if (ptr == nullptr)
                return 0;
            copyToHost (ORVANEL_VENDOR_NAME, ptr, maxIdentityTextLength);
            return 1;

        case effGetVendorVersion:
            return ORVANEL_VENDOR_VERSION;

        case effCanDo:
            return handleCanDo (static_cast<const char*> (ptr));

        case effKeysRequired:
            // The sense is inverted: 1 tells the host that keys are not required.
            return config.keysRequired ? 0 : 1;

        case effGetVstVersion:
            return vstVersion;

        default:
            return 0;
    }
}

// With 8 programs, 0 to 7 are passed on and 8 is ignored. Clamping at INT_MIN keeps very negative
// values negative: -4294967296 narrowed directly to int would become 0, a valid program.
intptr_t JuceVSTWrapper::handleSetProgram (intptr_t value)
{
    // Signed comparison against the count the host was given: negative values pass
    // (the processor treats them as bad indices), so keep them negative.
    if (value < numProgramsAtLoad)
        filter->setCurrentProgram ((int) juce::jmax<intptr_t> (value, INT_MIN));

    return 0;
}

// Answers follow the VST 2 convention: 1 for yes, -1 for a definite no, 0 for don't know, which is
// also the reply to unlisted capabilities.
intptr_t JuceVSTWrapper::handleCanDo (const char* text) const
{
    if (text == nullptr)
        return 0;

    const auto is = [text] (const char* capability) { return std::strcmp (text, capability) == 0; };

    if (is ("receiveVstEvents") || is ("receiveVstMidiEvents"))
        return config.wantsMidiInput ? 1 : -1;

    if (is ("sendVstEvents") || is ("sendVstMidiEvent"))
        return config.producesMidiOutput ? 1 : -1;

    if (is ("receiveVstTimeInfo") || is ("conformsToWindowRules"))
        return 1;

    return 0;
}

intptr_t JuceVSTWrapper::handleGetChunk (void* ptr)
{
    if (ptr == nullptr)
        return 0;

    // The preset flag is ignored: bank and program requests get the same chunk. Written
    // apart, so a chunk that cannot be made gives the host no address at all.
    juce::MemoryBlock chunk;
    filter->getStateInformation (chunk);
    chunkMemory.swapWith (chunk);
    *static_cast<void**> (ptr) = chunkMemory.getData();
    return (intptr_t) chunkMemory.getSize();
}

intptr_t JuceVSTWrapper::handleSetChunk (intptr_t size, void* data)
{
    // The size is capped at INT_MAX because setStateInformation takes an int; empty or null chunks
    // leave the state as it is.
    if (size > 0 && data != nullptr)
        filter->setStateInformation (data, (int) juce::jmin<intptr_t> (size, INT_MAX));

    return 0;
}

//==============================================================================
void JuceVSTWrapper::resume()
{
    // Comes before prepareFilter because prepareToPlay does not update what getSampleRate() and
    // getBlockSize() return inside the processor.
    filter->setRateAndBufferSizeDetails (sampleRate, blockSize);
    prepareFilter();
    // Tells processAudio that its fallback preparation is no longer needed.
    prepared = true;

    if (config.wantsMidiInput)
        callHost (vst2::audioMasterWantMidi, 0, 1);
}

void JuceVSTWrapper::suspend()
{
    filter->releaseResources();
}

void JuceVSTWrapper::prepareFilter()
{
    // An exception must not unwind into the host. A failed buffer allocation leaves that delay
    // line without a buffer, which plays silence; the next resume tries again.
    try
    {
        filter->prepareToPlay (sampleRate, blockSize);
    }
    catch (const std::bad_alloc&)
    {
    }
}

void JuceVSTWrapper::processAudio (float** inputs, float** outputs, int32_t numFrames, bool accumulate)
{
    // A block of 0 frames passes this test and still reaches the processor.
    if (inputs == nullptr || outputs == nullptr || numFrames < 0)
        return;

    // One null channel drops the whole block and leaves the outputs untouched. The loops trust the
    // host to supply as many pointers as the record announced.
    for (int c = 0; c < config.numInputChannels; ++c)
        if (inputs[c] == nullptr)
            return;

    for (int c = 0; c < config.numOutputChannels; ++c)
        if (outputs[c] == nullptr)
            return;

    // A host that never resumed the effect still gets a prepared processor.
    if (! prepared.exchange (true))
        prepareFilter();

    // Both buffers refer to the host's arrays without copying, so what the processor writes to
    // output is already in the host's memory.
    juce::AudioBuffer<float> input (inputs, config.numInputChannels, numFrames);
    juce::AudioBuffer<float> output (outputs, config.numOutputChannels, numFrames);

    // Holds off code that takes the processor's callback lock until the block is finished.
    const juce::ScopedLock lock (filter->getCallbackLock());
    filter->processBlock (input, output, accumulate, midiEvents);
}

//==============================================================================
void JuceVSTWrapper::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue)
{
    // The value is normalised and travels in the opt argument. The host is called on whichever
    // thread reported the change.
    callHost (vst2::audioMasterAutomate, index, 0, nullptr, newValue);
}

juce::Optional<juce::AudioPlayHead::PositionInfo> JuceVSTWrapper::getPosition() const
{
    // The processor reads only the tempo: ask for nothing else, and read no field the host
    // has not marked as filled (the flags always are).
    const auto* time =
        reinterpret_cast<const vst2::VstTimeInfo*> (callHost (vst2::audioMasterGetTime, 0, vst2::kVstTempoValid));

    // An empty result makes getCurrentPositionInfo return false and leave the caller's info
    // untouched.
    if (time == nullptr)
        return {};

    PositionInfo info;
    info.setIsPlaying ((time->flags & vst2::kVstTransportPlaying) != 0);

    // Without the flag the tempo stays unset in info, so the processor can tell an unknown tempo
    // from a real one.
    if ((time->flags & vst2::kVstTempoValid) != 0)
        info.setBpm (time->tempo);

    return info;
}

//==============================================================================
// Editor requests come on the host's thread, which becomes the framework's message
// thread for each of them (FrameworkSession::HostThreadScope).

intptr_t JuceVSTWrapper::handleEditGetRect (void* ptr)
{
    if (ptr == nullptr)
        return 0;

    const FrameworkSession::HostThreadScope hostThread;

    // A host may ask for the size before opening the editor, so one is built here, not yet
    // attached to a window; effEditOpen replaces it.
    if (editorComp == nullptr)
        editorComp = EditorCompWrapper::create (*filter);

    if (editorComp == nullptr)
        return 0;

    // Kept in a member because the host receives its address and reads it after this call returns.
    // An editor 600 wide and 400 high gives {0, 0, 400, 600}.
    editorRect = editorComp->getEditorRect();
    *static_cast<vst2::ERect**> (ptr) = &editorRect;
    return 1;
}

intptr_t JuceVSTWrapper::handleEditOpen (void* parentWindow)
{
    // Held from deleting the old editor until the new one is attached, so the background thread
    // delivers no message in between.
    const FrameworkSession::HostThreadScope hostThread;

    // Every opening builds a new editor, also after a rectangle request made one.
    deleteEditor();

    if (parentWindow == nullptr)
        return 0;

    editorComp = EditorCompWrapper::create (*filter);

    if (editorComp == nullptr || ! editorComp->attachToHost (parentWindow))
    {
        // Returns to the closed state, so a failed opening leaves no unattached editor behind.
        deleteEditor();
        return 0;
    }

    return 1;
}

intptr_t JuceVSTWrapper::handleEditClose()
{
    deleteEditor();
    return 0;
}

intptr_t JuceVSTWrapper::handleEditIdle()
{
    // Runs with or without an open editor, and makes the background thread hold back for the next
    // half second.
    FrameworkSession::dispatchPendingEventsOnHostThread();
    return 0;
}

void JuceVSTWrapper::deleteEditor()
{
    // Returning early spares a close without an editor the wait for the event loop.
    if (editorComp == nullptr)
        return;

    // The destructor and handleEditOpen already hold the loop here; the lock is recursive, so
    // taking it again does not block.
    const FrameworkSession::HostThreadScope hostThread;
    editorComp.reset();
}
