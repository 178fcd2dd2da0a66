/*
 * Checks how a filter's parameter manager stores, converts, shows and announces values. The
 * fixture binds three records to floats in its own array, so a test can write the array and read
 * through the manager, or the other way round. Raw writes pass through the normalised value and
 * are reported to the host, while normalised writes are stored without a report. Change messages
 * arrive asynchronously, so a listener's count is read after the pending messages have been
 * dispatched.
 */
#include "support/TestFilters.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
/** A base with three parameters: a delay time, a pan and a level. */
class ManagerTest : public ::testing::Test
{
protected:
    enum
    {
        time,
        position,
        level
    };

    void SetUp() override
    {
        manager.createParameters (3);
        manager.defineRangedParameter (time, &values[time], "Time", 1.0f, 2000.0f);
        manager.defineRangedParameter (position, &values[position], "Position", -1.0f, 1.0f);
        manager.defineUnitParameter (level, &values[level], "Level");
    }

    // Must be declared before manager: members are initialised in declaration order, and the
    // reference is taken from this filter.
    BareFilter filter;
    PluginParameterManager& manager = filter.getParameterManager();
    // The manager's records point here, so a direct write shows up in the next read through the
    // manager. The braces start the values at zero.
    float values[3]{};
};

// No createParameters call has been made, so even index 0 is out of range and the getters fall
// back to fixed results.
TEST (PluginParameterManagerEmpty, BeforeCreationEveryIndexIsBad)
{
    BareFilter filter;
    auto& manager = filter.getParameterManager();

    EXPECT_EQ (manager.getNumParameters(), 0);
    EXPECT_EQ (manager.getParameterName (0), "Unknown Parameter");
    EXPECT_EQ (manager.getParameterText (0), "Unknown Parameter");
    EXPECT_EQ (manager.getRawValue (0), 0.0f);
    EXPECT_EQ (manager.getNormalisedValue (0), 0.0f);
    EXPECT_EQ (manager.getParameterRecord (0), nullptr);
    EXPECT_EQ (filter.getParameter (0), 0.0f);
    EXPECT_EQ (filter.getCurrentProgram(), -1);
    EXPECT_EQ (filter.getNumPrograms(), 0);
}

TEST_F (ManagerTest, BadIndicesChangeNothingAndReportNothing)
{
    AutomationRecorder host (filter);
    ChangeCounter listener (manager);
    values[time] = 5.0f;

    // 3 is the first index past the fixture's records. 1 << 30 times the four bytes of a float is
    // 2^32, which wraps to 0 in 32 bits, so a range check made on a scaled offset would let it
    // through.
    for (int bad : {-1, 3, 26, 1 << 30})
    {
        SCOPED_TRACE (bad);
        EXPECT_EQ (manager.getParameterName (bad), "Unknown Parameter");
        EXPECT_EQ (manager.getParameterText (bad), "Unknown Parameter");
        EXPECT_EQ (manager.getRawValue (bad), 0.0f);
        EXPECT_EQ (manager.getNormalisedValue (bad), 0.0f);
        EXPECT_EQ (manager.getParameterRecord (bad), nullptr);
        manager.setRawValue (bad, 7.0f);
        manager.setNormalisedValue (bad, 0.7f);
        // The address is a live one, so a definition that landed on the first record would show in
        // the name check below.
        manager.defineParameter (bad, &values[time], "Other", 0.0f, 9.0f);
    }

    dispatchPendingMessages();
    EXPECT_EQ (values[time], 5.0f);
    EXPECT_EQ (manager.getParameterName (time), "Time");
    EXPECT_TRUE (host.reports.empty());
    EXPECT_EQ (listener.callbacks, 0);
}

