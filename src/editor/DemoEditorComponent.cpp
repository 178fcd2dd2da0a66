#include "editor/DemoEditorComponent.h"

#include "delay/VesDelay.h"

#include <cmath>

namespace
{
const juce::Colour background (0xff87ceeb);
const juce::Colour lightEdge (0xff97eefb);
const juce::Colour darkEdge (0xff00576b);
const juce::Colour syncOff (0xff97eefb);
const juce::Colour syncOn (0xff11ff33);

// Serves as both width and spacing of the tap panels: they start at x = 10, 170, 330 and 490, and
// the last ends at 650, where the mix panel begins.
constexpr int tapPanelWidth = 160;
constexpr float labelFontHeight = 9.0f;

// Sets up what a slider needs apart from its parent and its visibility, which stay with the
// caller. The step also decides which values the slider can hold, because juce::Slider snaps to
// the minimum plus whole steps and then clamps to the range.
void setUpSlider (juce::Slider& slider, juce::Slider::Listener& listener, juce::Rectangle<int> bounds, double minimum,
                  double maximum, double step, juce::Slider::TextEntryBoxPosition valueBox, int valueBoxWidth)
{
    slider.setBounds (bounds);
    slider.addListener (&listener);
    slider.setRange (minimum, maximum, step);

    if (valueBox == juce::Slider::TextBoxBelow)
        slider.setSliderStyle (juce::Slider::LinearVertical);

    slider.setTextBoxStyle (valueBox, false, valueBoxWidth, 20);
}

void setUpVerticalSlider (juce::Slider& slider, juce::Slider::Listener& listener, juce::Rectangle<int> bounds,
                          double minimum, double maximum, double step)
{
    setUpSlider (slider, listener, bounds, minimum, maximum, step, juce::Slider::TextBoxBelow, 30);
}

void setUpLabel (juce::Label& label, juce::Rectangle<int> bounds, const juce::Font& font)
{
    label.setBounds (bounds);
    label.setFont (font);

    // Captions overlap the tops of the sliders (and the Pan slider's foot): a press there
    // is meant for the slider underneath.
    label.setInterceptsMouseClicks (false, false);
}

// A parameter that is not a number would pass the slider's snapping and clamping
// unchanged, and a slider holding one never settles: its value object compares
// NaN unequal to itself and re-posts its update for ever. Such a value is shown
// as the slider's minimum instead, the end that clamping moves the lowest values to.
void showRawValue (juce::Slider& slider, float raw)
{
    slider.setValue (std::isnan (raw) ? slider.getMinimum() : (double) raw, juce::dontSendNotification);
}
} // namespace

