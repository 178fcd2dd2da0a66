/*
 * Checks the editor's controls against a table of expected names, texts, bounds, ranges and
 * styles, and the state it shows when first built. Each row of the table goes through find, which
 * locates the component, and expectRow, which compares it; rows for the tap panels are repeated
 * for four taps. Further tests cover child order, the sync button, value box texts and which
 * sliders are visible. Another makes sure that building an editor changes no parameter. Each test
 * creates its own processor first and then an editor on it.
 */
#include "editor/EditorTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace editortest;

namespace
{
// The tempo slider has its own kind so that expectRow can check the component's dynamic type as
// well as its settings.
enum class Kind
{
    panel,
    slider,
    tempoSlider,
    label,
    button
};

// -1 cannot clash with a panel index, since those run from 0 to 4. mixParent is itself such an
// index and is passed to panel, whereas tapParent only marks a row that is repeated for each tap.
constexpr int editorParent = -1;
constexpr int tapParent = 0; // each of the four tap panels
constexpr int mixParent = 4;

// Rows are filled by position, so the field order matters. Where a field does not apply to a kind,
// such as a range for a label, the row holds a filler that expectRow does not read.
struct Row
{
    Kind kind;
    const char* name;
    const char* text; // panel caption, label text or button text; for tap panels, t + 1 is appended
    int parent;
    int x, y, w, h; // for tap panels, x grows by 160 per tap
    double minimum, maximum, step;
    juce::Slider::SliderStyle style;
    juce::Slider::TextEntryBoxPosition valueBox;
    int valueBoxWidth, valueBoxHeight;
};

using S = juce::Slider;
// Spaces in the texts count: "Delay " becomes "Delay 1" once the number is appended, and the
// leading spaces of " Time" and "  Tone" are part of the compared label text.
const Row layout[] = {
    {Kind::panel, "Delay Panel", "Delay ", editorParent, 10, 10, 160, 175, 0, 0, 0, S::LinearHorizontal, S::NoTextBox,
     0, 0},
    {Kind::slider, "Time", "", tapParent, 10, 25, 35, 100, 1, 2000, 5, S::LinearVertical, S::TextBoxBelow, 30, 20},
    {Kind::tempoSlider, "Tempo", "", tapParent, 7, 25, 40, 100, 0.03125, 1, 0.03125, S::LinearVertical, S::TextBoxBelow,
     38, 20},
    {Kind::label, "TimeLabel", " Time", tapParent, 14, 15, 35, 22, 0, 0, 0, S::LinearHorizontal, S::NoTextBox, 0, 0},
    {Kind::slider, "Feedback", "", tapParent, 45, 25, 35, 100, 0, 1, 0.01, S::LinearVertical, S::TextBoxBelow, 30, 20},
    {Kind::label, "FeedbackLabel", "Feedback", tapParent, 45, 15, 35, 22, 0, 0, 0, S::LinearHorizontal, S::NoTextBox, 0,
     0},
    {Kind::slider, "Tone", "", tapParent, 80, 25, 35, 100, 0, 1, 0.01, S::LinearVertical, S::TextBoxBelow, 30, 20},
    {Kind::label, "ToneLabel", "  Tone", tapParent, 85, 15, 35, 22, 0, 0, 0, S::LinearHorizontal, S::NoTextBox, 0, 0},
    {Kind::slider, "Mix", "", tapParent, 115, 25, 35, 100, 0, 1, 0.01, S::LinearVertical, S::TextBoxBelow, 30, 20},
    {Kind::label, "MixLabel", "Mix", tapParent, 122, 15, 35, 22, 0, 0, 0, S::LinearHorizontal, S::NoTextBox, 0, 0},
    {Kind::slider, "Pan", "", tapParent, 10, 125, 120, 35, -1, 1, 0.01, S::LinearHorizontal, S::TextBoxLeft, 30, 20},
    {Kind::label, "PanLabel", "L --- R", tapParent, 70, 150, 35, 22, 0, 0, 0, S::LinearHorizontal, S::NoTextBox, 0, 0},
    {Kind::panel, "Delay Panel", "Mix ", editorParent, 650, 10, 55, 150, 0, 0, 0, S::LinearHorizontal, S::NoTextBox, 0,
     0},
    {Kind::slider, "WetDryMix", "", mixParent, 10, 20, 35, 120, 0, 1, 0.01, S::LinearVertical, S::TextBoxBelow, 30, 20},
    {Kind::button, "Sync", "Sync", editorParent, 650, 160, 55, 25, 0, 0, 0, S::LinearHorizontal, S::NoTextBox, 0, 0},
};

juce::Component* find (DemoEditorComponent& editor, const Row& row, int t)
{
    if (row.parent == editorParent)
    {
        // The tap panels come first among the five "Delay Panel"s, the mix panel last.
        const bool isMixPanel = row.kind == Kind::panel && juce::String (row.text) == "Mix ";
        // All five panels share one name, so only the index tells them apart: t for a tap panel, 4
        // for the mix panel. The sync button is the first of its name, hence 0.
        return findChild (editor, row.name, row.kind == Kind::panel ? (isMixPanel ? 4 : t) : 0);
    }

    return findChild (panel (editor, row.parent == tapParent ? t : mixParent), row.name);
}

// A failed ASSERT in here returns from this function only, so the caller still goes on to the
// remaining rows and taps.
void expectRow (DemoEditorComponent& editor, const Row& row, int t)
{
    SCOPED_TRACE (juce::String (row.name) + " in tap " + juce::String (t));
    auto* component = find (editor, row, t);
    ASSERT_NE (component, nullptr);

    // Only the tap panels themselves move, by 160 per tap: the third one (t = 2) stands at 10 +
    // 320 = 330. Bounds are relative to the parent, so the controls inside have the same x in each
    // panel.
    const int xOffset =
        (row.parent == editorParent && row.kind == Kind::panel && juce::String (row.text) != "Mix ") ? 160 * t : 0;
    EXPECT_EQ (component->getBounds(), juce::Rectangle<int> (row.x + xOffset, row.y, row.w, row.h));

    switch (row.kind)
    {
        case Kind::panel:
        {
            auto* group = dynamic_cast<juce::GroupComponent*> (component);
            ASSERT_NE (group, nullptr);
            const bool isMixPanel = juce::String (row.text) == "Mix ";
            EXPECT_EQ (group->getText(), isMixPanel ? juce::String (row.text) : row.text + juce::String (t + 1));
            break;
        }
        case Kind::slider:
        case Kind::tempoSlider:
        {
            auto* slider = dynamic_cast<juce::Slider*> (component);
            ASSERT_NE (slider, nullptr);
            // Checks both directions: a tempo row must be a TempoSlider, and an ordinary slider
            // row must not be one.
            EXPECT_EQ (dynamic_cast<TempoSlider*> (component) != nullptr, row.kind == Kind::tempoSlider);
            EXPECT_EQ (slider->getMinimum(), row.minimum);
            EXPECT_EQ (slider->getMaximum(), row.maximum);
            EXPECT_EQ (slider->getInterval(), row.step);
            EXPECT_EQ (slider->getSliderStyle(), row.style);
            EXPECT_EQ (slider->getTextBoxPosition(), row.valueBox);
            EXPECT_EQ (slider->getTextBoxWidth(), row.valueBoxWidth);
            EXPECT_EQ (slider->getTextBoxHeight(), row.valueBoxHeight);
            EXPECT_TRUE (slider->isTextBoxEditable());
            break;
        }
        case Kind::label:
        {
            auto* label = dynamic_cast<juce::Label*> (component);
            ASSERT_NE (label, nullptr);
            EXPECT_EQ (label->getText(), row.text);
            EXPECT_EQ (label->getFont().getHeight(), 9.0f);
            EXPECT_EQ (label->getFont().getStyleFlags(), juce::Font::plain);
            EXPECT_EQ (label->getFont().getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
            break;
        }
        case Kind::button:
        {
            auto* button = dynamic_cast<juce::TextButton*> (component);
            ASSERT_NE (button, nullptr);
            EXPECT_EQ (button->getButtonText(), row.text);
            break;
        }
    }
}

// JUCE keeps children in z-order with the rearmost first, so the order of this list is the order
// in which they are painted.
std::vector<juce::String> namesOfChildren (juce::Component& parent)
{
    std::vector<juce::String> names;
    for (auto* child : parent.getChildren())
        names.push_back (child->getName());
    return names;
}

TEST (EditorLayout, EveryControlHasItsNameTextBoundsRangeStepStyleAndValueBox)
{
    // The processor is declared before the editor so that it is destroyed after it; the editor
    // refers to it throughout its life.
    VesDelay delay;
    EditorUnderTest editor (delay);
    ASSERT_NE (editor.get(), nullptr);

    EXPECT_EQ (editor->getWidth(), 715);
    EXPECT_EQ (editor->getHeight(), 195);

    for (const auto& row : layout)
    {
        // Twelve rows run for four taps and three run once (the mix panel, its slider and the sync
        // button), which makes 51 checks. In the single runs t is 0.
        const bool perTap = row.parent == tapParent || (row.kind == Kind::panel && juce::String (row.text) != "Mix ");
        for (int t = 0; t < (perTap ? 4 : 1); ++t)
            expectRow (*editor, row, t);
    }
}

TEST (EditorLayout, ChildrenStandBackToFrontInTheStatedOrderWithNothingElse)
{
    VesDelay delay;
    EditorUnderTest editor (delay);

    // Nothing besides the panels and the button: no splash screen, no tooltip window.
    const std::vector<juce::String> editorChildren = {"Delay Panel", "Delay Panel", "Delay Panel",
                                                      "Delay Panel", "Delay Panel", "Sync"};
    // Comparing whole lists also fails on an extra or missing child, which looking up names one by
    // one would not notice.
    EXPECT_EQ (namesOfChildren (*editor), editorChildren);

    // Time and Tempo occupy nearly the same area, at x 10 and x 7, so what the user sees there
    // depends on their visibility, tested further down.
    const std::vector<juce::String> tapChildren = {"Mix",       "Feedback",  "Time",     "Tempo",
                                                   "Tone",      "Pan",       "MixLabel", "FeedbackLabel",
                                                   "TimeLabel", "ToneLabel", "PanLabel"};
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ (namesOfChildren (panel (*editor, t)), tapChildren) << t;

    EXPECT_EQ (namesOfChildren (panel (*editor, 4)), std::vector<juce::String>{"WetDryMix"});
}

TEST (EditorLayout, SyncButtonTogglesOnClickWithItsTooltipAndColours)
{
    VesDelay delay;
    EditorUnderTest editor (delay);
    auto& sync = syncButton (*editor);

    EXPECT_EQ (sync.getTooltip(), "Sync to host tempo");
    EXPECT_TRUE (sync.getClickingTogglesState());
    EXPECT_FALSE (sync.getToggleState());
    EXPECT_EQ (sync.findColour (juce::TextButton::buttonColourId), juce::Colour (0xff97eefb));
    EXPECT_EQ (sync.findColour (juce::TextButton::buttonOnColourId), juce::Colour (0xff11ff33));
}

TEST (EditorLayout, ValueBoxesShowAsManyDecimalsAsTheStepNeeds)
{
    VesDelay delay;
    EditorUnderTest editor (delay);

    // "Long": 110 ms shows as 111 (steps of 5 from 1), tone 0.15, pan -0.78, tempo 1/8.
    EXPECT_EQ (valueBoxText (slider (*editor, 0, "Time")), "111");
    EXPECT_EQ (valueBoxText (slider (*editor, 2, "Tone")), "0.15");
    EXPECT_EQ (valueBoxText (slider (*editor, 0, "Pan")), "-0.78");
    // The position is 0.125, four steps of 0.03125, and appears as a fraction of a note rather
    // than as a decimal.
    EXPECT_EQ (valueBoxText (slider (*editor, 0, "Tempo")), "1/8");
    // The trailing zero stays because a step of 0.01 calls for two decimals.
    EXPECT_EQ (valueBoxText (wetDryMix (*editor)), "0.10");
    EXPECT_EQ (slider (*editor, 0, "Time").getNumDecimalPlacesToDisplay(), 0);
    EXPECT_EQ (slider (*editor, 0, "Feedback").getNumDecimalPlacesToDisplay(), 2);
}

TEST (EditorLayout, BuildingAnEditorWritesNothingAndSendsNothing)
{
    VesDelay delay;
    // Both listeners are attached before the editor exists, so they also catch anything its
    // constructor sends.
    AutomationRecorder automation (delay);
    ChangeCounter changes (delay.getParameterManager());
    float before[26];
    for (int i = 0; i < 26; ++i)
        before[i] = delay.getParameterManager().getRawValue (i);

    {
        // The inner scope destroys the editor before the checks, so its teardown is covered too.
        // Pending messages are dispatched while it is alive, as a change queued for later would
        // otherwise go unseen.
        EditorUnderTest editor (delay);
        dispatchPendingMessages();
    }

    EXPECT_TRUE (automation.reports.empty());
    EXPECT_EQ (changes.callbacks, 0);
    // The slider for 110 ms shows 111 because of its steps, and this comparison makes sure that
    // such a rounded value is not written back.
    for (int i = 0; i < 26; ++i)
        EXPECT_EQ (delay.getParameterManager().getRawValue (i), before[i]) << i;
}

TEST (EditorLayout, SyncOffShowsTheTimeSlidersAndSyncOnTheTempoSliders)
{
    // -0.0f compares equal to 0 and so counts as off, while 0.5 counts as on: anything other than
    // zero switches sync on.
    for (const float sync : {0.0f, -0.0f, 1.0f, 0.5f})
    {
        VesDelay delay;
        // The value is set before the editor is built, so this tests the state read at
        // construction and not a later update.
        delay.getParameterManager().setRawValue (VesDelay::syncParameter, sync);
        EditorUnderTest editor (delay);
        const bool on = sync != 0.0f;

        EXPECT_EQ (syncButton (*editor).getToggleState(), on) << sync;
        for (int t = 0; t < 4; ++t)
        {
            EXPECT_EQ (slider (*editor, t, "Tempo").isVisible(), on) << sync;
            EXPECT_EQ (slider (*editor, t, "Time").isVisible(), ! on) << sync;
        }
    }
}

TEST (EditorLayout, CreateEditorMakesTheActiveEditorOfThisProcessor)
{
    VesDelay delay;
    EditorUnderTest editor (delay);

    EXPECT_EQ (delay.getActiveEditor(), editor.get());
    // Compares addresses, so the editor must refer to this very processor and not merely to an
    // equal one.
    EXPECT_EQ (&editor->processor, &delay);
}
} // namespace