TEST_F (ManagerTest, NormalisedWritesStoreUnclampedRawValues)
{
    struct Case
    {
        int index;
        float normalised;
        float expectedRaw;
    };

    // Raw is the minimum plus the normalised value times the range: 1 + 0.5 * 1999 = 1000.5 for
    // time, and -1 - 0.25 * 2 = -1.5 for position, which stays below its minimum.
    for (auto c : {Case{time, 0.5f, 1000.5f}, Case{position, 0.5f, 0.0f}, Case{level, 1.5f, 1.5f},
                   Case{position, -0.25f, -1.5f}, Case{time, 1.0f, 2000.0f}, Case{time, 0.0f, 1.0f}})
    {
        manager.setNormalisedValue (c.index, c.normalised);
        EXPECT_EQ (values[c.index], c.expectedRaw) << c.index << " at " << c.normalised;
    }
}

TEST_F (ManagerTest, NormalisedReadsAreUnclamped)
{
    struct Case
    {
        float raw;
        float expected;
    };

    // The inverse conversion: (1000.5 - 1) / 1999 = 0.5. The 3000 case lies above the maximum and
    // must stay last, because the check after the loop reads the value it leaves behind.
    for (auto c :
         {Case{2000.0f, 1.0f}, Case{1.0f, 0.0f}, Case{1000.5f, 0.5f}, Case{3000.0f, (float) (2999.0 / 1999.0)}})
    {
        values[time] = c.raw;
        EXPECT_EQ (manager.getNormalisedValue (time), c.expected) << c.raw;
    }

    EXPECT_NEAR (manager.getNormalisedValue (time), 1.5003, 1e-4);
}

TEST_F (ManagerTest, RawWritesLeaveTheRoundTripThroughTheNormalisedValue)
{
    manager.setRawValue (level, 0.15f);
    EXPECT_EQ (values[level], 0.15f);

    // (0.3 + 1) / 2 rounds to the float 0.64999998, and doubling that and subtracting 1 gives
    // 0.29999995. The unit parameter above needs no scaling, so its 0.15 survives.
    manager.setRawValue (position, 0.3f);
    EXPECT_EQ (values[position], 0.29999995f);
    EXPECT_EQ (manager.getNormalisedValue (position), 0.64999998f);

    // A second round trip changes nothing more.
    manager.setRawValue (position, values[position]);
    EXPECT_EQ (values[position], 0.29999995f);
}

TEST_F (ManagerTest, OnlyRawWritesAreReportedToTheHost)
{
    AutomationRecorder host (filter);

    manager.setNormalisedValue (time, 0.25f);
    EXPECT_TRUE (host.reports.empty());

    // The report carries the normalised value, (1000.5 - 1) / 1999 = 0.5, not the raw one that was
    // passed in.
    manager.setRawValue (time, 1000.5f);
    ASSERT_EQ (host.reports.size(), 1u);
    EXPECT_EQ (host.reports[0].first, time);
    EXPECT_EQ (host.reports[0].second, 0.5f);

    // The host's own writes come back through setParameter and are not echoed.
    filter.setParameter (level, 0.75f);
    EXPECT_EQ (values[level], 0.75f);
    EXPECT_EQ (host.reports.size(), 1u);
}

TEST_F (ManagerTest, DisplayTextIsTheRawValueInNineSignificantDigits)
{
    struct Case
    {
        float raw;
        const char* text;
    };

    // Nine digits tell any two floats apart, so 0.15f shows its rounding. Trailing zeros are
    // dropped, and 1.0e9 needs ten digits, so it takes the exponent form.
    for (auto c : {Case{1.0f, "1"}, Case{2000.0f, "2000"}, Case{1000.5f, "1000.5"}, Case{-0.5f, "-0.5"},
                   Case{0.15f, "0.150000006"}, Case{1.0e-5f, "9.99999975e-06"}, Case{1.0e9f, "1e+09"}})
    {
        values[time] = c.raw;
        EXPECT_EQ (manager.getParameterText (time), juce::String (c.text)) << c.text;
    }
}

