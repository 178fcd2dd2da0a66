/*
 * Opens editors on a VesDelay and checks the traffic in both directions. A parameter change posts
 * a change message, and the controls follow once dispatchPendingMessages has delivered it, without
 * reporting to the host. Moving one control writes all 26 parameters in a fixed order and reports
 * them afterwards; recorders registered on the processor see those reports. Because a write stores
 * what the controls show, values that the sliders snapped or clamped replace the stored ones. The
 * last tests check the fraction text of TempoSlider without an editor.
 */
#include "editor/EditorTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <limits>
#include <vector>

using namespace editortest;

namespace
{
// Six indices for each of four taps, then 24 and 25. Within a tap the indices are multiples of
// four apart, but 16 comes before 12: tap 1 gives 1, 5, 9, 17, 13, 21.
const std::vector<int> writeOrder = {0, 4,  8,  16, 12, 20, 1, 5,  9,  17, 13, 21, 2,
                                     6, 10, 18, 14, 22, 3,  7, 11, 19, 15, 23, 24, 25};

/** Every control shows its parameter as the slider snaps and clamps it, and the
    button and the visible slider of each tap follow the sync parameter. */
void expectControlsShowParameters (DemoEditorComponent& editor, VesDelay& delay)
{
    auto& manager = delay.getParameterManager();

    for (int index = 0; index < 25; ++index)
    {
        auto& shown = sliderFor (editor, index);
        EXPECT_EQ (shown.getValue(), snapped (shown, manager.getRawValue (index))) << "parameter " << index;
    }

    // Not equal to zero means on, so 0.5 counts as on, and so does NaN.
    const bool on = manager.getRawValue (VesDelay::syncParameter) != 0.0f;
    EXPECT_EQ (syncButton (editor).getToggleState(), on);
    for (int t = 0; t < 4; ++t)
    {
        EXPECT_EQ (slider (editor, t, "Tempo").isVisible(), on);
        EXPECT_EQ (slider (editor, t, "Time").isVisible(), ! on);
    }
}

/** What a write of value leaves in parameter index: its round trip through the
    32-bit normalised value that is reported to the host and applied again. */
float roundTrip (VesDelay& delay, int index, double value)
{
    const auto* record = delay.getParameterManager().getParameterRecord (index);
    const double minimum = record->minimum;
    const double range = (double) record->maximum - minimum;
    // The narrowing to float here can change a value in its last bits. With limits 0 and 1 nothing
    // more is lost, and 0.7 comes back as 0.7f. The division needs maximum to differ from minimum.
    const auto normalised = (float) (((double) (float) value - minimum) / range);
    return (float) (minimum + range * (double) normalised);
}

// Keeps order and duplicates, so comparing with writeOrder also catches a missing or repeated
// report.
std::vector<int> reportedIndices (const AutomationRecorder& automation)
{
    std::vector<int> indices;
    for (const auto& report : automation.reports)
        indices.push_back (report.first);
    return indices;
}

/** Reports to the host, and whether the callback lock was held while each was made:
    another thread cannot enter it then. */
class LockedReportRecorder : public juce::AudioProcessorListener
{
public:
    // Registers for the object's lifetime, so it must be destroyed before the processor it refers
    // to; declaring it after the processor ensures that.
    explicit LockedReportRecorder (juce::AudioProcessor& processorToWatch) : processor (processorToWatch)
    {
        processor.addListener (this);
    }

