#pragma once

#include "editor/EditorLookAndFeel.h"
#include "editor/TempoSlider.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class VesDelay;

/** The delay's editor: four tap panels, a mix panel and the Sync button, 715 by 195.

    Controls and parameters exchange raw values both ways. A change message from the
    parameter manager loads every control from the parameters without notification;
    any change of a control (a slider moved or typed into, a Sync click) writes all
    26 parameters from the controls under the processor's callback lock. The editor
    listens to the manager for exactly its lifetime.

    Everything here runs on the framework's message thread.
*/
class DemoEditorComponent : public juce::AudioProcessorEditor,
                            public juce::ChangeListener,
                            public juce::Button::Listener,
                            public juce::Slider::Listener
{
public:
    static constexpr int editorWidth = 715;
    static constexpr int editorHeight = 195;
    static constexpr int numTaps = 4;

    explicit DemoEditorComponent (VesDelay* ownerDelay);
    ~DemoEditorComponent() override;

    void paint (juce::Graphics& g) override;

    /** From the parameter manager: loads the controls. From anything else: writes the parameters. */
    void changeListenerCallback (juce::ChangeBroadcaster* changedObject) override;

    /** The Sync button: shows the tempo or the time sliders, then writes the parameters. */
    void buttonClicked (juce::Button* button) override;

    /** Any slider moved or typed into: writes the parameters. */
    void sliderValueChanged (juce::Slider* slider) override;

private:
    void loadFromParameters();
    void writeToParameters();
    void showTempoSliders (bool syncOn);

    // Set before any control exists, so every control is built with it; outlives them all.
    EditorLookAndFeel lookAndFeel;

    // The 51 controls are owned here, not by the component tree, which only draws and
    // routes events. The destructor deletes them explicitly, in its own order.
    VesDelay* ownerDelay;
    std::unique_ptr<TempoSlider> tempoSliders[numTaps];
    std::unique_ptr<juce::Slider> timeSliders[numTaps];
    std::unique_ptr<juce::Slider> feedbackSliders[numTaps];
    std::unique_ptr<juce::Slider> toneSliders[numTaps];
    std::unique_ptr<juce::Slider> panSliders[numTaps];
    std::unique_ptr<juce::Slider> mixSliders[numTaps];
    std::unique_ptr<juce::TextButton> syncButton;
    std::unique_ptr<juce::Label> timeLabels[numTaps];
    std::unique_ptr<juce::Label> feedbackLabels[numTaps];
    std::unique_ptr<juce::Label> toneLabels[numTaps];
    std::unique_ptr<juce::Label> mixLabels[numTaps];
    std::unique_ptr<juce::Label> panLabels[numTaps];
    std::unique_ptr<juce::Slider> wetDryMixSlider;
    std::unique_ptr<juce::GroupComponent> tapPanels[numTaps];
    std::unique_ptr<juce::GroupComponent> mixPanel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DemoEditorComponent)
};