TEST_F (ManagerTest, RawValuesGoToAndComeFromByteBlocks)
{
    values[time] = 110.0f;
    values[position] = -0.5f;
    values[level] = 0.25f;

    // The two leading bytes show that the values are appended and do not replace what the block
    // held.
    juce::MemoryBlock block ("ab", 2);
    manager.appendRawValues (block);
    ASSERT_EQ (block.getSize(), 2u + 3 * 4);
    EXPECT_EQ (std::memcmp (block.getData(), "ab", 2), 0);

    float copied[3];
    // The floats start at offset 2, which is not aligned for a float, so they are copied out
    // rather than read in place.
    std::memcpy (copied, static_cast<const char*> (block.getData()) + 2, sizeof (copied));
    EXPECT_EQ (copied[0], 110.0f);
    EXPECT_EQ (copied[1], -0.5f);
    EXPECT_EQ (copied[2], 0.25f);
}

TEST_F (ManagerTest, LoadingReadsOnlyWholeValuesInsideTheData)
{
    const float incoming[4] = {500.0f, 0.5f, 0.75f, 99.0f};

    struct Case
    {
        int sizeInBytes;
        int valuesLoaded;
    };

    // The count is the smaller of the whole floats in the data and the three parameters: 16 bytes
    // hold four floats but load three, and 10 bytes load two and leave the half value alone.
    for (auto c : {Case{16, 3}, Case{12, 3}, Case{8, 2}, Case{10, 2}, Case{3, 0}, Case{0, 0}, Case{-4, 0}})
    {
        SCOPED_TRACE (c.sizeInBytes);
        // -7 is in none of the incoming data, so it marks a value that was not loaded.
        values[time] = values[position] = values[level] = -7.0f;
        AutomationRecorder host (filter);

        manager.loadRawValues (incoming, c.sizeInBytes);

        EXPECT_EQ ((int) host.reports.size(), c.valuesLoaded);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (values[i], i < c.valuesLoaded ? incoming[i] : -7.0f) << i;
    }
}

TEST_F (ManagerTest, ChangeMessagesNeedAListenerAndCoalesce)
{
    // Without a listener nothing is posted, so a listener added later hears nothing old.
    manager.setRawValue (level, 0.5f);
    ChangeCounter listener (manager);
    dispatchPendingMessages();
    EXPECT_EQ (listener.callbacks, 0);

    // Three changes before one dispatch end in a single callback. Null data is accepted here
    // together with a size of zero.
    manager.setRawValue (level, 0.25f);
    manager.setNormalisedValue (time, 0.1f);
    manager.loadRawValues (nullptr, 0);
    dispatchPendingMessages();
    EXPECT_EQ (listener.callbacks, 1);

    // Loading nothing still announces a change.
    manager.loadRawValues (nullptr, 0);
    dispatchPendingMessages();
    EXPECT_EQ (listener.callbacks, 2);
}

TEST_F (ManagerTest, RecreatingReplacesEveryRecord)
{
    manager.createParameters (26);
    EXPECT_EQ (manager.getNumParameters(), 26);
    // The empty name shows that the old "Time" record is gone; new records stay unnamed until they
    // are defined.
    EXPECT_EQ (manager.getParameterName (0), "");
    EXPECT_EQ (manager.getRawValue (0), 0.0f);

    manager.createParameters (0);
    EXPECT_EQ (manager.getNumParameters(), 0);
    manager.createParameters (-3);
    EXPECT_EQ (manager.getNumParameters(), 0);
}

TEST (PluginParameterManagerDestruction, APendingChangeMessageIsDropped)
{
    // Lives outside the inner block so that it outlasts the filter and could still count a message
    // that arrived late.
    struct Listener : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++callbacks; }
        int callbacks = 0;
    } listener;

    {
        BareFilter filter;
        auto& manager = filter.getParameterManager();
        float value = 0.0f;
        manager.createParameters (1);
        manager.defineUnitParameter (0, &value, "Level");
        manager.addChangeListener (&listener);
        // Nothing dispatches before the block ends, so this message is still pending when the
        // filter is destroyed.
        manager.setNormalisedValue (0, 0.5f);
    }

    dispatchPendingMessages();
    EXPECT_EQ (listener.callbacks, 0);
}
} // namespace
