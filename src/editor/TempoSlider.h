#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A slider for a tap's tempo-synchronised delay, in whole notes (1 is a whole note).

    Shows its value as a reduced fraction of a whole note (1/8, 3/32, 1/1) where an
    ordinary slider shows a decimal number. Typed text is still read as a decimal
    number by the framework, so "0.25" sets a quarter note and "1/4" a whole note.
*/
class TempoSlider : public juce::Slider
{
public:
    explicit TempoSlider (const juce::String& componentName);
    ~TempoSlider() override;

    /** The value truncated to whole 32nds, reduced. Values outside 1/32 to 1 show the
        nearest end of that range and a value that is not a number shows 1/32, so the
        text is always one of the 32 fractions the slider can hold. */
    juce::String getTextFromValue (double value) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TempoSlider)
};
