/*
 * Keeps programs in an owned list and turns it into bytes and back. A chunk is a 32-bit program
 * count, then for each program its name, a zero byte, a 32-bit byte count and the value bytes; a
 * lone program named Init with 26 values takes 4 + 4 + 1 + 4 + 104 = 117 bytes. Values come from
 * the parameter manager in storeProgramValues, while reading a chunk fills only the programs and
 * leaves the parameters alone.
 */
#include "parameters/ProgramBank.h"

#include "parameters/PluginParameterManager.h"
#include "vst2/EightBitText.h"

#include <bit>
#include <cstring>

static_assert (std::endian::native == std::endian::little, "the chunk and program values are little-endian");

ProgramRecord* ProgramBank::getProgramRecord (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, programs.size()) ? programs.getUnchecked (index) : nullptr;
}

juce::String ProgramBank::getProgramName (int index) const
{
    if (auto* program = getProgramRecord (index))
        return program->name;

    return "Unknown Program";
}

void ProgramBank::setProgramName (int index, const juce::String& name)
{
    if (auto* program = getProgramRecord (index))
        program->name = name;
}

void ProgramBank::storeProgramValues (int index, const PluginParameterManager& manager)
{
    if (auto* program = getProgramRecord (index))
    {
        // appendRawValues adds to the end, so without emptying the block a second store would
        // double it.
        program->values.setSize (0);
        manager.appendRawValues (program->values);
    }
}

// The pointer stays valid while the program is in the list; adding others does not move it, since
// the list holds pointers.
juce::MemoryBlock* ProgramBank::getProgramValues (int index) const noexcept
{
    if (auto* program = getProgramRecord (index))
        return &program->values;

    return nullptr;
}

int ProgramBank::addProgram (const PluginParameterManager& manager, const juce::String& name)
{
    programs.add (new ProgramRecord());
    const int index = programs.size() - 1;
    storeProgramValues (index, manager);
    setProgramName (index, name);
    return index;
}

void ProgramBank::clearPrograms()
{
    while (! programs.isEmpty())
        programs.removeLast();

    programs.clear();
}

//==============================================================================
namespace
{
void appendInt32 (juce::MemoryBlock& block, int32_t value)
{
    block.append (&value, sizeof (value));
}

int32_t readInt32 (const unsigned char* bytes)
{
    int32_t value;
    std::memcpy (&value, bytes, sizeof (value));
    return value;
}

} // namespace

void ProgramBank::writeStateChunk (juce::MemoryBlock& destination) const
{
    appendInt32 (destination, (int32_t) programs.size());

    for (auto* program : programs)
    {
        const int length = juce::jmin (maxChunkNameLength, program->name.length());

        for (int i = 0; i < length; ++i)
        {
            const auto byte = EightBitText::byteAt (program->name, i);
            destination.append (&byte, 1);
        }

        const unsigned char terminator = 0;
        destination.append (&terminator, 1);

        appendInt32 (destination, (int32_t) program->values.getSize());
        destination.append (program->values.getData(), program->values.getSize());
    }
}

void ProgramBank::readStateChunk (const void* data, int sizeInBytes)
{
    // Comes before the checks, so null or too short data leaves an empty bank.
    clearPrograms();

    if (data == nullptr || sizeInBytes < 4)
        return;

    const auto* bytes = static_cast<const unsigned char*> (data);
    const auto size = (size_t) sizeInBytes;
    const int32_t programCount = readInt32 (bytes);
    size_t pos = 4;

    for (int32_t entry = 0; entry < programCount; ++entry)
    {
        const auto* nameStart = bytes + pos;
        // pos never passes size, so size - pos cannot wrap. At the end of the data the search
        // covers zero bytes and fails, which stops a count larger than the programs present; a
        // negative count never enters the loop.
        const auto* terminator = static_cast<const unsigned char*> (std::memchr (nameStart, 0, size - pos));

        if (terminator == nullptr)
            return;

        const auto nameLength = (size_t) (terminator - nameStart);
        pos += nameLength + 1;

        if (size - pos < 4)
            return;

        const int32_t valuesByteCount = readInt32 (bytes + pos);
        pos += 4;

        // Compared with the bytes left instead of being added to pos first, so a huge count cannot
        // overflow a sum.
        if (valuesByteCount < 0 || (size_t) valuesByteCount > size - pos)
            return;

        // Built only once all its fields are known to fit, so no partial program joins the list.
        auto program = std::make_unique<ProgramRecord>();
        program->name = EightBitText::fromBytes (nameStart, nameLength);
        program->values.append (bytes + pos, (size_t) valuesByteCount);
        programs.add (program.release());
        pos += (size_t) valuesByteCount;
    }
}