    ~LockedReportRecorder() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override
    {
        auto& lock = processor.getCallbackLock();
        // The callback lock is re-entrant: trying it on the reporting thread would succeed even
        // while that thread held it. tryEnter does not block, so waiting for the result cannot
        // deadlock, and a successful entry is undone on the thread that made it.
        const bool enteredElsewhere = std::async (std::launch::async,
                                                  [&lock]
                                                  {
                                                      const bool entered = lock.tryEnter();
                                                      if (entered)
                                                          lock.exit();
                                                      return entered;
                                                  })
                                          .get();
        // Copies the parameters at the first report alone; if they already equal the final values,
        // the whole set was stored before the host heard of it. The count must be raised after
        // this check, or the copy would never be made.
        if (reports == 0)
            for (int i = 0; i < processor.getNumParameters(); ++i)
                valuesAtFirstReport.push_back (processor.getParameter (i));

        ++reports;
        unlockedReports += enteredElsewhere ? 1 : 0;
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    int reports = 0;
    int unlockedReports = 0;
    std::vector<float> valuesAtFirstReport; // normalised, in index order

private:
    juce::AudioProcessor& processor;
};

//==============================================================================
struct LoadCase
{
    const char* what;
    std::function<void (VesDelay&)> change;
};

TEST (EditorLoad, HostParameterProgramAndStateChangesReachTheControlsAndReportNothing)
{
    const LoadCase cases[] = {
        {"host parameter write",
         [] (VesDelay& delay)
         {
             delay.setParameter (VesDelay::delayParameter + 2, 0.25f);
             delay.setParameter (VesDelay::syncParameter, 1.0f);
             delay.setParameter (VesDelay::panParameter + 1, 0.9f);
         }},
        {"program change", [] (VesDelay& delay) { delay.setCurrentProgram (1); }},
        {"state load",
         [] (VesDelay& delay)
         {
             // The state comes from a second processor with 0.5 written to its parameters, which
             // is below the Time sliders' minimum of 1, so showing it also involves clamping.
             VesDelay other;
             for (int i = 0; i < 26; ++i)
                 other.getParameterManager().setRawValue (i, 0.5f);
             // Off the step grid: the slider shows 1 + 123 * 10 = 1231.
             other.getParameterManager().setRawValue (VesDelay::delayParameter + 3, 1234.0f);
             juce::MemoryBlock chunk;
             other.getStateInformation (chunk);
             delay.setStateInformation (chunk.getData(), (int) chunk.getSize());
         }},
    };

    for (const auto& loadCase : cases)
    {
        SCOPED_TRACE (loadCase.what);
        VesDelay delay;
        EditorUnderTest editor (delay);
        AutomationRecorder automation (delay);

        loadCase.change (delay);
        automation.reports.clear(); // what the change itself reported is not the editor's
        dispatchPendingMessages();

        expectControlsShowParameters (*editor, delay);
        EXPECT_TRUE (automation.reports.empty());
    }
}

TEST (EditorLoad, OffGridOutOfRangeAndNonNumbersAreShownSnappedAndClamped)
{
    struct Case
    {
        int index;
        float raw;
        double shown;
    };

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The Time grid is 1 + 10k: 110 is 10.9 steps up, rounds to 11 and shows 111, while 1999
    // rounds to 2001 and is clamped to 2000. The value 1/3 lies 9.67 steps of 1/32 above the
    // minimum 1/32, rounds to 10 and shows 11/32. NaN goes to the minimum.
    const Case cases[] = {
        {0, 110.0f, 111.0},     {1, 1999.0f, 2000.0}, {2, 2500.0f, 2000.0}, {3, -5.0f, 1.0},   {4, 0.0f, 0.03125},
        {5, 1.0f / 3, 0.34375}, {6, 7.0f, 1.0},       {12, -0.784f, -0.78}, {13, -3.0f, -1.0}, {8, 0.155f, 0.16},
        {16, inf, 1.0},         {17, -inf, 0.0},      {0, inf, 2000.0},     {1, -inf, 1.0},    {4, nan, 0.03125},
        {8, nan, 0.0},          {12, nan, -1.0},      {3, nan, 1.0},        {24, nan, 0.0},    {20, 1.5f, 1.0},
    };

    for (const auto& c : cases)
    {
        VesDelay delay;
        delay.getParameterManager().setRawValue (c.index, c.raw);

        // Comes before the editor, so it covers the construction and, since locals are destroyed
        // in reverse order, the destruction as well.
        const HangGuard guard ("an editor showing an unusual value");
        EditorUnderTest editor (delay);
        dispatchPendingMessages();

        // Near, not equal: the grid is minimum + k steps in double arithmetic.
        EXPECT_NEAR (sliderFor (*editor, c.index).getValue(), c.shown, 1e-12) << c.index << " at " << c.raw;
        // The load leaves the parameter as it was.
        const float stored = delay.getParameterManager().getRawValue (c.index);
        EXPECT_TRUE (stored == c.raw || (std::isnan (stored) && std::isnan (c.raw))) << c.index;
    }
}

TEST (EditorLoad, EveryParameterNotANumberNeitherHangsNorBreaksPainting)
{
    VesDelay delay;
    for (int i = 0; i < 26; ++i)
        delay.getParameterManager().setRawValue (i, std::numeric_limits<float>::quiet_NaN());

    const HangGuard guard ("an editor with every parameter NaN");
    EditorUnderTest editor (delay);
    dispatchPendingMessages();

    EXPECT_TRUE (syncButton (*editor).getToggleState());
    for (int index = 0; index < 25; ++index)
        EXPECT_EQ (sliderFor (*editor, index).getValue(), sliderFor (*editor, index).getMinimum()) << index;

    // Renders at once instead of waiting for a repaint, so a paint routine that cannot cope with
    // these values fails here, while the guard is active.
    const auto snapshot = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    EXPECT_EQ (snapshot.getPixelAt (5, 100), juce::Colour (0xff87ceeb));

    // What the controls show is what the next write stores.
    wetDryMix (*editor).setValue (0.5, juce::sendNotificationSync);
    dispatchPendingMessages();
    // Stops before 24: the mix was just moved to 0.5, and the sync parameter is checked after the
    // loop.
    for (int index = 0; index < 24; ++index)
        EXPECT_EQ (delay.getParameterManager().getRawValue (index), (float) sliderFor (*editor, index).getMinimum())
            << index;
    EXPECT_EQ (delay.getParameterManager().getRawValue (VesDelay::syncParameter), 1.0f);
}

//==============================================================================
TEST (EditorWrite, OneSliderMoveStoresAll26UnderTheLockThenReportsThemInOrderAfterIt)
{
    VesDelay delay;
    EditorUnderTest editor (delay);
    auto& manager = delay.getParameterManager();
    AutomationRecorder automation (delay);
    LockedReportRecorder locked (delay);
    ChangeCounter changes (manager);

    // The synchronous notification calls the listeners before setValue returns, so the reports are
    // complete without dispatching messages.
    slider (*editor, 1, "Feedback").setValue (0.7, juce::sendNotificationSync);

    // The host hears of the values only once all 26 are stored and the lock is free again.
    EXPECT_EQ (reportedIndices (automation), writeOrder);
    EXPECT_EQ (locked.reports, 26);
    EXPECT_EQ (locked.unlockedReports, 26);
    ASSERT_EQ (locked.valuesAtFirstReport.size(), 26u);
    // Equality with the values after the whole write shows that no report went out between two
    // stores.
    for (int index = 0; index < 26; ++index)
        EXPECT_EQ (locked.valuesAtFirstReport[(size_t) index], manager.getNormalisedValue (index)) << index;
    for (const auto& [index, normalised] : automation.reports)
        EXPECT_EQ (normalised, manager.getNormalisedValue (index)) << index;

    for (int index = 0; index < 25; ++index)
        EXPECT_EQ (manager.getRawValue (index), roundTrip (delay, index, sliderFor (*editor, index).getValue()))
            << index;
    EXPECT_EQ (manager.getRawValue (VesDelay::feedbackParameter + 1), 0.7f);
    EXPECT_EQ (manager.getRawValue (VesDelay::syncParameter), 0.0f);

    // The 26 writes coalesce into one change message; its load reports nothing.
    automation.reports.clear();
    dispatchPendingMessages();
    EXPECT_EQ (changes.callbacks, 1);
    EXPECT_TRUE (automation.reports.empty());
    expectControlsShowParameters (*editor, delay);
}

TEST (EditorWrite, LongShowsItsDelaysOnTheStepGridAndTheNextWriteStoresThem)
{
    VesDelay delay;
    EditorUnderTest editor (delay);
    auto& manager = delay.getParameterManager();

    const double shown[4] = {111, 311, 851, 1101};
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ (slider (*editor, t, "Time").getValue(), shown[t]) << t;

    // Moves a control unrelated to the delays; they are stored because a write takes the values of
    // all controls.
    slider (*editor, 3, "Tone").setValue (0.6, juce::sendNotificationSync);

    for (int t = 0; t < 4; ++t)
        EXPECT_EQ (manager.getRawValue (VesDelay::delayParameter + t), (float) shown[t]) << t;
}

TEST (EditorWrite, ClampedAndSnappedValuesAreWhatTheNextWriteStores)
{
    VesDelay delay;
    auto& manager = delay.getParameterManager();
    // None of the three is a value its control can hold: 0 is below 1/32, 2500 is above 2000, and
    // a button is either on or off. They stay stored like this until the first write below.
    manager.setRawValue (VesDelay::tempoParameter + 0, 0.0f);
    manager.setRawValue (VesDelay::delayParameter + 1, 2500.0f);
    manager.setRawValue (VesDelay::syncParameter, 0.5f);
    EditorUnderTest editor (delay);

    EXPECT_EQ (valueBoxText (slider (*editor, 0, "Tempo")), "1/32");
    EXPECT_EQ (valueBoxText (slider (*editor, 1, "Time")), "2000");
    EXPECT_TRUE (syncButton (*editor).getToggleState());

    wetDryMix (*editor).setValue (0.2, juce::sendNotificationSync);

    EXPECT_EQ (manager.getRawValue (VesDelay::tempoParameter + 0), 0.03125f);
    EXPECT_EQ (manager.getRawValue (VesDelay::delayParameter + 1), 2000.0f);
    EXPECT_EQ (manager.getRawValue (VesDelay::syncParameter), 1.0f);
}

TEST (EditorWrite, TypingIntoAValueBoxWritesLikeADrag)
{
    struct Case
    {
        int index;
        const char* typed;
        double value;
        const char* shown;
    };

    // Read as the framework's slider reads: the leading run of digits, points and minus
    // signs after blanks and plus signs, then snapped and clamped.
    const Case cases[] = {
        {4, "0.25", 0.25, "1/4"},       {5, "1/4", 1.0, "1/1"},       {6, "0.1", 0.09375, "3/32"},
        {0, "abc", 1.0, "1"},           {1, "  +12.7ms", 11.0, "11"}, {2, "99999", 2000.0, "2000"},
        {3, "-40", 1.0, "1"},           {8, "0.5", 0.5, "0.50"},      {9, "1e-3", 1.0, "1.00"},
        {12, "-0.333", -0.33, "-0.33"},
    };

    // "1/4" stops at the slash and reads 1; "1e-3" stops at the e. 0.1 is 2.2 steps of 1/32 above
    // 1/32, rounds to 2 and gives 3/32. "abc" reads 0, which is clamped to 1, and 12.7 snaps down
    // to 11.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        VesDelay delay;
        // With sync on the Tempo sliders are visible and the Time sliders hidden, so cases 0 to 3
        // type into a hidden slider.
        delay.getParameterManager().setRawValue (VesDelay::syncParameter, 1.0f);
        EditorUnderTest editor (delay);
        AutomationRecorder automation (delay);
        auto& typedInto = sliderFor (*editor, c.index);

        typeIntoValueBox (typedInto, c.typed);

        EXPECT_NEAR (typedInto.getValue(), c.value, 1e-12);
        EXPECT_EQ (valueBoxText (typedInto), c.shown);
        EXPECT_EQ (reportedIndices (automation), writeOrder);
        EXPECT_EQ (delay.getParameterManager().getRawValue (c.index), roundTrip (delay, c.index, typedInto.getValue()));
    }
}

TEST (EditorWrite, ASyncClickSwapsTheSlidersBeforeWritingAll26)
{
    for (const bool startOn : {false, true})
    {
        SCOPED_TRACE (startOn ? "turning sync off" : "turning sync on");
        VesDelay delay;
        auto& manager = delay.getParameterManager();
        manager.setRawValue (VesDelay::syncParameter, startOn ? 1.0f : 0.0f);
        EditorUnderTest editor (delay);
        AutomationRecorder automation (delay);

        // Visibility at the moment of the write, seen from the first report.
        struct VisibilityAtWrite : juce::AudioProcessorListener
        {
            DemoEditorComponent& editor;
            // Is -1 until the first report, then 1 or 0; later reports leave it alone, so it keeps
            // what was visible when reporting began.
            int tempoVisible = -1;
            explicit VisibilityAtWrite (DemoEditorComponent& e) : editor (e) {}
            void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override
            {
                if (tempoVisible < 0)
                    tempoVisible = slider (editor, 0, "Tempo").isVisible() ? 1 : 0;
            }
            void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        } visibility (*editor);
        delay.addListener (&visibility);

        // triggerClick posts the click as a message, so the button does not change until the
        // dispatch.
        syncButton (*editor).triggerClick();
        dispatchPendingMessages();
        delay.removeListener (&visibility);

        const bool on = ! startOn;
        EXPECT_EQ (syncButton (*editor).getToggleState(), on);
        // The swap has to be done by the first report: turning sync on expects Tempo shown by
        // then, turning it off expects it hidden.
        EXPECT_EQ (visibility.tempoVisible, on ? 1 : 0);
        EXPECT_EQ (reportedIndices (automation), writeOrder);
        EXPECT_EQ (manager.getRawValue (VesDelay::syncParameter), on ? 1.0f : 0.0f);
        for (int t = 0; t < 4; ++t)
        {
            EXPECT_EQ (slider (*editor, t, "Tempo").isVisible(), on);
            EXPECT_EQ (slider (*editor, t, "Time").isVisible(), ! on);
            // The hidden sliders are written too.
            EXPECT_EQ (manager.getRawValue (VesDelay::delayParameter + t),
                       (float) slider (*editor, t, "Time").getValue());
            EXPECT_EQ (manager.getRawValue (VesDelay::tempoParameter + t),
                       (float) slider (*editor, t, "Tempo").getValue());
        }
    }
}

//==============================================================================
TEST (EditorLifetime, AClosedEditorHearsNothingAndTheNextOneShowsTheCurrentValues)
{
    VesDelay delay;
    auto& manager = delay.getParameterManager();

    {
        EditorUnderTest first (delay);
        // A change message is pending when the editor goes.
        delay.setParameter (VesDelay::feedbackParameter, 0.9f);
    }
    // Delivers the message posted while the first editor was open; an editor still registered as a
    // listener would be called here after its destruction.
    dispatchPendingMessages();
    delay.setParameter (VesDelay::feedbackParameter, 0.2f);
    dispatchPendingMessages();

    EditorUnderTest second (delay);
    expectControlsShowParameters (*second, delay);

    manager.setRawValue (VesDelay::toneParameter + 2, 0.8f);
    dispatchPendingMessages();
    // Compares with the double 0.8 although 0.8f was written: snapping to the step grid removes
    // the float error of about 1.2e-8.
    EXPECT_EQ (slider (*second, 2, "Tone").getValue(), 0.8);
}

TEST (EditorLifetime, TheEditorListensToTheManagerForExactlyItsLifetime)
{
    VesDelay delay;
    auto& manager = delay.getParameterManager();
    // Outlives the editors in the loop, so it shows whether closing one disturbs another listener.
    ChangeCounter others (manager);

    // With only another listener left, a change is still delivered, once.
    for (int round = 0; round < 3; ++round)
    {
        EditorUnderTest editor (delay);
        manager.setRawValue (VesDelay::panParameter, 0.5f);
        dispatchPendingMessages();
        EXPECT_EQ (slider (*editor, 0, "Pan").getValue(), 0.5);
    }

    const int before = others.callbacks;
    manager.setRawValue (VesDelay::panParameter, -0.5f);
    dispatchPendingMessages();
    EXPECT_EQ (others.callbacks, before + 1);
}

//==============================================================================
TEST (TempoSliderText, ShowsReducedFractionsOfAWholeNote)
{
    struct Case
    {
        double value;
        const char* text;
    };

    // 0.2 * 32 = 6.4 becomes 6, and 6/32 reduces to 3/16; 0.999 * 32 = 31.97 becomes 31, not 32. A
    // value typed into the slider is instead rounded to the nearest step.
    const Case cases[] = {
        {1.0, "1/1"},
        {0.5, "1/2"},
        {0.75, "3/4"},
        {0.34375, "11/32"},
        {0.09375, "3/32"},
        {0.03125, "1/32"},
        {0.0625, "1/16"},
        {0.25, "1/4"},
        {0.96875, "31/32"},
        {0.125, "1/8"},
        // Between two 32nds: truncated to the lower one before reduction.
        {0.04, "1/32"},
        {0.999, "31/32"},
        {0.2, "3/16"},
    };

    TempoSlider slider ("Tempo");
    for (const auto& c : cases)
        EXPECT_EQ (slider.getTextFromValue (c.value), c.text) << c.value;
}

TEST (TempoSliderText, ReturnsForEveryValueOutsideItsRange)
{
    // Outside 1/32 to 1 the text is that of the nearest end; not a number shows the minimum.
    struct Case
    {
        double value;
        const char* text;
    };

    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {0.0, "1/32"},
        {0.01, "1/32"},
        {-0.0, "1/32"},
        {-0.5, "1/32"},
        {1.5, "1/1"},
        {2.0, "1/1"},
        {1e300, "1/1"},
        {-1e300, "1/32"},
        {inf, "1/1"},
        {-inf, "1/32"},
        {std::numeric_limits<double>::quiet_NaN(), "1/32"},
        {std::numeric_limits<double>::denorm_min(), "1/32"},
    };

