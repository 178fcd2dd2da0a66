/*
 * Lays out a state chunk with small append helpers: a four-byte program count, then for each
 * program a zero-ended name, a four-byte value size and the value bytes. The count is passed
 * separately from the entries, so a chunk can claim more or fewer programs than it holds. The case
 * table builds on this with cuts at computed offsets and hand-made entries, and pairs each chunk
 * with the entries that a reader must keep.
 */
#pragma once

// State chunks built byte by byte, and the truncated and hostile chunks that both the
// unit tests (on the reader) and the host tests (through effSetChunk) feed the plug-in.
// Plain C++ only: the host tests see the plug-in through its binary interface alone.

#include <bit>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace chunkbytes
{
using Bytes = std::vector<uint8_t>;

// Little-endian whatever the machine, so the expected bytes are written out here
// rather than borrowed from the plug-in's own writer.
inline void appendInt32 (Bytes& bytes, int32_t value)
{
    // Unsigned, so the shifts below work on the plain bit pattern. 104 becomes 68 00 00 00 and -4
    // becomes fc ff ff ff.
    const auto bits = (uint32_t) value;

    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back ((uint8_t) (bits >> shift));
}

inline void appendFloat (Bytes& bytes, float value)
{
    // Keeps the float's bits and does not convert its value: 1.0f is 0x3f800000 and is written as
    // 00 00 80 3f.
    appendInt32 (bytes, std::bit_cast<int32_t> (value));
}

inline Bytes floatBytes (const std::vector<float>& values)
{
    Bytes bytes;

    for (float value : values)
        appendFloat (bytes, value);

    return bytes;
}

/** One program entry as it lies in a chunk: the name's bytes (no zero) and the value bytes. */
struct Entry
{
    // May be longer than the 32 characters that the plug-in writes, since the reader takes longer
    // names too.
    std::string name;
    // Raw bytes rather than floats, so an entry can hold a size that is not a multiple of four.
    Bytes values;
};

inline void appendEntry (Bytes& bytes, const Entry& entry)
{
    bytes.insert (bytes.end(), entry.name.begin(), entry.name.end());
    // The zero ends the name, so even an empty name takes one byte and the smallest entry is five
    // bytes long.
    bytes.push_back (0);
    appendInt32 (bytes, (int32_t) entry.values.size());
    bytes.insert (bytes.end(), entry.values.begin(), entry.values.end());
}

// Does not compare programCount with the number of entries; the hostile cases depend on being able
// to make the two disagree.
inline Bytes makeChunk (int32_t programCount, const std::vector<Entry>& entries)
{
    Bytes bytes;
    appendInt32 (bytes, programCount);

    for (const auto& entry : entries)
        appendEntry (bytes, entry);

    return bytes;
}

// The caller must keep count within the size of bytes, because the end iterator is not checked.
inline Bytes firstBytes (const Bytes& bytes, std::size_t count)
{
    return {bytes.begin(), bytes.begin() + (std::ptrdiff_t) count};
}

//==============================================================================
// Three well-formed programs: the factory figures as plain floats.
inline Entry longEntry()
{
    // 26 floats in parameter order, 104 bytes, which makes the whole entry 4 + 1 + 4 + 104 = 113
    // bytes long. The tests take the first four as delay times and the four from -0.78 on as pans.
    return {"Long", floatBytes ({110.0f, 310.0f, 850.0f, 1100.0f, 0.125f, 0.15625f, 0.34375f, 0.0625f, 0.25f,
                                 0.25f,  0.15f,  0.15f,  -0.78f,  0.75f,  -0.23f,   0.3f,     0.65f,   0.65f,
                                 0.45f,  0.35f,  0.4f,   0.4f,    0.4f,   0.4f,     0.1f,     0.0f})};
}

inline Entry mediumEntry()
{
    // Its name takes 13 bytes plus the zero, so the entry is 122 bytes long. The delay times
    // differ from those of "Long", which lets a test tell which program was loaded.
    return {"Medium (sync)", floatBytes ({70.0f, 120.0f, 362.0f, 800.0f, 0.125f, 0.15625f, 0.34375f, 0.0625f, 0.25f,
                                          0.25f, 0.15f,  0.15f,  -0.78f, 0.75f,  -0.23f,   0.3f,     0.65f,   0.65f,
                                          0.52f, 0.52f,  0.4f,   0.4f,   0.4f,   0.4f,     0.3f,     1.0f})};
}

inline Entry shortEntry()
{
    return {"Short", floatBytes ({40.0f, 74.0f, 102.0f, 130.0f, 0.0625f, 0.09375f, 0.0625f, 0.03125f, 0.25f,
                                  0.25f, 0.15f, 0.15f,  -0.78f, 0.75f,   -0.23f,   0.3f,    0.65f,    0.65f,
                                  0.65f, 0.65f, 0.4f,   0.4f,   0.4f,    0.4f,     0.4f,    0.0f})};
}

/** A chunk as the reader might meet it, and the programs it must leave in the bank. */
struct ChunkCase
{
    // Names the case in the test's trace output when an expectation fails.
    std::string description;
    Bytes bytes;
    // The entries that lie whole before the first field that does not fit, in chunk order.
    std::vector<Entry> expected;
};

inline std::vector<ChunkCase> hostileChunkCases()
{
    const Entry a = longEntry(), b = mediumEntry(), c = shortEntry();
    const Bytes whole = makeChunk (3, {a, b, c});

    // Where the second entry's fields begin.
    const std::size_t second = 4 + a.name.size() + 5 + a.values.size();
    const std::size_t secondCount = second + b.name.size() + 1;
    const std::size_t secondValues = secondCount + 4;

    // An entry whose valuesByteCount is given, followed by 104 bytes whatever it says.
    const auto withCount = [] (const std::string& name, int32_t count)
    {
        Bytes bytes (name.begin(), name.end());
        bytes.push_back (0);
        appendInt32 (bytes, count);
        // The number of bytes that follow is fixed, so 104 is the largest count that fits and 105
        // is one too many.
        bytes.resize (bytes.size() + 104, 0x3f);
        return bytes;
    };

    // Takes the first chunk by value and extends that copy, so whole stays unchanged for the other
    // cases.
    const auto joined = [] (Bytes first, const Bytes& rest)
    {
        first.insert (first.end(), rest.begin(), rest.end());
        return first;
    };

    std::string latin;
    // 128 characters with the top bit set. A reader that treats them as signed, decodes them as
    // UTF-8 or cuts the name at 32 would not give this name back.
    for (int code = 128; code < 256; ++code)
        latin.push_back ((char) code);

    // Five bytes per entry, so the chunk is 4 + 1000 * 5 = 5004 bytes. It shows that a large count
    // is honoured when the data really holds that many entries.
    std::vector<Entry> tinyEntries (1000, Entry{});

    // Most cases start from well-formed bytes and break one field. The added bad entries follow a
    // count of 3, so the reader still looks for a second entry and has to stop there. The 64 bytes
    // of 0xff read as a count of -1, and the 64 zero bytes as a count of 0. When the count is
    // smaller than the number of entries, the rest is ignored like any trailing bytes.
    return {
        {"no bytes", {}, {}},
        {"3 bytes", {3, 0, 0}, {}},
        {"programCount 0 before a whole entry", makeChunk (0, {a}), {}},
        {"programCount -1 before a whole entry", makeChunk (-1, {a}), {}},
        {"programCount INT_MIN", makeChunk (INT_MIN, {a, b}), {}},
        {"only programCount", makeChunk (3, {}), {}},
        {"64 zero bytes", Bytes (64, 0), {}},
        {"64 bytes 0xff", Bytes (64, 0xff), {}},
        {"the three factory entries", whole, {a, b, c}},
        {"ends exactly after the first entry", firstBytes (whole, second), {a}},
        {"ends inside the second entry's name", firstBytes (whole, second + 3), {a}},
        {"ends just after the second entry's name", firstBytes (whole, secondCount), {a}},
        {"ends inside the second entry's valuesByteCount", firstBytes (whole, secondCount + 2), {a}},
        {"ends inside the second entry's values", firstBytes (whole, secondValues + 50), {a}},
        {"ends one byte before the last entry's end", firstBytes (whole, whole.size() - 1), {a, b}},
        {"programCount 1000 with three entries", makeChunk (1000, {a, b, c}), {a, b, c}},
        {"programCount INT_MAX with three entries", makeChunk (INT_MAX, {a, b, c}), {a, b, c}},
        {"programCount 2 with three entries", makeChunk (2, {a, b, c}), {a, b}},
        {"trailing bytes after the last entry", joined (whole, Bytes (37, 0xee)), {a, b, c}},
        {"valuesByteCount 0", makeChunk (3, {a, {"Empty", {}}, c}), {a, {"Empty", {}}, c}},
        {"valuesByteCount -4", joined (makeChunk (3, {a}), withCount ("Bad", -4)), {a}},
        {"valuesByteCount INT_MIN", joined (makeChunk (3, {a}), withCount ("Bad", INT_MIN)), {a}},
        {"valuesByteCount INT_MAX", joined (makeChunk (3, {a}), withCount ("Bad", INT_MAX)), {a}},
        {"valuesByteCount one more than remains", joined (makeChunk (3, {a}), withCount ("Bad", 105)), {a}},
        {"valuesByteCount exactly what remains",
         joined (makeChunk (3, {a}), withCount ("Fits", 104)),
         {a, {"Fits", Bytes (104, 0x3f)}}},
        {"valuesByteCount 10, not whole floats",
         makeChunk (1, {{"Ten", Bytes (10, 0x41)}}),
         {{"Ten", Bytes (10, 0x41)}}},
        {"valuesByteCount 200",
         makeChunk (1, {{"Long values", Bytes (200, 0x3e)}}),
         {{"Long values", Bytes (200, 0x3e)}}},
        {"a name with no zero byte", joined (Bytes{1, 0, 0, 0}, Bytes (40, 'n')), {}},
        {"a second name with no zero byte", joined (makeChunk (2, {a}), Bytes (40, 'n')), {a}},
        {"an empty name and no values", {1, 0, 0, 0, 0, 0, 0, 0, 0}, {{"", {}}}},
        {"a name of 100 bytes is read whole",
         makeChunk (1, {{std::string (100, 'x'), b.values}}),
         {{std::string (100, 'x'), b.values}}},
        {"name bytes 128 to 255", makeChunk (1, {{latin, c.values}}), {{latin, c.values}}},
        {"1000 entries of 5 bytes", makeChunk (1000, tinyEntries), tinyEntries},
    };
}
} // namespace chunkbytes
