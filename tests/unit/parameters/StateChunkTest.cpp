/*
 * Checks the state chunk at two levels. readChunk and writeChunk work on the bank alone, while
 * loadState and stateOf go through the filter, which also loads the current program into the live
 * values and stores them back before writing. Chunks are built independently of the plug-in's
 * writer and compared byte by byte. The later tests cover programs that are missing, short or
 * oversized, the rounding of the live values, and a host that reads the state during a load.
 */
#include "delay/VesDelay.h"
#include "support/StateChunkBytes.h"
#include "support/TestFilters.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>

using namespace chunkbytes;

namespace
{
// Pan is where the round trip through the normalised value shows, so these two indices are named
// for the expected bytes below.
constexpr int pan2 = VesDelay::panParameter + 2;
constexpr int pan3 = VesDelay::panParameter + 3;

/** A heap copy of exactly the chunk's size, so a read past its end is caught by ASan. */
std::unique_ptr<uint8_t[]> exactCopy (const Bytes& bytes)
{
    auto copy = std::make_unique<uint8_t[]> (bytes.size());

    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (! bytes.empty())
        std::memcpy (copy.get(), bytes.data(), bytes.size());

    return copy;
}

// Fills the bank without touching the live values, so a test sees the reader's result by itself.
void readChunk (ProgramBank& bank, const Bytes& bytes)
{
    const auto copy = exactCopy (bytes);
    bank.readStateChunk (copy.get(), (int) bytes.size());
}

void loadState (VesFilterBase& filter, const Bytes& bytes)
{
    const auto copy = exactCopy (bytes);
    filter.setStateInformation (copy.get(), (int) bytes.size());
}

Bytes toBytes (const juce::MemoryBlock& block)
{
    const auto* data = static_cast<const uint8_t*> (block.getData());
    return {data, data + block.getSize()};
}

Bytes writeChunk (const ProgramBank& bank)
{
    juce::MemoryBlock block;
    bank.writeStateChunk (block);
    return toBytes (block);
}

// Takes a filter that is not const because asking for the state first stores the live values in
// the current program. Calling it therefore changes the bank, unlike writeChunk.
Bytes stateOf (VesFilterBase& filter)
{
    juce::MemoryBlock block;
    filter.getStateInformation (block);
    return toBytes (block);
}

/** A name's 8-bit form: one byte per character code. */
juce::String latin1 (const std::string& bytes)
{
    juce::String name;

    // The byte must be unsigned: as a signed char, 0xe9 would turn into a negative character code
    // instead of 233.
    for (unsigned char byte : bytes)
        name += juce::String::charToString ((juce::juce_wchar) byte);

    return name;
}

// Returns void because the ASSERT macros return from the function they stand in. They stop before
// an index past the expected list or a null block is used.
void expectBank (const ProgramBank& bank, const std::vector<Entry>& expected)
{
    ASSERT_EQ (bank.size(), (int) expected.size());

    for (int i = 0; i < bank.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (bank.getProgramName (i), latin1 (expected[(size_t) i].name));
        ASSERT_NE (bank.getProgramValues (i), nullptr);
        EXPECT_EQ (toBytes (*bank.getProgramValues (i)), expected[(size_t) i].values);
    }
}

std::vector<float> liveValues (VesFilterBase& filter)
{
    std::vector<float> values;

    for (int i = 0; i < filter.getNumParameters(); ++i)
        values.push_back (filter.getParameterManager().getRawValue (i));

    return values;
}

//==============================================================================
TEST (StateChunkReader, KeepsEveryWholeEntryBeforeTheFirstFieldThatDoesNotFit)
{
    // The delay starts with its three factory programs, so a case that expects an empty bank also
    // shows that the old programs are cleared.
    for (const auto& c : hostileChunkCases())
    {
        SCOPED_TRACE (c.description);
        VesDelay delay;
        readChunk (delay.getProgramBank(), c.bytes);
        expectBank (delay.getProgramBank(), c.expected);
    }
}

TEST (StateChunkReader, ANegativeOrTooSmallSizeLeavesTheBankEmpty)
{
    const Bytes whole = makeChunk (3, {longEntry(), mediumEntry(), shortEntry()});

    // The pointer leads to a full chunk each time. -353 is that chunk's size negated, 4 + 113 +
    // 122 + 114, and 3 is one byte short of the program count.
    for (int size : {-1, -353, INT_MIN, 0, 3})
    {
        SCOPED_TRACE (size);
        VesDelay delay;
        delay.getProgramBank().readStateChunk (whole.data(), size);
        EXPECT_EQ (delay.getNumPrograms(), 0);
    }
}

TEST (StateChunkReader, NeverReadsAtOrPastTheSizeItIsGiven)
{
    // The data goes on to a full chunk; only the size says where it ends.
    const Bytes whole = makeChunk (3, {longEntry(), mediumEntry(), shortEntry()});
    // Program count, "Long" with its zero, value size and values: 117 bytes.
    const size_t firstEntryEnd = 4 + 5 + 4 + 104;

    ProgramBank bank;
    // Seven more bytes end inside the name "Medium (sync)", so the second entry is incomplete
    // although its remaining bytes do follow in memory.
    bank.readStateChunk (whole.data(), (int) firstEntryEnd + 7);
    expectBank (bank, {longEntry()});
}

//==============================================================================
TEST (StateChunkWriter, AnEmptyBankWritesFourZeroBytes)
{
    VesDelay delay;
    delay.getProgramBank().clearPrograms();

    EXPECT_EQ (writeChunk (delay.getProgramBank()), (Bytes{0, 0, 0, 0}));
}

TEST (StateChunkWriter, AppendsAfterWhatTheBlockHeld)
{
    ProgramBank bank;
    juce::MemoryBlock block ("ab", 2);
    bank.writeStateChunk (block);

    EXPECT_EQ (toBytes (block), (Bytes{'a', 'b', 0, 0, 0, 0}));
}

TEST (StateChunkWriter, NamesAreCutTo32CharactersOfOneByteEach)
{
    VesDelay delay;
    auto& bank = delay.getProgramBank();
    const std::string forty = "0123456789abcdefghijABCDEFGHIJ!#$%&()*+";
    std::string latin;
    // Exactly 32 characters, right at the limit, with codes that take two bytes each in UTF-8. The
    // name fits whole only if the writer uses one byte per character.
    for (int code = 224; code < 256; ++code)
        latin.push_back ((char) code);

    bank.setProgramName (0, latin1 (forty));
    bank.setProgramName (1, latin1 (latin));
    bank.setProgramName (2, "");
    const Bytes chunk = writeChunk (bank);

    // The first 32 characters end with "!#". The bank itself still holds the longer name; the cut
    // is made in the chunk.
    const Entry first{forty.substr (0, 32), toBytes (*bank.getProgramValues (0))};
    const Entry second{latin, toBytes (*bank.getProgramValues (1))};
    const Entry third{"", toBytes (*bank.getProgramValues (2))};
    EXPECT_EQ (chunk, makeChunk (3, {first, second, third}));
    // The 5 in each entry is the name's zero byte plus the four-byte value size.
    EXPECT_EQ (chunk.size(), 4u + (32 + 5 + 104) + (32 + 5 + 104) + (0 + 5 + 104));

    ProgramBank readBack;
    readChunk (readBack, chunk);
    expectBank (readBack, {first, second, third});
    // Names read back are already within the limit, so writing them again cuts nothing more.
    EXPECT_EQ (writeChunk (readBack), chunk);
}

//==============================================================================
TEST (StateChunk, AnEmptyChunkEmptiesTheBankAndLeavesTheLiveValues)
{
    VesDelay delay;
    delay.getParameterManager().setRawValue (0, 1234.0f);
    const auto before = liveValues (delay);
    AutomationRecorder host (delay);

    loadState (delay, {0, 0, 0, 0});

    EXPECT_EQ (delay.getNumPrograms(), 0);
    EXPECT_EQ (delay.getCurrentProgram(), 0);
    EXPECT_EQ (delay.getProgramName (delay.getCurrentProgram()), "Unknown Program");
    EXPECT_EQ (liveValues (delay), before);
    EXPECT_TRUE (host.reports.empty());
    // Asking for the state would store the live values in the current program, but index 0 has no
    // program now, so the count stays zero.
    EXPECT_EQ (stateOf (delay), (Bytes{0, 0, 0, 0}));
}

TEST (StateChunk, ACurrentProgramPastTheNewBankLoadsNothingUntilTheNextSelection)
{
    VesDelay delay;
    // Index 2 is valid now but will be one past the end once the bank holds two programs. The
    // chunk does not move the selection.
    delay.setCurrentProgram (2);
    delay.getParameterManager().setRawValue (0, 1234.0f);
    const auto before = liveValues (delay);
    const Bytes twoPrograms = makeChunk (2, {longEntry(), mediumEntry()});
    AutomationRecorder host (delay);

    loadState (delay, twoPrograms);

    EXPECT_EQ (delay.getNumPrograms(), 2);
    EXPECT_EQ (delay.getCurrentProgram(), 2);
    EXPECT_EQ (delay.getProgramName (2), "Unknown Program");
    EXPECT_EQ (liveValues (delay), before);
    EXPECT_TRUE (host.reports.empty());

    // The live values belong to no program, so they are stored nowhere.
    EXPECT_EQ (stateOf (delay), twoPrograms);

    // Leaving index 2 stores nothing, since there is no such program, and the 1234 is lost.
    // Program 0 then loads in full with 26 reports.
    delay.setCurrentProgram (0);
    EXPECT_EQ (delay.getCurrentProgram(), 0);
    EXPECT_EQ (delay.getParameterManager().getRawValue (0), 110.0f);
    EXPECT_EQ (host.reports.size(), 26u);
    expectBank (delay.getProgramBank(), {longEntry(), mediumEntry()});
}

TEST (StateChunk, AProgramLoadsAsManyParametersAsItHoldsWholeValues)
{
    struct Case
    {
        size_t valuesByteCount;
        int parametersSet;
    };

    // Values none of "Long" holds, each unchanged by its round trip.
    std::vector<float> fresh (26, 0.5f);
    for (int t = 0; t < 4; ++t)
    {
        fresh[(size_t) (VesDelay::delayParameter + t)] = 1000.5f;
        fresh[(size_t) (VesDelay::panParameter + t)] = -0.5f;
    }
    Bytes values = floatBytes (fresh);
    // Padding to 200 bytes lets firstBytes cut any case from the same data; the part after byte
    // 104 belongs to no parameter.
    values.resize (200, 0x7f);

    // 10 bytes hold two whole floats and half of a third, so two parameters are set. 200 bytes
    // hold 50 floats, but there are 26 parameters to take them.
    for (auto c : {Case{0, 0}, Case{4, 1}, Case{8, 2}, Case{10, 2}, Case{104, 26}, Case{200, 26}})
    {
        SCOPED_TRACE (c.valuesByteCount);
        const Bytes chunk = makeChunk (2, {{"Partial", firstBytes (values, c.valuesByteCount)}, longEntry()});

        // Current when the chunk is read, or selected afterwards: both load the same way.
        for (bool selectAfterwards : {false, true})
        {
            SCOPED_TRACE (selectAfterwards ? "selected afterwards" : "current when read");
            VesDelay delay;
            auto& bank = delay.getProgramBank();
            if (selectAfterwards)
            {
                // Moves to program 1 first, so that the chunk loads "Long" and the partial program
                // waits for its selection.
                delay.setCurrentProgram (1);
                loadState (delay, chunk);
            }
            const auto before = liveValues (delay);
            // Attached after the preparation, so the number of reports is that of the load under
            // test.
            AutomationRecorder host (delay);

            if (selectAfterwards)
                delay.setCurrentProgram (0);
            else
                loadState (delay, chunk);

            const auto after = liveValues (delay);
            // Parameters beyond the program's whole values keep what they had before the load.
            for (int i = 0; i < 26; ++i)
                EXPECT_EQ (after[(size_t) i], i < c.parametersSet ? fresh[(size_t) i] : before[(size_t) i]) << i;
            EXPECT_EQ (host.reports.size(), (size_t) c.parametersSet);

            EXPECT_EQ (bank.getProgramValues (0)->getSize(), c.valuesByteCount)
                << "kept as the chunk gave it until stored again";
            // Leaving program 0 stores the 26 live values, so a short block grows and the 200-byte
            // one shrinks to 104.
            delay.setCurrentProgram (1);
            EXPECT_EQ (bank.getProgramValues (0)->getSize(), 104u);
        }
    }
}

TEST (StateChunk, LiveValuesAreTheRoundTripOfTheStoredOnesAndASecondTripChangesNothing)
{
    VesDelay first;
    const Bytes given = makeChunk (3, {longEntry(), mediumEntry(), shortEntry()});
    loadState (first, given);

    // Pan stores (v + 1) / 2 as a float and back: 0.3 and -0.23 do not survive that exactly.
    EXPECT_EQ (first.getParameterManager().getRawValue (pan3), 0.29999995f);
    EXPECT_EQ (first.getParameterManager().getRawValue (pan2), -0.23000002f);

    // In the chunk written back only those two values of the current program differ.
    std::vector<float> roundTripped (26);
    std::memcpy (roundTripped.data(), longEntry().values.data(), 104);
    // The other two programs were not loaded, so their bytes come back as given, including the 0.3
    // and -0.23 they also hold.
    roundTripped[pan2] = -0.23000002f;
    roundTripped[pan3] = 0.29999995f;
    const Bytes written = stateOf (first);
    EXPECT_EQ (written, makeChunk (3, {{"Long", floatBytes (roundTripped)}, mediumEntry(), shortEntry()}));

    VesDelay second;
    loadState (second, written);
    // The rounded values are stable: converting them once more gives the same floats, so repeated
    // saving and loading does not drift.
    EXPECT_EQ (liveValues (second), liveValues (first));
    EXPECT_EQ (stateOf (second), written);
}

TEST (StateChunk, AFreshStateReadsBackAsTheSameBankAndLiveValues)
{
    VesDelay source;
    source.setCurrentProgram (1);
    source.getParameterManager().setRawValue (VesDelay::feedbackParameter, 0.75f);
    // Codes above 127 must survive as single bytes. The space after \xe9 also ends that escape,
    // since a hex escape takes as many hex digits as follow.
    source.changeProgramName (2, latin1 ("Caf\xe9 \xff\x80"));
    // Taking the state stores the 0.75 in program 1 of the source, which is why the value blocks
    // can be compared below.
    const Bytes written = stateOf (source);

    VesDelay target;
    // The chunk does not say which program was current, so the target has to select the same one
    // before the load; otherwise it would load "Long" into its live values.
    target.setCurrentProgram (1);
    loadState (target, written);

    ASSERT_EQ (target.getNumPrograms(), 3);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (target.getProgramName (i), source.getProgramName (i));
        EXPECT_EQ (toBytes (*target.getProgramBank().getProgramValues (i)),
                   toBytes (*source.getProgramBank().getProgramValues (i)));
    }
    EXPECT_EQ (target.getCurrentProgram(), 1);
    EXPECT_EQ (liveValues (target), liveValues (source));
    EXPECT_EQ (stateOf (target), written);
}