    // A reduction that halves while the numerator is even would never end on 0, and infinity or
    // NaN has no integer to convert to, so these values could hang a conversion that does not
    // limit them first.
    const HangGuard guard ("tempo text of an unusual value");
    TempoSlider slider ("Tempo");
    for (const auto& c : cases)
        EXPECT_EQ (slider.getTextFromValue (c.value), c.text) << c.value;
}

TEST (TempoSliderText, AllThirtyTwoStepsReduceToLowestTerms)
{
    TempoSlider slider ("Tempo");
    slider.setRange (0.03125, 1.0, 0.03125);

    for (int k = 1; k <= 32; ++k)
    {
        // k / 32.0 is exact in binary, so truncation cannot drop to the step below.
        const auto text = slider.getTextFromValue (k / 32.0);
        const int numerator = text.upToFirstOccurrenceOf ("/", false, false).getIntValue();
        const int denominator = text.fromFirstOccurrenceOf ("/", false, false).getIntValue();
        // Cross-multiplied to stay in integers: k = 12 gives 3/8, and 3 * 32 = 12 * 8.
        EXPECT_EQ (numerator * 32, k * denominator) << text;
        // Halving is the only possible reduction for denominators that divide 32, so an odd
        // numerator means lowest terms.
        EXPECT_TRUE (numerator % 2 == 1) << text;
    }
}

TEST (TempoSliderText, DeletingThroughABaseDestroysTheWholeSlider)
{
    // reset() deletes through a juce::Component pointer, so the derived destructor is reached by
    // virtual dispatch alone.
    std::unique_ptr<juce::Component> asComponent = std::make_unique<TempoSlider> ("Tempo");
    asComponent.reset();

    std::unique_ptr<juce::Slider> asSlider = std::make_unique<TempoSlider> ("Tempo");
    EXPECT_EQ (asSlider->getName(), "Tempo");
    asSlider.reset();
}
} // namespace
