#include "editor/TempoSlider.h"

#include <cmath>

TempoSlider::TempoSlider (const juce::String& componentName) : juce::Slider (componentName) {}

TempoSlider::~TempoSlider() = default;

juce::String TempoSlider::getTextFromValue (double value)
{
    constexpr int notesPerWhole = 32;

    // The count is limited before the conversion to int, which would be undefined for
    // a value out of int's range or not a number, and a count of zero would never
    // become odd in the reduction below.
    const double count = value * notesPerWhole;
    int numerator = std::isnan (count) ? 1 : (int) juce::jlimit (1.0, (double) notesPerWhole, std::trunc (count));
    int denominator = notesPerWhole;

    while (numerator % 2 == 0)
    {
        numerator /= 2;
        denominator /= 2;
    }

    return juce::String (numerator) + "/" + juce::String (denominator);
}