// delay must not be null and has to outlive the editor: it is dereferenced without a check here,
// in every load and write, and again in the destructor.
DemoEditorComponent::DemoEditorComponent (VesDelay* delay) : juce::AudioProcessorEditor (delay), ownerDelay (delay)
{
    setLookAndFeel (&lookAndFeel);
    setOpaque (true);

    const juce::Font labelFont (labelFontHeight, juce::Font::plain);

    for (int t = 0; t < numTaps; ++t)
    {
        auto& panel = tapPanels[t];
        panel = std::make_unique<juce::GroupComponent> ("Delay Panel", "Delay " + juce::String (t + 1));
        addAndMakeVisible (*panel);
        panel->setBounds (10 + tapPanelWidth * t, 10, tapPanelWidth, 175);

        // Each control is created on the editor and set up there, then moved into its panel.
        timeSliders[t] = std::make_unique<juce::Slider> ("Time");
        addAndMakeVisible (*timeSliders[t]);
        // Bounds are relative to the parent, so they act as panel coordinates once the control has
        // moved. With start 1 and step 5 the slider holds 1, 6, 11 and so on to 1996; 2000 is
        // reached too, since it snaps to 2001 and is clamped back.
        setUpVerticalSlider (*timeSliders[t], *this, {10, 25, 35, 100}, 1.0, 2000.0, 5.0);

        tempoSliders[t] = std::make_unique<TempoSlider> ("Tempo");
        addAndMakeVisible (*tempoSliders[t]);
        // Spans x = 7 to 47, wider than the time slider's 10 to 45 in the same place, which makes
        // room for a 38 pixel box holding fractions such as 31/32.
        tempoSliders[t]->setBounds (7, 25, 40, 100);
        tempoSliders[t]->addListener (this);
        tempoSliders[t]->setRange (0.03125, 1.0, 0.03125);
        tempoSliders[t]->setSliderStyle (juce::Slider::LinearVertical);
        // Has to follow addAndMakeVisible, which shows the slider. The later addChildComponent
        // leaves the flag as it is, so the slider enters the panel hidden.
        tempoSliders[t]->setVisible (false);
        tempoSliders[t]->setTextBoxStyle (juce::Slider::TextBoxBelow, false, 38, 20);

        timeLabels[t] = std::make_unique<juce::Label> ("TimeLabel", " Time");
        addAndMakeVisible (*timeLabels[t]);
        // Covers y = 15 to 37 while the sliders start at y = 25, so the caption overlaps the top
        // 12 pixels of its slider and depends on the stacking order set below.
        setUpLabel (*timeLabels[t], {14, 15, 35, 22}, labelFont);

        feedbackSliders[t] = std::make_unique<juce::Slider> ("Feedback");
        addAndMakeVisible (*feedbackSliders[t]);
        setUpVerticalSlider (*feedbackSliders[t], *this, {45, 25, 35, 100}, 0.0, 1.0, 0.01);

        feedbackLabels[t] = std::make_unique<juce::Label> ("FeedbackLabel", "Feedback");
        addAndMakeVisible (*feedbackLabels[t]);
        setUpLabel (*feedbackLabels[t], {45, 15, 35, 22}, labelFont);

        toneSliders[t] = std::make_unique<juce::Slider> ("Tone");
        addAndMakeVisible (*toneSliders[t]);
        setUpVerticalSlider (*toneSliders[t], *this, {80, 25, 35, 100}, 0.0, 1.0, 0.01);

        toneLabels[t] = std::make_unique<juce::Label> ("ToneLabel", "  Tone");
        addAndMakeVisible (*toneLabels[t]);
        setUpLabel (*toneLabels[t], {85, 15, 35, 22}, labelFont);

        mixSliders[t] = std::make_unique<juce::Slider> ("Mix");
        addAndMakeVisible (*mixSliders[t]);
        setUpVerticalSlider (*mixSliders[t], *this, {115, 25, 35, 100}, 0.0, 1.0, 0.01);

        mixLabels[t] = std::make_unique<juce::Label> ("MixLabel", "Mix");
        addAndMakeVisible (*mixLabels[t]);
        setUpLabel (*mixLabels[t], {122, 15, 35, 22}, labelFont);

        panSliders[t] = std::make_unique<juce::Slider> ("Pan");
        addAndMakeVisible (*panSliders[t]);
        setUpSlider (*panSliders[t], *this, {10, 125, 120, 35}, -1.0, 1.0, 0.01, juce::Slider::TextBoxLeft, 30);

        panLabels[t] = std::make_unique<juce::Label> ("PanLabel", "L --- R");
        addAndMakeVisible (*panLabels[t]);
        setUpLabel (*panLabels[t], {70, 150, 35, 22}, labelFont);

        // This order is the panel's back-to-front order: the labels draw over the sliders.
        for (juce::Component* control :
             {(juce::Component*) mixSliders[t].get(), (juce::Component*) feedbackSliders[t].get(),
              (juce::Component*) timeSliders[t].get(), (juce::Component*) tempoSliders[t].get(),
              (juce::Component*) toneSliders[t].get(), (juce::Component*) panSliders[t].get(),
              (juce::Component*) mixLabels[t].get(), (juce::Component*) feedbackLabels[t].get(),
              (juce::Component*) timeLabels[t].get(), (juce::Component*) toneLabels[t].get(),
              (juce::Component*) panLabels[t].get()})
            panel->addChildComponent (control);
    }

    mixPanel = std::make_unique<juce::GroupComponent> ("Delay Panel", "Mix ");
    addAndMakeVisible (*mixPanel);
    mixPanel->setBounds (650, 10, 55, 150);

    wetDryMixSlider = std::make_unique<juce::Slider> ("WetDryMix");
    addAndMakeVisible (*wetDryMixSlider);
    setUpVerticalSlider (*wetDryMixSlider, *this, {10, 20, 35, 120}, 0.0, 1.0, 0.01);
    mixPanel->addChildComponent (*wetDryMixSlider);

    syncButton = std::make_unique<juce::TextButton> ("Sync", "Sync to host tempo");
    addAndMakeVisible (*syncButton);
    syncButton->setBounds (650, 160, 55, 25);
    syncButton->setToggleState (false, juce::dontSendNotification);
    syncButton->addListener (this);
    // A click flips the state before the listeners are called, so buttonClicked already reads the
    // new one.
    syncButton->setClickingTogglesState (true);
    syncButton->setColour (juce::TextButton::buttonColourId, syncOff);
    syncButton->setColour (juce::TextButton::buttonOnColourId, syncOn);

    setSize (editorWidth, editorHeight);

    // Loading and then registering are the last steps, so the editor is a listener of
    // the manager only once it is whole and shows the current values.
    auto& manager = ownerDelay->getParameterManager();
    changeListenerCallback (&manager);
    manager.addChangeListener (this);
}