TEST (StateChunk, AHostReadingTheStateWhileItLoadsCannotPullTheValuesAway)
{
    // The host may ask for the chunk from inside an automation report; that rewrites the
    // current program's value block while the load still reads from it.
    class ChunkReadingHost : public AutomationRecorder
    {
    public:
        explicit ChunkReadingHost (VesDelay& delayToWatch) : AutomationRecorder (delayToWatch), delay (delayToWatch) {}

        void audioProcessorParameterChanged (juce::AudioProcessor* processor, int index, float value) override
        {
            AutomationRecorder::audioProcessorParameterChanged (processor, index, value);
            juce::MemoryBlock ignored;
            delay.getStateInformation (ignored);
        }

    private:
        VesDelay& delay;
    };

    VesDelay reference;
    // "Medium (sync)" comes first so that the loaded values differ from the live ones of a fresh
    // delay. After parameter 0 is set, the host's request writes the live values into the block; a
    // load still reading from it would then set parameter 1 to the old 310 instead of 120.
    const Bytes given = makeChunk (3, {mediumEntry(), longEntry(), shortEntry()});
    loadState (reference, given);

    VesDelay delay;
    ChunkReadingHost host (delay);
    loadState (delay, given);

    // Reading the state inside a report neither adds reports nor cuts the load short.
    EXPECT_EQ (host.reports.size(), 26u);
    EXPECT_EQ (liveValues (delay), liveValues (reference));
}
} // namespace
