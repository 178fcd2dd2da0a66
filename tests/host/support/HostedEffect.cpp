#include "HostedEffect.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <unordered_map>

namespace testhost
{
/** A MIDI event: the common event header, then the MIDI fields. */
struct MidiEventRecord
{
    // Must stay the first member: sendMidi() hands out the address of this header as the address
    // of the whole event.
    vst2::VstEvent header;
    int32_t noteLength;
    int32_t noteOffset;
    char midiData[4];
    char detune;
    char noteOffVelocity;
    char reserved1;
    char reserved2;
};

// The plug-in reads these bytes directly, so the layout may not drift. The fields after the header
// take 4 + 4 + 4 + 4 × 1 = 16 bytes, which leaves 16 for the header.
static_assert (sizeof (MidiEventRecord) == 32, "a VST MIDI event is 32 bytes");

namespace
{
constexpr int32_t midiEventType = vst2::kVstMidiType;

// Larger than any text the interface allows (64 at most), so an overrun lands in our
// buffer where it can be measured, not in someone else's memory.
constexpr std::size_t stringBufferSize = 512;

// 0xFE never occurs in UTF-8 and is a rare Latin-1 letter: a plug-in writing it is unlikely.
constexpr char guardByte = static_cast<char> (0xFE);

// Bounds the scan of a canDo query, so text without a terminator is cut at 256 characters in the
// log.
constexpr std::size_t canDoTextLimit = 256;

/** Which instance a callback belongs to.

    During the entry call the host does not know the effect's address yet (the plug-in
    may pass null or the record it is still building), so calls arriving then go to the
    instance under construction. One entry call runs at a time, so that instance is
    unambiguous, whichever thread the plug-in calls from. Afterwards the address is the
    key; AEffect::user stays free for the host's own use.
*/
struct Registry
{
    std::mutex lock; // held while a callback is answered, so an instance cannot go away under it
    std::unordered_map<const vst2::AEffect*, HostedEffect*> effects;
    HostedEffect* constructing = nullptr;
    std::mutex constructionLock;
    // Atomic because getUnroutedCalls() reads it without taking the lock.
    std::atomic<std::size_t> unroutedCalls{0};
};

Registry& registry()
{
    // Built on first use, so an instance created during static initialisation still finds it
    // ready.
    static Registry instance;
    return instance;
}
} // namespace

//==============================================================================
vst2::VstTimeInfo makeTimeInfo (double tempo, double sampleRate)
{
    // Fields not set below stay zero, and the flags present those zeros as real positions: the
    // transport stands at the very start.
    vst2::VstTimeInfo info{};
    info.sampleRate = sampleRate;
    info.tempo = tempo;
    info.timeSigNumerator = 4;
    info.timeSigDenominator = 4;
    info.flags = vst2::kVstTransportPlaying | vst2::kVstPpqPosValid | vst2::kVstTempoValid | vst2::kVstBarsValid
                 | vst2::kVstTimeSigValid;
    return info;
}

Channels makeChannels (std::size_t channelCount, std::size_t frames, float value)
{
    return Channels (channelCount, std::vector<float> (frames, value));
}

//==============================================================================
HostedEffect::HostedEffect (const PluginLibrary& library, HostSettings settings)
    : hostVersion (settings.version),
      sampleRate (settings.sampleRate),
      blockSize (settings.blockSize),
      hasTimeInfo (settings.timeInfo.has_value()),
      timeInfo (settings.timeInfo.value_or (vst2::VstTimeInfo{}))
{
    // The effect stays null here; dispatch() then returns 0, while the process calls throw.
    if (! library.isLoaded())
        return;

    Registry& routes = registry();
    // Held until the constructor ends, so there is one instance under construction at a time. The
    // routing lock is taken only in short scopes before and after the entry call: the plug-in
    // calls back during that call, and the callback needs the same lock.
    std::lock_guard oneEntryCallAtATime (routes.constructionLock);
    {
        std::lock_guard lock (routes.lock);
        routes.constructing = this;
    }

    vst2::AEffect* created = library.getEntryPoint() (&HostedEffect::hostCallback);

    {
        // The switch from "under construction" to "known by address" happens under one lock, so no
        // callback can fall between the two routes.
        std::lock_guard lock (routes.lock);
        routes.constructing = nullptr;
        if (created != nullptr)
            routes.effects[created] = this;
    }
    effect = created;
    PluginLibrary::keepLoadedLibrariesMapped();

    if (effect != nullptr)
    {
        // Negative counts are treated as zero; cast directly to an unsigned size they would ask
        // for an enormous reservation.
        inputPointers.reserve (static_cast<std::size_t> (std::max (effect->numInputs, 0)));
        outputPointers.reserve (static_cast<std::size_t> (std::max (effect->numOutputs, 0)));
    }
}

HostedEffect::~HostedEffect()
{
    close();
}

//==============================================================================
void HostedEffect::setHostVersion (intptr_t version)
{
    hostVersion = version;
}

void HostedEffect::setTimeInfo (std::optional<vst2::VstTimeInfo> newTimeInfo)
{
    // Cleared before the record is overwritten, so a request arriving meanwhile gets 0. A plug-in
    // that kept the earlier pointer still reads this same record, which is why the change must not
    // overlap processing.
    hasTimeInfo = false;
    if (newTimeInfo)
    {
        timeInfo = *newTimeInfo;
        hasTimeInfo = true;
    }
}

void HostedEffect::setRecording (bool shouldRecord)
{
    recording = shouldRecord;
}

void HostedEffect::setCallHandler (CallHandler handler)
{
    callHandler = std::move (handler);
}

std::vector<HostCall> HostedEffect::getCalls() const
{
    // Returns a snapshot, so the caller can walk it while the plug-in goes on adding calls.
    std::lock_guard lock (recordLock);
    return calls;
}

std::vector<AutomationEvent> HostedEffect::getAutomation() const
{
    std::lock_guard lock (recordLock);
    return automation;
}

std::size_t HostedEffect::countCalls (int32_t opcode) const
{
    // Sees logged calls only: those made while recording was off are missing here, though time
    // requests still show in getTimeRequests().
    std::lock_guard lock (recordLock);
    return static_cast<std::size_t> (
        std::count_if (calls.begin(), calls.end(), [opcode] (const HostCall& call) { return call.opcode == opcode; }));
}

void HostedEffect::clearRecords()
{
    std::lock_guard lock (recordLock);
    calls.clear();
    automation.clear();
    timeRequests = 0;
}

std::size_t HostedEffect::getUnroutedCalls()
{
    return registry().unroutedCalls.load();
}

//==============================================================================
intptr_t HostedEffect::hostCallback (vst2::AEffect* caller, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                     float opt)
{
    Registry& routes = registry();
    HostedEffect* host = nullptr;
    intptr_t result = 0;
    {
        std::lock_guard lock (routes.lock);

        if (auto found = routes.effects.find (caller); found != routes.effects.end())
            host = found->second;
        else
            host = routes.constructing;

        if (host == nullptr)
        {
            ++routes.unroutedCalls;
            return opcode == vst2::audioMasterVersion ? vst2::vstVersion : 0;
        }

        result = host->answer (opcode, index, value, ptr, opt);
    }

    // Outside the registry's lock: a handler may block, or call the plug-in, which may call
    // back from another thread meanwhile. The test keeps the instance alive while it can run.
    if (host->callHandler)
        host->callHandler ({opcode, index, value, opt, {}});

    return result;
}

intptr_t HostedEffect::answer (int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    // Counted before the recording check, so long runs with the log off still show whether the
    // plug-in asks for the time.
    if (opcode == vst2::audioMasterGetTime)
        ++timeRequests;

    if (recording)
    {
        HostCall call{opcode, index, value, opt, {}};
        if (opcode == vst2::audioMasterCanDo && ptr != nullptr)
        {
            const auto* text = static_cast<const char*> (ptr);
            call.text.assign (text, strnlen (text, canDoTextLimit));
        }

        // Taken after the text is copied, and inside the registry lock the callback already holds.
        // Code holding this lock must not go on to take the registry's, or the two could deadlock.
        std::lock_guard lock (recordLock);
        calls.push_back (std::move (call));
        if (opcode == vst2::audioMasterAutomate)
            automation.push_back ({index, opt});
    }

    switch (opcode)
    {
        case vst2::audioMasterVersion:
            return hostVersion;
        case vst2::audioMasterGetTime:
            // Hands out the address of the member, not a copy, so it stays valid as long as this
            // instance does.
            return hasTimeInfo ? reinterpret_cast<intptr_t> (&timeInfo) : 0;
        case vst2::audioMasterGetSampleRate:
            // The reply is an integer, so a fractional rate is truncated: 44100.5 is answered as
            // 44100.
            return static_cast<intptr_t> (sampleRate);
        case vst2::audioMasterGetBlockSize:
            return blockSize;
        case vst2::audioMasterWantMidi:
        case vst2::audioMasterSizeWindow:
            return 1;
        default:
            return 0; // automate, idle, canDo and anything unknown
    }
}

//==============================================================================
intptr_t HostedEffect::dispatch (int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    if (effect == nullptr)
        return 0;
    return effect->dispatcher (effect, opcode, index, value, ptr, opt);
}

intptr_t HostedEffect::open()
{
    return dispatch (vst2::effOpen);
}

void HostedEffect::close()
{
    if (effect == nullptr)
        return;

    // Must come while the effect is still set, since suspend() goes through dispatch(), which does
    // nothing on null.
    if (resumed)
        suspend();

    PluginLibrary::keepLoadedLibrariesMapped(); // also those loaded since the entry call
    vst2::AEffect* closing = effect;
    // Called without the registry lock, as closing may trigger callbacks. Afterwards the record
    // may be freed, so its address serves only as a key to erase.
    closing->dispatcher (closing, vst2::effClose, 0, 0, nullptr, 0.0f);

    // Only now: the plug-in may still call back while it closes.
    Registry& routes = registry();
    std::lock_guard lock (routes.lock);
    routes.effects.erase (closing);
    effect = nullptr;
}

void HostedEffect::resume (double newSampleRate, int32_t newBlockSize)
{
    // First, so a plug-in that asks back while it prepares hears the same figures.
    sampleRate = newSampleRate;
    blockSize = newBlockSize;

    // Rate and block size go out while the effect is still switched off; the last call turns it
    // on. The rate is narrowed to a float on the way, though audioMasterGetSampleRate answers from
    // the double.
    dispatch (vst2::effSetSampleRate, 0, 0, nullptr, static_cast<float> (newSampleRate));
    dispatch (vst2::effSetBlockSize, 0, newBlockSize);
    dispatch (vst2::effMainsChanged, 0, 1);
    resumed = true;
}

void HostedEffect::suspend()
{
    dispatch (vst2::effMainsChanged, 0, 0);
    resumed = false;
}

//==============================================================================
StringReply HostedEffect::getString (int32_t opcode, int32_t index, intptr_t value)
{
    std::vector<char> buffer (stringBufferSize, guardByte);
    const intptr_t result = dispatch (opcode, index, value, buffer.data());

    // Searches backwards for the last byte that differs from the guard. If "Mix" is written and
    // padded with zeros to 8 bytes, written is 8, the text is "Mix" and terminated is true. If
    // nothing is written, written is 0, the text is empty and terminated is false.
    const auto lastWritten = std::find_if (buffer.rbegin(), buffer.rend(), [] (char c) { return c != guardByte; });
    const auto written = static_cast<std::size_t> (buffer.rend() - lastWritten);
    const auto writtenEnd = buffer.begin() + static_cast<std::ptrdiff_t> (written);
    const auto zero = std::find (buffer.begin(), writtenEnd, '\0');

    return {std::string (buffer.begin(), zero), written, zero != writtenEnd, result};
}

intptr_t HostedEffect::canDo (const std::string& text)
{
    // The copy lives only for this call.
    std::string query = text; // the dispatcher takes a non-const pointer
    return dispatch (vst2::effCanDo, 0, 0, query.data());
}

float HostedEffect::getParameter (int32_t index)
{
    return effect != nullptr ? effect->getParameter (effect, index) : 0.0f;
}

void HostedEffect::setParameter (int32_t index, float value)
{
    if (effect != nullptr)
        effect->setParameter (effect, index, value);
}

//==============================================================================
int32_t HostedEffect::bindChannels (Channels& inputs, Channels& outputs)
{
    if (effect == nullptr)
        throw std::logic_error ("no effect to process");
    // Extra channels are accepted and bound too; the plug-in's own counts set only the minimum.
    if (inputs.size() < static_cast<std::size_t> (std::max (effect->numInputs, 0))
        || outputs.size() < static_cast<std::size_t> (std::max (effect->numOutputs, 0)))
        throw std::invalid_argument ("fewer channels than the effect has");

    // The first output sets the block length. With 512 frames there, an input of 600 is accepted
    // and only its first 512 are used, while one of 400 throws before the plug-in is called.
    const std::size_t frames = ! outputs.empty()  ? outputs.front().size()
                               : ! inputs.empty() ? inputs.front().size()
                                                  : 0;

    // resize() within the reserved capacity: no allocation after the first block.
    inputPointers.resize (inputs.size());
    outputPointers.resize (outputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i)
    {
        if (inputs[i].size() < frames)
            throw std::invalid_argument ("an input channel is shorter than the block");
        // Valid until the caller resizes that channel, so the pointers are bound afresh for every
        // block.
        inputPointers[i] = inputs[i].data();
    }
    for (std::size_t i = 0; i < outputs.size(); ++i)
    {
        if (outputs[i].size() < frames)
            throw std::invalid_argument ("an output channel is shorter than the block");
        outputPointers[i] = outputs[i].data();
    }
    return static_cast<int32_t> (frames);
}

void HostedEffect::process (Channels& inputs, Channels& outputs)
{
    const int32_t frames = bindChannels (inputs, outputs);
    process (inputPointers.data(), outputPointers.data(), frames);
}

void HostedEffect::processReplacing (Channels& inputs, Channels& outputs)
{
    const int32_t frames = bindChannels (inputs, outputs);
    processReplacing (inputPointers.data(), outputPointers.data(), frames);
}

void HostedEffect::process (float** inputs, float** outputs, int32_t frames)
{
    if (effect == nullptr || effect->process == nullptr)
        throw std::logic_error ("the effect has no accumulating process");
    effect->process (effect, inputs, outputs, frames);
}

void HostedEffect::processReplacing (float** inputs, float** outputs, int32_t frames)
{
    if (effect == nullptr || effect->processReplacing == nullptr)
        throw std::logic_error ("the effect has no replacing process");
    effect->processReplacing (effect, inputs, outputs, frames);
}

//==============================================================================
std::vector<uint8_t> HostedEffect::getChunk (bool isPreset)
{
    void* data = nullptr;
    const intptr_t size = dispatch (vst2::effGetChunk, isPreset ? 1 : 0, 0, &data);
    // The bytes belong to the plug-in, hence the copy below; a null address or a size of zero or
    // less gives an empty result.
    if (data == nullptr || size <= 0)
        return {};

    const auto* bytes = static_cast<const uint8_t*> (data);
    return {bytes, bytes + size};
}

intptr_t HostedEffect::setChunk (const std::vector<uint8_t>& bytes, bool isPreset)
{
    // Freed on return, so the plug-in has to take what it needs during the call.
    std::vector<uint8_t> copy = bytes; // the plug-in gets a non-const pointer
    return dispatch (vst2::effSetChunk, isPreset ? 1 : 0, static_cast<intptr_t> (copy.size()),
                     copy.empty() ? nullptr : copy.data());
}

intptr_t HostedEffect::sendMidi (const std::vector<MidiMessage>& messages)
{
    // Sized once before any address is taken, since growing it later would move the events the
    // list points to. Fields not filled below, such as note length and detune, stay zero.
    midiEvents.assign (messages.size(), MidiEventRecord{});
    for (std::size_t i = 0; i < messages.size(); ++i)
    {
        MidiEventRecord& event = midiEvents[i];
        event.header = {midiEventType, static_cast<int32_t> (sizeof (MidiEventRecord)), messages[i].deltaFrames, 0};
        event.midiData[0] = static_cast<char> (messages[i].status);
        event.midiData[1] = static_cast<char> (messages[i].data1);
        event.midiData[2] = static_cast<char> (messages[i].data2);
    }

    // VstEvents declares room for two pointers; the list really holds one per event, so
    // it is laid out by hand in word-aligned storage.
    constexpr std::size_t listOffset = offsetof (vst2::VstEvents, events);
    static_assert (listOffset % sizeof (uintptr_t) == 0);
    // At least two slots, to cover the declared array even for an empty list. With a list offset
    // of 16 and 8-byte words, three messages take 2 + 3 = 5 words, and none take 2 + 2 = 4 with a
    // count of 0.
    const std::size_t pointerCount = std::max<std::size_t> (messages.size(), 2);
    eventList.assign (listOffset / sizeof (uintptr_t) + pointerCount, 0);

    auto* bytes = reinterpret_cast<unsigned char*> (eventList.data());
    const auto count = static_cast<int32_t> (messages.size());
    std::memcpy (bytes + offsetof (vst2::VstEvents, numEvents), &count, sizeof (count));
    for (std::size_t i = 0; i < messages.size(); ++i)
    {
        vst2::VstEvent* event = &midiEvents[i].header;
        // Copies the pointer itself, not the event. Both buffers are members, so list and events
        // remain readable after the dispatch returns, until the next sendMidi() replaces them.
        std::memcpy (bytes + listOffset + i * sizeof (event), &event, sizeof (event));
    }
    return dispatch (vst2::effProcessEvents, 0, 0, eventList.data());
}

} // namespace testhost
