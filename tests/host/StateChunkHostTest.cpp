/*
 * Checks that the whole plug-in state crosses as one chunk: a program count, then for each program
 * a name, a value count and the float values. Expected chunks are built here from decimal figures
 * with makeChunk(), sent through the same float conversions as the plug-in's values, and compared
 * byte for byte with getChunk(). Other tests load chunks, good and damaged, into fresh effects and
 * compare programs, parameters and rewritten bytes. The current program is stored from the live
 * values when a chunk is written, so the number of conversions a value has been through matters.
 */
#include "../unit/support/StateChunkBytes.h"
#include "OrvanelPlugin.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

using namespace testhost;
using namespace chunkbytes;

namespace
{
//==============================================================================
// The factory programs as the host must see them, worked out here from their
// decimal figures and the parameter ranges, not from the plug-in's own tables.
struct Range
{
    double minimum, maximum;
};

Range rangeOf (int index)
{
    if (index < 4)
        return {1.0, 2000.0}; // Delay, ms
    if (index >= 12 && index < 16)
        return {-1.0, 1.0}; // Pan
    return {0.0, 1.0};
}

// A raw write inside the plug-in goes to the host's normalised float and back.
float roundTrip (int index, float raw)
{
    const auto [minimum, maximum] = rangeOf (index);
    // The sums are done in double but each result is narrowed to float, and that is where a value
    // can move. Pan 0.3 becomes 0.65, held as 0.649999976, and comes back as 0.299999952.
    const auto normalised = (float) (((double) raw - minimum) / (maximum - minimum));
    return (float) (minimum + (maximum - minimum) * (double) normalised);
}

struct FactoryFigures
{
    const char* name;
    // In parameter order: position i belongs to parameter i.
    float values[26];
};

const FactoryFigures factoryFigures[3] = {
    {"Long", {110,   310,    850,  1100,  0.125f, 0.15625f, 0.34375f, 0.0625f, 0.25f, 0.25f, 0.15f, 0.15f, -0.78f,
              0.75f, -0.23f, 0.3f, 0.65f, 0.65f,  0.45f,    0.35f,    0.4f,    0.4f,  0.4f,  0.4f,  0.1f,  0}},
    {"Medium (sync)",
     {70,    120,    362,  800,   0.125f, 0.15625f, 0.34375f, 0.0625f, 0.25f, 0.25f, 0.15f, 0.15f, -0.78f,
      0.75f, -0.23f, 0.3f, 0.65f, 0.65f,  0.52f,    0.52f,    0.4f,    0.4f,  0.4f,  0.4f,  0.3f,  1}},
    {"Short", {40,    74,     102,  130,   0.0625f, 0.09375f, 0.0625f, 0.03125f, 0.25f, 0.25f, 0.15f, 0.15f, -0.78f,
               0.75f, -0.23f, 0.3f, 0.65f, 0.65f,   0.65f,    0.65f,   0.4f,     0.4f,  0.4f,  0.4f,  0.4f,  0}},
};

// Each program is captured after one trip; "Long" is then loaded (a second trip)
// and stored again from the live values when the chunk is written.
std::vector<float> factoryValues (int program)
{
    std::vector<float> values;

    for (int i = 0; i < 26; ++i)
    {
        float value = roundTrip (i, factoryFigures[program].values[i]);
        if (program == 0)
            value = roundTrip (i, value);
        values.push_back (value);
    }

    return values;
}

std::vector<Entry> factoryEntries()
{
    std::vector<Entry> entries;

    for (int p = 0; p < 3; ++p)
        entries.push_back ({factoryFigures[p].name, floatBytes (factoryValues (p))});

    return entries;
}

Bytes freshChunk()
{
    return makeChunk (3, factoryEntries());
}

Bytes slice (const Bytes& bytes, size_t offset, size_t count)
{
    // Nothing checks the bounds, so offset + count must not exceed the size of the bytes; callers
    // check the size first or know the layout.
    return {bytes.begin() + (long) offset, bytes.begin() + (long) (offset + count)};
}

std::vector<float> parameters (HostedEffect& effect)
{
    std::vector<float> values;

    for (int i = 0; i < 26; ++i)
        values.push_back (effect.getParameter (i));

    return values;
}

// Takes size and address separately, so a test can pass pairs that don't match, which a Bytes
// object could not express.
intptr_t setChunkRaw (HostedEffect& effect, intptr_t size, void* data, int32_t preset = 0)
{
    return effect.dispatch (vst2::effSetChunk, preset, size, data);
}

//==============================================================================
TEST (StateChunkHost, AFreshInstanceGivesThe353ByteFactoryChunk)
{
    HostedEffect effect (orvanelLibrary());
    const Bytes chunk = effect.getChunk();

    // 4 bytes of program count, 25 for the three names with their zeros (5 + 14 + 6), and 3 * (4 +
    // 104) for value counts and values make 353.
    ASSERT_EQ (chunk.size(), 353u);
    // Integers are little-endian: the count 3, "Long" with its zero, then 0x68 = 104, the byte
    // length of 26 floats.
    EXPECT_EQ (slice (chunk, 0, 13), (Bytes{0x03, 0, 0, 0, 0x4c, 0x6f, 0x6e, 0x67, 0, 0x68, 0, 0, 0}));
    // The second entry starts at 4 + 5 + 4 + 104 = 117, and the third at 117 + 14 + 4 + 104 = 239.
    EXPECT_EQ (slice (chunk, 117, 14), Bytes ("Medium (sync)", "Medium (sync)" + 14));
    EXPECT_EQ (slice (chunk, 239, 6), Bytes ("Short", "Short" + 6));
    for (size_t countAt : {9u, 131u, 245u})
        EXPECT_EQ (slice (chunk, countAt, 4), (Bytes{104, 0, 0, 0})) << countAt;

    // Only Pan of taps 2 and 3 is changed by the trip through the normalised form.
    for (int p = 0; p < 3; ++p)
    {
        const auto values = factoryValues (p);
        EXPECT_EQ (values[14], -0.23000002f) << p;
        EXPECT_EQ (values[15], 0.29999995f) << p;
    }

    EXPECT_EQ (chunk, freshChunk());
}

TEST (StateChunkHost, AChunkCarriesTheWholeStateToAnotherInstance)
{
    HostedEffect source (orvanelLibrary());
    // Normalised values whose raw values survive the round trip exactly.
    source.dispatch (vst2::effSetProgram, 0, 2);
    source.setParameter (0, 0.5f);   // 1000.5 ms
    source.setParameter (13, 0.25f); // pan -0.5
    std::string renamed = "Mine \xe9";
    source.dispatch (vst2::effSetProgramName, 0, 0, renamed.data());
    // Going back to program 0 stores the edits above into program 2. The next edit stays live in
    // program 0, so the chunk must gather both stored and live values.
    source.dispatch (vst2::effSetProgram, 0, 0);
    source.setParameter (20, 0.75f);
    const Bytes chunk = source.getChunk();

    HostedEffect target (orvanelLibrary());
    // A successful load answers 0, as a refused one does, so only the state compared below shows
    // that it worked.
    EXPECT_EQ (target.setChunk (chunk), 0);

    EXPECT_EQ (target.dispatch (vst2::effGetProgram), 0);
    EXPECT_EQ (parameters (target), parameters (source));
    for (int p = 0; p < 3; ++p)
        EXPECT_EQ (target.getProgramNameIndexed (p).text, source.getProgramNameIndexed (p).text) << p;
    EXPECT_EQ (target.getChunk(), chunk);
    // Writing a chunk must not disturb the source: a second one is identical.
    EXPECT_EQ (source.getChunk(), chunk);

    // Program 2 was not current during the transfer, so selecting it on both sides proves that its
    // stored values crossed too.
    source.dispatch (vst2::effSetProgram, 0, 2);
    target.dispatch (vst2::effSetProgram, 0, 2);
    EXPECT_EQ (parameters (target), parameters (source));
    EXPECT_EQ (target.getParamDisplay (0).text, "1000.5");
}

TEST (StateChunkHost, AnEditLandsInTheCurrentProgramsEntryOnly)
{
    struct Case
    {
        int program;
        int parameter;
        float normalised;
        float raw;
    };

    // The raw figures follow from the ranges: Pan at 0.25 is -1 + 2 * 0.25 = -0.5.
    for (auto c : {Case{0, 20, 0.75f, 0.75f}, Case{1, 0, 0.5f, 1000.5f}, Case{2, 12, 0.25f, -0.5f}})
    {
        SCOPED_TRACE (c.program);
        HostedEffect effect (orvanelLibrary());
        effect.dispatch (vst2::effSetProgram, 0, c.program);
        effect.setParameter (c.parameter, c.normalised);

        auto entries = factoryEntries();
        // A program selected here takes its second trip on loading, as "Long" did at start.
        auto values = factoryValues (c.program);
        if (c.program != 0)
            for (int i = 0; i < 26; ++i)
                values[(size_t) i] = roundTrip (i, values[(size_t) i]);
        // The edit is set last, over the converted factory value, because it reached the plug-in
        // as a normalised float and took none of those trips.
        values[(size_t) c.parameter] = c.raw;
        entries[(size_t) c.program].values = floatBytes (values);

        EXPECT_EQ (effect.getChunk(), makeChunk (3, entries));
    }
}

TEST (StateChunkHost, AHostileChunkNeverStopsTheEffectAnswering)
{
    for (const auto& c : hostileChunkCases())
    {
        SCOPED_TRACE (c.description);
        HostedEffect effect (orvanelLibrary());
        // The effect is already resumed when the chunk arrives, so the load is tested on a running
        // instance.
        effect.resume (44100.0, 64);

        EXPECT_EQ (effect.setChunk (c.bytes), 0);

        EXPECT_EQ (effect.dispatch (vst2::effGetProgram), 0);
        const Bytes written = effect.getChunk();
        if (c.bytes.empty())
        {
            EXPECT_EQ (written, freshChunk()) << "no bytes, no load";
            continue;
        }
        ASSERT_GE (written.size(), 4u);
        // With no entries makeChunk() still writes the count, which gives the four bytes to
        // compare.
        EXPECT_EQ (slice (written, 0, 4), slice (makeChunk ((int32_t) c.expected.size(), {}), 0, 4));
        // The expected list may be longer than the three programs checked here, and a name read
        // back is limited to 24 characters.
        for (size_t p = 0; p < c.expected.size() && p < 3; ++p)
            EXPECT_EQ (effect.getProgramNameIndexed ((int32_t) p).text, c.expected[p].name.substr (0, 24)) << p;
        if (c.expected.empty())
            EXPECT_EQ (effect.getProgramName().text, "Unknown Program");

        // What it writes now reads back as itself.
        HostedEffect copy (orvanelLibrary());
        copy.setChunk (written);
        EXPECT_EQ (copy.getChunk(), written);

        auto inputs = makeChannels (2, 64, 0.25f);
        auto outputs = makeChannels (2, 64);
        // The output samples are not judged; the point is that processing returns and the effect
        // still answers afterwards.
        effect.processReplacing (inputs, outputs);
        EXPECT_EQ (effect.getParamName (0).text, "Delay0");
    }
}

TEST (StateChunkHost, NoSizeOrNoAddressChangesNothingAndAnswersZero)
{
    // A well-formed chunk unlike the factory state, so loading it by mistake would show in the
    // comparisons.
    Bytes other = makeChunk (1, {{"Other", floatBytes (std::vector<float> (26, 0.5f))}});

    struct Case
    {
        const char* description;
        intptr_t size;
        void* data;
    };

    // The size below INT_MIN is widened before the subtraction, which would overflow in int. Cut
    // to 32 bits it would turn into the positive 2147482648, so it catches a size check made after
    // narrowing.
    for (auto c : {Case{"size 0", 0, other.data()}, Case{"size -1", -1, other.data()},
                   Case{"size INT_MIN", INT_MIN, other.data()},
                   Case{"size below INT_MIN", (intptr_t) INT_MIN - 1000, other.data()},
                   Case{"no address", (intptr_t) other.size(), nullptr}})
    {
        SCOPED_TRACE (c.description);
        HostedEffect effect (orvanelLibrary());
        effect.setParameter (0, 0.5f);
        const Bytes before = effect.getChunk();
        const auto values = parameters (effect);
        // Drops what was recorded so far, so the empty automation list below speaks only for the
        // two chunk calls.
        effect.clearRecords();

        EXPECT_EQ (setChunkRaw (effect, c.size, c.data), 0);
        EXPECT_EQ (setChunkRaw (effect, c.size, c.data, 1), 0);

        EXPECT_EQ (effect.getChunk(), before);
        EXPECT_EQ (parameters (effect), values);
        EXPECT_TRUE (effect.getAutomation().empty());
    }
}

TEST (StateChunkHost, NamesCrossAsOneBytePerCharacter)
{
    std::string names[4];
    // Spreads the codes 128 to 255 over four names of 32 characters each; names[3] holds 224 to
    // 255.
    for (int code = 128; code < 256; ++code)
        names[(code - 128) / 32].push_back ((char) code);

    // Renamed by the host.
    {
        HostedEffect effect (orvanelLibrary());
        effect.dispatch (vst2::effSetProgramName, 0, 0, names[3].data());
        const Bytes chunk = effect.getChunk();
        // The renamed program is the first entry, so its name follows the 4-byte count: 32
        // characters and the zero.
        EXPECT_EQ (slice (chunk, 4, 33), Bytes (names[3].c_str(), names[3].c_str() + 33));
    }

    // Inside a chunk: a fourth program beyond the host's three still comes back.
    {
        // These values have already taken both trips of "Long". Program 0 is stored again from the
        // live values on writing, so the chunk can match only if another trip leaves them
        // unchanged.
        const auto values = factoryEntries()[0].values;
        const Bytes chunk =
            makeChunk (4, {{names[0], values}, {names[1], values}, {names[2], values}, {names[3], values}});
        HostedEffect effect (orvanelLibrary());
        effect.setChunk (chunk);

        EXPECT_EQ (effect.getChunk(), chunk);
        // Index 3 is answered here although a fresh instance refuses it: the number of programs
        // now comes from the chunk.
        for (int p = 0; p < 4; ++p)
            EXPECT_EQ (effect.getProgramNameIndexed (p).text, names[p].substr (0, 24)) << p;
    }
}

TEST (StateChunkHost, AFortyCharacterNameIsWrittenAs32)
{
    const std::string forty = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn";
    auto entries = factoryEntries();
    entries[1].name = forty.substr (0, 32);
    const Bytes expected = makeChunk (3, entries);
    // The name grows from the 13 characters of "Medium (sync)" to 32, and nothing else changes
    // size.
    ASSERT_EQ (expected.size(), 353u + 32 - 13);

    HostedEffect renamed (orvanelLibrary());
    std::string name = forty;
    renamed.dispatch (vst2::effSetProgram, 0, 1);
    renamed.dispatch (vst2::effSetProgramName, 0, 0, name.data());
    renamed.dispatch (vst2::effSetProgram, 0, 0);
    EXPECT_EQ (renamed.getChunk(), expected);

    // The second way in: the long name arrives inside a chunk instead of by renaming, and must be
    // cut to the same 32 characters.
    entries[1].name = forty;
    HostedEffect loaded (orvanelLibrary());
    loaded.setChunk (makeChunk (3, entries));
    EXPECT_EQ (loaded.getChunk(), expected);
}

TEST (StateChunkHost, ThePresetFlagGivesAndTakesTheSameChunk)
{
    HostedEffect effect (orvanelLibrary());
    effect.dispatch (vst2::effSetProgram, 0, 1);
    effect.setParameter (3, 0.5f);

    const Bytes bank = effect.getChunk (false);
    EXPECT_EQ (effect.getChunk (true), bank);

    HostedEffect target (orvanelLibrary());
    // The chunk has no field for the current program, so the target must select program 1 itself
    // before its live parameters can match the source's.
    target.dispatch (vst2::effSetProgram, 0, 1);
    EXPECT_EQ (target.setChunk (bank, true), 0);
    EXPECT_EQ (target.getChunk (false), bank);
    EXPECT_EQ (parameters (target), parameters (effect));
}
} // namespace
