/*
 * Checks how VesDelay's live parameter values and its program bank stay in step. Selecting another
 * program stores the live values into the one being left, then loads the chosen program's block,
 * reporting the loaded values to host listeners and broadcasting a change. The tests edit raw
 * values through the parameter manager, move between programs and come back to see what the bank
 * kept. Reports arrive during the call, while the change broadcast needs the message queue to run.
 * Each test builds its own processors, so edits and renames don't carry over.
 */
#include "delay/VesDelay.h"
#include "support/TestFilters.h"

#include <gtest/gtest.h>

namespace
{
constexpr int delay0 = VesDelay::delayParameter;

TEST (Programs, AFreshProcessorHoldsTheFactoryProgramsWithLongSelected)
{
    VesDelay delay;

    EXPECT_EQ (delay.getNumPrograms(), 3);
    EXPECT_EQ (delay.getCurrentProgram(), 0);
    EXPECT_EQ (delay.getProgramName (0), "Long");
    EXPECT_EQ (delay.getProgramName (1), "Medium (sync)");
    EXPECT_EQ (delay.getProgramName (2), "Short");
    EXPECT_EQ (delay.getProgramName (3), "Unknown Program");
    EXPECT_EQ (delay.getProgramName (-1), "Unknown Program");
}

TEST (Programs, EachProgramKeepsTheEditsMadeWhileItWasCurrent)
{
    VesDelay delay;
    auto& manager = delay.getParameterManager();

    delay.setCurrentProgram (1);
    manager.setRawValue (delay0, 500.0f);
    delay.setCurrentProgram (0);
    // 110 is Long's factory delay; the 500 typed under program 1 went into that program when it
    // was left.
    EXPECT_EQ (manager.getRawValue (delay0), 110.0f);

    manager.setRawValue (delay0, 42.0f);
    delay.setCurrentProgram (1);
    EXPECT_EQ (manager.getRawValue (delay0), 500.0f);

    delay.setCurrentProgram (0);
    EXPECT_EQ (manager.getRawValue (delay0), 42.0f);
}

TEST (Programs, SelectingTheCurrentProgramAgainNeitherStoresNorReloads)
{
    VesDelay delay;
    auto& manager = delay.getParameterManager();
    manager.setRawValue (delay0, 777.0f);

    // Program 0 is already current, so loading its stored 110 here would wipe out the live 777.
    delay.setCurrentProgram (0);
    EXPECT_EQ (manager.getRawValue (delay0), 777.0f);

    delay.setCurrentProgram (2);
    delay.setCurrentProgram (0);
    EXPECT_EQ (manager.getRawValue (delay0), 777.0f) << "stored when left, not before";
}

TEST (Programs, OutOfRangeSelectionsChangeNoValue)
{
    // 3 is the first index past the three factory programs and -1 the first below them.
    for (int bad : {3, 100, -1, -100})
    {
        SCOPED_TRACE (bad);
        VesDelay delay;
        auto& manager = delay.getParameterManager();
        manager.setRawValue (delay0, 321.0f);
        // Attached after the edit, so that the edit's own report can't end up in the list that
        // must stay empty.
        AutomationRecorder host (delay);

        delay.setCurrentProgram (bad);

        EXPECT_EQ (delay.getCurrentProgram(), 0);
        EXPECT_EQ (manager.getRawValue (delay0), 321.0f);
        EXPECT_TRUE (host.reports.empty());
    }
}

TEST (Programs, ANegativeSelectionStillStoresTheLiveValuesIntoTheCurrentProgram)
{
    VesDelay delay;
    delay.getParameterManager().setRawValue (delay0, 321.0f);
    delay.setCurrentProgram (-1);

    // Going to program 1 and back forces program 0 to be loaded again, so the 321 read below comes
    // from the bank.
    delay.setCurrentProgram (1);
    delay.setCurrentProgram (0);
    EXPECT_EQ (delay.getParameterManager().getRawValue (delay0), 321.0f);
}

TEST (Programs, RenamingKeepsTheWholeNameAndIgnoresBadIndices)
{
    VesDelay delay;
    const juce::String forty = juce::String::repeatedString ("abcd", 10);

    delay.changeProgramName (5, "nothing");
    delay.changeProgramName (-1, "nothing");
    delay.changeProgramName (1, forty);

    EXPECT_EQ (delay.getProgramName (0), "Long");
    EXPECT_EQ (delay.getProgramName (1), forty);
    EXPECT_EQ (delay.getProgramName (2), "Short");
}

TEST (Programs, AddingCapturesTheLiveValuesWithoutSelecting)
{
    VesDelay delay;
    auto& bank = delay.getProgramBank();
    delay.getParameterManager().setRawValue (delay0, 1234.0f);

    // The new program goes after indices 0 to 2, hence 3.
    EXPECT_EQ (bank.addProgram (delay.getParameterManager(), "Mine"), 3);

    EXPECT_EQ (delay.getCurrentProgram(), 0);
    ASSERT_NE (bank.getProgramValues (3), nullptr);
    // 26 parameters of 4 bytes each make 104; the size is asserted before the block is read as
    // floats.
    ASSERT_EQ (bank.getProgramValues (3)->getSize(), 104u);
    EXPECT_EQ (static_cast<const float*> (bank.getProgramValues (3)->getData())[0], 1234.0f);
    EXPECT_EQ (bank.getProgramRecord (4), nullptr);
    EXPECT_EQ (bank.getProgramValues (-1), nullptr);
}

TEST (Programs, AProgramChangeReportsEveryLoadedValueAndAnnouncesTheChange)
{
    VesDelay delay;
    AutomationRecorder host (delay);
    ChangeCounter listener (delay.getParameterManager());

    delay.setCurrentProgram (1);
    // Change broadcasts are asynchronous: without running the queue, the listener's count would
    // still be 0.
    dispatchPendingMessages();

    ASSERT_EQ (host.reports.size(), 26u);
    for (int i = 0; i < 26; ++i)
    {
        // Reports come in index order, each carrying the value getParameter gives, not the raw
        // one.
        EXPECT_EQ (host.reports[(size_t) i].first, i);
        EXPECT_EQ (host.reports[(size_t) i].second, delay.getParameter (i)) << i;
    }
    EXPECT_EQ (listener.callbacks, 1);
}

TEST (Programs, ClearingEmptiesTheBank)
{
    VesDelay delay;
    delay.getProgramBank().clearPrograms();

    EXPECT_EQ (delay.getNumPrograms(), 0);
    EXPECT_EQ (delay.getProgramName (delay.getCurrentProgram()), "Unknown Program");
}
} // namespace