DemoEditorComponent::~DemoEditorComponent()
{
    // First, so that no change message reaches an editor that is coming apart.
    ownerDelay->getParameterManager().removeChangeListener (this);

    // The controls before the panels that hold them, so no panel has to let go of a
    // living child; all are gone before the framework's editor part is torn down.
    syncButton.reset();

    for (int t = 0; t < numTaps; ++t)
    {
        tempoSliders[t].reset();
        timeSliders[t].reset();
        feedbackSliders[t].reset();
        toneSliders[t].reset();
        panSliders[t].reset();
        mixSliders[t].reset();
        timeLabels[t].reset();
        feedbackLabels[t].reset();
        toneLabels[t].reset();
        mixLabels[t].reset();
        panLabels[t].reset();
    }

    wetDryMixSlider.reset();

    for (auto& panel : tapPanels)
        panel.reset();

    mixPanel.reset();

    // lookAndFeel is a member and dies after this body but before the base class, so the base must
    // stop referring to it here.
    setLookAndFeel (nullptr);
}

//==============================================================================
void DemoEditorComponent::paint (juce::Graphics& g)
{
    const auto width = (float) getWidth();
    const auto height = (float) getHeight();

    g.fillAll (background);

    g.setColour (lightEdge);
    g.fillRect (0.0f, 0.0f, 2.0f, height);
    g.fillRect (0.0f, 0.0f, width, 5.0f);

    // Drawn after the light bands, so the dark ones win where they cross, in the bottom left and
    // top right corners. At 715 by 195 they cover y from 187 and x from 714.
    g.setColour (darkEdge);
    g.fillRect (0.0f, height - 8.0f, width, 8.0f);
    g.fillRect (width - 1.0f, 0.0f, 1.0f, height);
}

//==============================================================================
void DemoEditorComponent::changeListenerCallback (juce::ChangeBroadcaster* changedObject)
{
    if (changedObject == &ownerDelay->getParameterManager())
        loadFromParameters();
    else
        writeToParameters();
}

void DemoEditorComponent::buttonClicked (juce::Button* button)
{
    showTempoSliders (button->getToggleState());
    writeToParameters();
}

