/*
 * Keeps the programs in an owning list and turns that list into a byte chunk and back. A chunk is
 * a 32-bit program count, then for each program its name bytes, a zero byte, a 32-bit byte count
 * and the raw values. Both directions prepare their result first and touch the destination late:
 * writing measures the chunk before it allocates, and reading fills a separate list that is
 * swapped in at the end. The index-based methods go through one bounds-checked lookup, so a bad
 * index ends there.
 */
#include "parameters/ProgramBank.h"

#include "parameters/PluginParameterManager.h"
#include "vst2/EightBitText.h"

#include <bit>
#include <cstring>
#include <memory>
#include <new>

// Integers and values are copied byte for byte, with no swapping, so the machine's own byte order
// becomes the chunk's.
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
        // Gathered apart, so a program keeps its old values when memory runs out.
        juce::MemoryBlock values;
        manager.appendRawValues (values);
        // The swap allocates nothing; the old bytes leave with the local block.
        program->values.swapWith (values);
    }
}

// The pointer reaches into the record itself: it dangles once that program is deleted, and
// storeProgramValues changes the contents behind it.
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
    // The record must already be in the list, as both calls find it by index.
    storeProgramValues (index, manager);
    setProgramName (index, name);
    return index;
}

void ProgramBank::swapWith (ProgramBank& other) noexcept
{
    programs.swapWith (other.programs);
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
void writeInt32 (char* destination, int32_t value)
{
    // Names have any length, so a field can start at an odd address; memcpy copes with that where
    // a cast pointer would not.
    std::memcpy (destination, &value, sizeof (value));
}

int32_t readInt32 (const unsigned char* bytes)
{
    int32_t value;
    std::memcpy (&value, bytes, sizeof (value));
    return value;
}

/** Calls visit (name, nameLength, values, valuesByteCount) for each entry of a chunk that
    the reader takes, in order, and stops where the reader stops: at the first field that
    does not fit whole. */
template <typename Visitor>
void forEachEntry (const unsigned char* bytes, std::size_t size, Visitor&& visit)
{
    if (bytes == nullptr || size < 4)
        return;

    const int32_t programCount = readInt32 (bytes);
    std::size_t pos = 4;

    // A zero or negative count gives no entries. The count is only an upper limit, as the checks
    // below end the walk when the bytes run out.
    for (int32_t entry = 0; entry < programCount; ++entry)
    {
        const auto* nameStart = bytes + pos;
        // pos never passes size, so size - pos cannot wrap round; with no bytes left the search
        // finds nothing and the walk ends.
        const auto* terminator = static_cast<const unsigned char*> (std::memchr (nameStart, 0, size - pos));

        if (terminator == nullptr)
            return;

        const auto nameLength = (std::size_t) (terminator - nameStart);
        pos += nameLength + 1;

        if (size - pos < 4)
            return;

        const int32_t valuesByteCount = readInt32 (bytes + pos);
        pos += 4;

        // The sign is tested before the cast, which would turn -1 into a huge size.
        if (valuesByteCount < 0 || (std::size_t) valuesByteCount > size - pos)
            return;

        visit (nameStart, nameLength, bytes + pos, (std::size_t) valuesByteCount);
        pos += (std::size_t) valuesByteCount;
    }
}
} // namespace

void ProgramBank::writeStateChunk (juce::MemoryBlock& destination) const
{
    // Measuring and writing share this length, so they cannot disagree: a 40-character name counts
    // as 32 bytes in both.
    const auto nameBytes = [] (const ProgramRecord& program)
    { return (std::size_t) juce::jmin (maxChunkNameLength, program.name.length()); };

    // One program named "Init" with 8 value bytes takes 4 + (4 + 1 + 4 + 8) = 21 bytes.
    std::size_t chunkSize = 4;
    for (auto* program : programs)
        chunkSize += nameBytes (*program) + 1 + 4 + program->values.getSize();

    // One allocation for the whole chunk: when it fails, the block is as it was.
    const std::size_t start = destination.getSize();
    destination.setSize (start + chunkSize);
    auto* out = static_cast<char*> (destination.getData()) + start;

    writeInt32 (out, (int32_t) programs.size());
    out += 4;

    for (auto* program : programs)
    {
        const auto length = nameBytes (*program);

        for (std::size_t i = 0; i < length; ++i)
            *out++ = (char) EightBitText::byteAt (program->name, (int) i);

        *out++ = 0;

        writeInt32 (out, (int32_t) program->values.getSize());
        out += 4;

        // An empty block may have a null data pointer, which memcpy must not be given.
        if (program->values.getSize() > 0)
            std::memcpy (out, program->values.getData(), program->values.getSize());
        out += program->values.getSize();
    }
}

void ProgramBank::readStateChunk (const void* data, int sizeInBytes)
{
    const auto* bytes = static_cast<const unsigned char*> (data);
    const auto size = sizeInBytes > 0 ? (std::size_t) sizeInBytes : 0;

    // Measured first, so the list is allocated once; its growth reports no failure of its own.
    int count = 0;
    // Counts the entries really present, so a chunk that claims a million programs but holds two
    // reserves room for two.
    forEachEntry (bytes, size, [&count] (auto&&...) { ++count; });

    juce::OwnedArray<ProgramRecord> read;
    read.ensureStorageAllocated (count);

    if (count > 0 && read.data() == nullptr)
        throw std::bad_alloc();

    // Read into a list of its own: when memory runs out on the way, the bank stays as it was.
    forEachEntry (bytes, size,
                  [&read] (const unsigned char* name, std::size_t nameLength, const unsigned char* values,
                           std::size_t valuesByteCount)
                  {
                      auto program = std::make_unique<ProgramRecord>();
                      program->name = EightBitText::fromBytes (name, nameLength);
                      program->values.append (values, valuesByteCount);
                      // Room is already reserved, so the list does not grow while it takes over
                      // the pointer.
                      read.add (program.release());
                  });

    // The former programs are now in the local list and are deleted with it on return.
    programs.swapWith (read);
}
