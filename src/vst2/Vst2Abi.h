/*
 * Fixes the numbers and memory layouts by which separately built host and plug-in binaries
 * understand each other. The host passes its HostCallback to the plug-in's EntryPoint and gets an
 * AEffect back, then makes its calls through the function pointers in that record. Dispatcher
 * calls carry an EffectOpcode, calls the other way a HostOpcode, and the opcode decides what
 * index, value, ptr and opt mean. Field order, widths and values are therefore a contract:
 * changing one still compiles but breaks hosts already built.
 */
#pragma once

#include <cstdint>

/** The binary interface between a VST 2 host and a plug-in on 64-bit Linux.

    Our own declarations of the record layouts, opcodes and flags that hosts and
    plug-ins exchange. Shared by the plug-in's wrapper and by the test host, so a
    test that loads a third-party plug-in also checks these numbers.
*/
namespace vst2
{
struct AEffect;

using HostCallback = intptr_t (*) (AEffect*, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
using DispatcherProc = intptr_t (*) (AEffect*, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
using ProcessProc = void (*) (AEffect*, float** inputs, float** outputs, int32_t sampleFrames);
using ProcessDoubleProc = void (*) (AEffect*, double** inputs, double** outputs, int32_t sampleFrames);
using SetParameterProc = void (*) (AEffect*, int32_t index, float value);
using GetParameterProc = float (*) (AEffect*, int32_t index);
using EntryPoint = AEffect* (*) (HostCallback);

// Compare it as an integer: in little-endian memory the bytes run P, t, s, V.
constexpr int32_t effectMagic = 0x56737450; // 'VstP'

struct AEffect
{
    int32_t magic;
    DispatcherProc dispatcher;
    ProcessProc process; // accumulating
    SetParameterProc setParameter;
    GetParameterProc getParameter;
    int32_t numPrograms;
    int32_t numParams;
    int32_t numInputs;
    int32_t numOutputs;
    int32_t flags;
    intptr_t reserved1;
    intptr_t reserved2;
    int32_t initialDelay;
    int32_t realQualities;
    int32_t offQualities;
    float ioRatio;
    void* object;
    void* user;
    int32_t uniqueID;
    int32_t version;
    // Overwrites the outputs where process adds to them: over an output of -0.375, a result r
    // leaves r here and -0.375 + r there.
    ProcessProc processReplacing;
    ProcessDoubleProc processDoubleReplacing;
    char future[56];
};

// On 64-bit, padding after magic and after flags aligns the next 8-byte members, so future starts
// at byte 136 and 136 + 56 = 192. Other pointer sizes skip the check.
static_assert (sizeof (void*) != 8 || sizeof (AEffect) == 192, "AEffect must be 192 bytes on 64-bit hosts");

enum EffectFlags : int32_t
{
    effFlagsHasEditor = 1,
    effFlagsCanReplacing = 0x10,
    effFlagsProgramChunks = 0x20,
    effFlagsIsSynth = 0x100,
    effFlagsNoSoundInStop = 0x200,
    effFlagsCanDoubleReplacing = 0x1000
};

// The numbering has gaps, so each value is written out. Arguments travel in different slots:
// effSetProgram takes its number in value, effSetSampleRate its rate in opt.
enum EffectOpcode : int32_t
{
    effOpen = 0,
    effClose = 1,
    effSetProgram = 2,
    effGetProgram = 3,
    effSetProgramName = 4,
    effGetProgramName = 5,
    effGetParamLabel = 6,
    effGetParamDisplay = 7,
    effGetParamName = 8,
    effSetSampleRate = 10,
    effSetBlockSize = 11,
    effMainsChanged = 12,
    effEditGetRect = 13,
    effEditOpen = 14,
    effEditClose = 15,
    effEditIdle = 19,
    effGetChunk = 23,
    effSetChunk = 24,
    effProcessEvents = 25,
    effCanBeAutomated = 26,
    effString2Parameter = 27,
    effGetProgramNameIndexed = 29,
    effGetInputProperties = 33,
    effGetOutputProperties = 34,
    effGetPlugCategory = 35,
    effSetBypass = 44,
    effGetEffectName = 45,
    effGetVendorString = 47,
    effGetProductString = 48,
    effGetVendorVersion = 49,
    effVendorSpecific = 50,
    effCanDo = 51,
    effGetTailSize = 52,
    effGetParameterProperties = 56,
    effKeysRequired = 57,
    effGetVstVersion = 58
};

// Numbered separately from EffectOpcode: 0 is audioMasterAutomate here but effOpen there.
enum HostOpcode : int32_t
{
    audioMasterAutomate = 0,
    audioMasterVersion = 1,
    audioMasterIdle = 3,
    audioMasterWantMidi = 6,
    audioMasterGetTime = 7,
    audioMasterProcessEvents = 8,
    audioMasterIOChanged = 13,
    audioMasterSizeWindow = 15,
    audioMasterGetSampleRate = 16,
    audioMasterGetBlockSize = 17,
    audioMasterGetCurrentProcessLevel = 23,
    audioMasterCanDo = 37,
    audioMasterBeginEdit = 43,
    audioMasterEndEdit = 44
};

enum PlugCategory : int32_t
{
    kPlugCategEffect = 1,
    kPlugCategSynth = 2
};

constexpr int32_t vstVersion = 2400;

struct VstTimeInfo
{
    double samplePos;
    double sampleRate;
    double nanoSeconds;
    double ppqPos;
    double tempo;
    double barStartPos;
    double cycleStartPos;
    double cycleEndPos;
    int32_t timeSigNumerator;
    int32_t timeSigDenominator;
    int32_t smpteOffset;
    int32_t smpteFrameRate;
    int32_t samplesToNextClock;
    int32_t flags;
};

// Bits that combine in VstTimeInfo::flags; a tempo counts only while kVstTempoValid is set.
enum TimeInfoFlags : int32_t
{
    kVstTransportPlaying = 1 << 1,
    kVstPpqPosValid = 1 << 9,
    kVstTempoValid = 1 << 10,
    kVstBarsValid = 1 << 11,
    kVstTimeSigValid = 1 << 13
};

struct ERect
{
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};

struct VstEvent
{
    int32_t type; // 1: MIDI
    int32_t byteSize;
    int32_t deltaFrames;
    int32_t flags;
};

constexpr int32_t kVstMidiType = 1;

// Variable length: the pointers start at byte 16 on 64-bit, so five events need 16 + 5 * 8 = 56
// bytes, while sizeof covers two.
struct VstEvents
{
    int32_t numEvents;
    intptr_t reserved;
    VstEvent* events[2]; // numEvents entries in practice
};

} // namespace vst2