void DemoEditorComponent::sliderValueChanged (juce::Slider*)
{
    writeToParameters();
}

//==============================================================================
void DemoEditorComponent::loadFromParameters()
{
    // A slider snaps what it is given, so it may show a neighbour of the parameter's value: a raw
    // delay of 100 lies 19.8 steps above 1, rounds to 20 steps and shows as 101. The parameter
    // itself stays 100 until the next write from any control, which passes on 101.
    const auto& manager = ownerDelay->getParameterManager();

    for (int t = 0; t < numTaps; ++t)
    {
        // The parameters of one kind must have consecutive indices in tap order, as the tap number
        // is simply added to the first.
        showRawValue (*timeSliders[t], manager.getRawValue (VesDelay::delayParameter + t));
        showRawValue (*tempoSliders[t], manager.getRawValue (VesDelay::tempoParameter + t));
        showRawValue (*toneSliders[t], manager.getRawValue (VesDelay::toneParameter + t));
        showRawValue (*feedbackSliders[t], manager.getRawValue (VesDelay::feedbackParameter + t));
        showRawValue (*panSliders[t], manager.getRawValue (VesDelay::panParameter + t));
        showRawValue (*mixSliders[t], manager.getRawValue (VesDelay::wetMixParameter + t));
    }

    showRawValue (*wetDryMixSlider, manager.getRawValue (VesDelay::dryMixParameter));

    // Only 0 (of either sign) is off; any other value, NaN included, is on.
    syncButton->setToggleState (manager.getRawValue (VesDelay::syncParameter) != 0.0f, juce::dontSendNotification);
    // Loading without notification does not reach buttonClicked, so the matching sliders are
    // chosen here.
    showTempoSliders (syncButton->getToggleState());
}

void DemoEditorComponent::writeToParameters()
{
    auto& manager = ownerDelay->getParameterManager();

    struct Report
    {
        int index;
        float normalised;
    };

    Report reports[VesDelay::numParameters];
    int numReports = 0;

    const auto store = [&] (int index, float raw)
    {
        if (const auto normalised = manager.storeRawValue (index, raw);
            normalised && numReports < VesDelay::numParameters)
            reports[numReports++] = {index, *normalised};
    };

    {
        // Held for all 26 writes, so a block sees the values of one write together.
        const juce::ScopedLock lock (ownerDelay->getCallbackLock());

        // Hidden sliders are written too: both delay settings of a tap keep what they show.
        for (int t = 0; t < numTaps; ++t)
        {
            store (VesDelay::delayParameter + t, (float) timeSliders[t]->getValue());
            store (VesDelay::tempoParameter + t, (float) tempoSliders[t]->getValue());
            store (VesDelay::toneParameter + t, (float) toneSliders[t]->getValue());
            store (VesDelay::feedbackParameter + t, (float) feedbackSliders[t]->getValue());
            store (VesDelay::panParameter + t, (float) panSliders[t]->getValue());
            store (VesDelay::wetMixParameter + t, (float) mixSliders[t]->getValue());
        }

        store (VesDelay::dryMixParameter, (float) wetDryMixSlider->getValue());
        store (VesDelay::syncParameter, syncButton->getToggleState() ? 1.0f : 0.0f);
    }

    // Only now the host hears of them: its automation handler may take its time, take a lock
    // of its own that its audio thread holds while it waits for ours, or call back into us.
    for (int i = 0; i < numReports; ++i)
        ownerDelay->reportParamChangeToHost (reports[i].index, reports[i].normalised);
}

// The two sliders of a tap share one place in its panel, so exactly one of them is set visible at
// a time. Their values are untouched.
void DemoEditorComponent::showTempoSliders (bool syncOn)
{
    for (int t = 0; t < numTaps; ++t)
    {
        tempoSliders[t]->setVisible (syncOn);
        timeSliders[t]->setVisible (! syncOn);
    }
}