namespace
{
TEST (Programs, AHostReplacingTheStateFromInsideAReportIsRefusedAndTheChangeCompletes)
{
    // A host may set the chunk from inside the automation report of a program change. Taken
    // then, it would free the block the change is still loading from, and leave live values
    // of two programs that the next change would store into one of them.
    class StateSettingHost : public AutomationRecorder
    {
    public:
        StateSettingHost (VesDelay& delayToWatch, const juce::MemoryBlock& stateToSet)
            : AutomationRecorder (delayToWatch),
              delay (delayToWatch),
              state (stateToSet)
        {
        }

        void audioProcessorParameterChanged (juce::AudioProcessor* processor, int index, float value) override
        {
            // Recording first brings the size to 1 on the first report, so the state is set
            // exactly once, with 25 values still to be reported.
            AutomationRecorder::audioProcessorParameterChanged (processor, index, value);
            if (reports.size() == 1)
                delay.setStateInformation (state.getData(), (int) state.getSize());
        }

    private:
        VesDelay& delay;
        // Held by reference, so the block must outlive this host.
        const juce::MemoryBlock& state;
    };

    VesDelay source;
    source.getParameterManager().setRawValue (delay0, 1500.0f);
    juce::MemoryBlock state;
    source.getStateInformation (state);

    // Makes the same change with no interfering host; its saved state is the reference for the
    // comparison below.
    VesDelay undisturbed;
    undisturbed.setCurrentProgram (2);
    juce::MemoryBlock expected;
    undisturbed.getStateInformation (expected);

    VesDelay delay;
    StateSettingHost host (delay, state);
    delay.setCurrentProgram (2);

    // A refused request adds no reports and cuts none off, so the count stays at one per
    // parameter.
    EXPECT_EQ (host.reports.size(), 26u);
    EXPECT_EQ (delay.getCurrentProgram(), 2);
    EXPECT_EQ (delay.getParameterManager().getRawValue (delay0), 40.0f);
    EXPECT_EQ (delay.getParameterManager().getRawValue (1), 74.0f);
    EXPECT_EQ (delay.getParameterManager().getRawValue (3), 130.0f);

    juce::MemoryBlock written;
    delay.getStateInformation (written);
    EXPECT_EQ (written, expected);

    // Once the change is done, the same request is taken.
    delay.setStateInformation (state.getData(), (int) state.getSize());
    ASSERT_NE (delay.getProgramBank().getProgramValues (0), nullptr);
    EXPECT_EQ (*delay.getProgramBank().getProgramValues (0), *source.getProgramBank().getProgramValues (0));
}
} // namespace
