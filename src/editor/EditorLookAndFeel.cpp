/*
 * Sets the palette once in the constructor and adjusts two LookAndFeel_V2 hooks that depend on
 * each other: createSliderTextBox gives a slider's value box its own narrow border, and
 * getLabelBorderSize lets that border through for such boxes while captions get none at the sides.
 */
#include "editor/EditorLookAndFeel.h"

namespace
{
const juce::Colour ink (0xff10303a);
const juce::Colour track (0xff5a9fb8);
const juce::Colour thumb (0xff2f7fa0);
const juce::Colour valueBoxFill (0xfff4fbfe);
} // namespace

EditorLookAndFeel::EditorLookAndFeel()
{
    setColour (juce::GroupComponent::outlineColourId, ink.withAlpha (0.55f));
    setColour (juce::GroupComponent::textColourId, ink);
    setColour (juce::Label::textColourId, ink);
    setColour (juce::Slider::trackColourId, track);
    setColour (juce::Slider::thumbColourId, thumb);
    setColour (juce::Slider::textBoxTextColourId, ink);
    setColour (juce::Slider::textBoxBackgroundColourId, valueBoxFill);
    setColour (juce::Slider::textBoxOutlineColourId, ink.withAlpha (0.45f));
    setColour (juce::TextButton::textColourOffId, ink);
    setColour (juce::TextButton::textColourOnId, ink);
}

juce::Label* EditorLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    auto* box = LookAndFeel_V2::createSliderTextBox (slider);
    box->setFont (juce::Font (valueBoxFontHeight));
    box->setBorderSize ({1, 1, 1, 1});
    return box;
}

juce::BorderSize<int> EditorLookAndFeel::getLabelBorderSize (juce::Label& label)
{
    // A value box is a label whose parent is the slider. Without this branch the border set in
    // createSliderTextBox would have no effect on where its text is drawn.
    if (dynamic_cast<juce::Slider*> (label.getParentComponent()) != nullptr)
        return label.getBorderSize();

    return {1, 0, 1, 0};
}
