/*
 * Builds new processors and checks what can be read from one before any audio runs: parameter
 * values, names and ranges, the factory programs, the host configuration and destruction. Each
 * test makes its own VesDelay, so no test depends on what another has set. Values are read through
 * the parameter manager and changed through a program, a raw write or a normalised write. Raw
 * values are compared exactly, because the rounding left by the normalised form is part of what is
 * fixed here.
 */
#include "delay/VesDelay.h"
#include "support/TestFilters.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace
{
// "Long" after the round trip of its values through their normalised form.
const float longValues[26] = {110.0f, 310.0f, 850.0f, 1100.0f, 0.125f, 0.15625f,     0.34375f,    0.0625f, 0.25f,
                              0.25f,  0.15f,  0.15f,  -0.78f,  0.75f,  -0.23000002f, 0.29999995f, 0.65f,   0.65f,
                              0.45f,  0.35f,  0.4f,   0.4f,    0.4f,   0.4f,         0.1f,        0.0f};

TEST (VesDelayConstruction, LiveValuesAreThoseOfLongAfterTheirRoundTrip)
{
    // No program is selected: construction alone has to load these values.
    VesDelay delay;
    auto& manager = delay.getParameterManager();

    ASSERT_EQ (delay.getNumParameters(), 26);
    for (int i = 0; i < 26; ++i)
        EXPECT_EQ (manager.getRawValue (i), longValues[i]) << i;
}

TEST (VesDelayConstruction, FactoryValuesSurviveASecondRoundTrip)
{
    VesDelay delay;
    auto& manager = delay.getParameterManager();

    for (int program = 0; program < 3; ++program)
    {
        delay.setCurrentProgram (program);
        for (int i = 0; i < 26; ++i)
        {
            const float stored = manager.getRawValue (i);
            // Writing a value back must change nothing. The first trip may shift it, as -0.23
            // became -0.23000002, but a second trip that shifted it again would make values drift
            // with each save and restore.
            manager.setRawValue (i, stored);
            EXPECT_EQ (manager.getRawValue (i), stored) << program << ":" << i;
        }
    }
}

TEST (VesDelayConstruction, MediumSyncTurnsSyncOnWithItsTempoFractions)
{
    VesDelay delay;
    auto& manager = delay.getParameterManager();
    delay.setCurrentProgram (1);

    EXPECT_EQ (manager.getRawValue (VesDelay::syncParameter), 1.0f);
    // These fractions are exact in binary, 5/32 being 0.15625, so they can be compared without a
    // tolerance.
    const float tempos[4] = {1.0f / 8, 5.0f / 32, 11.0f / 32, 1.0f / 16};
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ (manager.getRawValue (VesDelay::tempoParameter + t), tempos[t]);
    // Indices 14 and 15 are the third and fourth pan, counted from 12, with the same rounding as
    // in the table above.
    EXPECT_EQ (manager.getRawValue (14), -0.23000002f);
    EXPECT_EQ (manager.getRawValue (15), 0.29999995f);
}

TEST (VesDelayConstruction, ParameterTableNamesAndRanges)
{
    VesDelay delay;
    auto& manager = delay.getParameterManager();

    struct Row
    {
        int first;
        const char* word;
        float minimum;
        float maximum;
    };

    // Each row stands for four neighbouring parameters whose names end in the tap number, so index
    // 13 is "Pan1".
    for (auto row : {Row{0, "Delay", 1.0f, 2000.0f}, Row{4, "Tempo", 0.0f, 1.0f}, Row{8, "Tone", 0.0f, 1.0f},
                     Row{12, "Pan", -1.0f, 1.0f}, Row{16, "Feedback", 0.0f, 1.0f}, Row{20, "Wet Mix", 0.0f, 1.0f}})
    {
        for (int t = 0; t < 4; ++t)
        {
            auto* record = manager.getParameterRecord (row.first + t);
            ASSERT_NE (record, nullptr);
            EXPECT_EQ (record->name, juce::String (row.word) + juce::String (t));
            EXPECT_EQ (record->minimum, row.minimum);
            EXPECT_EQ (record->maximum, row.maximum);
        }
    }

    EXPECT_EQ (manager.getParameterName (24), "DryMix");
    EXPECT_EQ (manager.getParameterName (25), "Sync");
    // One past the last index gets a placeholder name.
    EXPECT_EQ (manager.getParameterName (26), "Unknown Parameter");
}

TEST (VesDelayConstruction, EachIndexOwnsItsOwnValue)
{
    VesDelay delay;
    auto& manager = delay.getParameterManager();

    // Index order and declaration order differ: a write reaches its own float only.
    for (int i = 0; i < 26; ++i)
    {
        // Adding 25 modulo 26 steps back by one without going negative: index 0 has 25 and 1 as
        // its neighbours.
        const float before[2] = {manager.getRawValue ((i + 1) % 26), manager.getRawValue ((i + 25) % 26)};
        delay.setParameter (i, 0.123f);
        // The value goes to the parameter's own range and back in float, hence the tolerance. Sync
        // is included, so it too keeps 0.123 and does not snap to 0 or 1.
        EXPECT_NEAR (manager.getNormalisedValue (i), 0.123f, 1e-6) << i;
        EXPECT_EQ (manager.getRawValue ((i + 1) % 26), before[0]) << i;
        EXPECT_EQ (manager.getRawValue ((i + 25) % 26), before[1]) << i;
    }
}

TEST (VesDelayConstruction, ConfigurationForTheHost)
{
    VesDelay delay;
    FilterConfig config;
    delay.getFilterConfig (config);

    EXPECT_EQ (config.uniqueId, 0x515A5434);
    EXPECT_EQ (config.numInputChannels, 2);
    EXPECT_EQ (config.numOutputChannels, 2);
    EXPECT_EQ (config.latencySamples, 0);
    EXPECT_FALSE (config.isSynth);
    EXPECT_TRUE (config.wantsMidiInput);
    EXPECT_FALSE (config.producesMidiOutput);
    EXPECT_FALSE (config.silenceInProducesSilenceOut);
    EXPECT_TRUE (config.keysRequired);
}

TEST (VesDelayConstruction, NothingIsAnnouncedDuringConstruction)
{
    // No listener exists yet, and the wrapper is not attached: nothing to hear.
    auto delay = std::make_unique<VesDelay>();
    ChangeCounter listener (delay->getParameterManager());
    // JUCE delivers change messages later, from the message queue, so a count of zero means
    // nothing until the queue has been emptied.
    dispatchPendingMessages();
    EXPECT_EQ (listener.callbacks, 0);
}

TEST (VesDelayConstruction, DeletingThroughEitherBaseDestroysTheWholeObject)
{
    // The two base pointers hold different addresses within the object, so each delete relies on a
    // virtual destructor to find and free the whole of it.
    juce::AudioProcessor* throughProcessor = new VesDelay();
    delete throughProcessor;

    juce::MessageListener* throughListener = new VesDelay();
    delete throughListener;
    SUCCEED(); // AddressSanitizer checks the frees.
}
} // namespace
