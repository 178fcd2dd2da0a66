#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** How the framework draws the editor's panels, sliders and button.

    LookAndFeel_V2 with dark outlines and text, so everything reads on the editor's
    sky-blue background, captions without side margins, and a value box font small
    enough that the widest values ("2000", "-1.00", "31/32") fit their boxes
    without being squeezed.
*/
class EditorLookAndFeel : public juce::LookAndFeel_V2
{
public:
    EditorLookAndFeel();

    juce::Label* createSliderTextBox (juce::Slider& slider) override;

    /** Captions use their whole width: "Feedback" at 9 pixels needs nearly all of its 35. */
    juce::BorderSize<int> getLabelBorderSize (juce::Label& label) override;

    static constexpr float valueBoxFontHeight = 11.0f;

private:
    JUCE_DECLARE_NON_COPYABLE (EditorLookAndFeel)
};
