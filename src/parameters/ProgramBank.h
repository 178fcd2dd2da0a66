#pragma once

#include "parameters/ProgramRecord.h"

class PluginParameterManager;

/** The ordered, owning list of programs, and the state chunk that holds them all.

    A program's index is its position; bad indices (negative, or not below the
    count) are answered with no record, "Unknown Program" or no action.
*/
class ProgramBank
{
public:
    ProgramBank() = default;

    int size() const noexcept { return programs.size(); }

    ProgramRecord* getProgramRecord (int index) const noexcept;
    juce::String getProgramName (int index) const;
    void setProgramName (int index, const juce::String& name);
    void storeProgramValues (int index, const PluginParameterManager& manager);
    juce::MemoryBlock* getProgramValues (int index) const noexcept;
    int addProgram (const PluginParameterManager& manager, const juce::String& name);
    void clearPrograms();

    /** Exchanges the programs of two banks; allocates nothing. */
    void swapWith (ProgramBank& other) noexcept;

    /** Appends the whole bank as a state chunk to the block, in one allocation; when that
        fails (std::bad_alloc), the block is left as it was. */
    void writeStateChunk (juce::MemoryBlock& destination) const;

    /** Replaces the bank with the programs of a chunk. Any bytes are accepted: reading
        stops at the first field that does not fit whole and keeps the programs before it.
        When memory runs out while reading (std::bad_alloc), the bank is left as it was. */
    void readStateChunk (const void* data, int sizeInBytes);

    /** Longest name the chunk stores, in characters. */
    static constexpr int maxChunkNameLength = 32;

private:
    juce::OwnedArray<ProgramRecord> programs;

    JUCE_DECLARE_NON_COPYABLE (ProgramBank)
};
