#pragma once

#include "HangGuard.h"
#include "delay/VesDelay.h"
#include "editor/DemoEditorComponent.h"
#include "editor/TempoSlider.h"
#include "support/TestFilters.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

namespace editortest
{
/** An editor made the way the framework makes one (createEditorIfNeeded) and deleted
    the way it deletes one (editorBeingDeleted first). */
class EditorUnderTest
{
public:
    explicit EditorUnderTest (VesDelay& delayToShow) : delay (delayToShow)
    {
        editor = dynamic_cast<DemoEditorComponent*> (delay.createEditorIfNeeded());
    }

    ~EditorUnderTest() { close(); }

    void close()
    {
        if (editor == nullptr)
            return;

        delay.editorBeingDeleted (editor);
        delete editor;
        editor = nullptr;
    }

    DemoEditorComponent& operator*() const { return *editor; }
    DemoEditorComponent* operator->() const { return editor; }
    DemoEditorComponent* get() const { return editor; }

private:
    VesDelay& delay;
    DemoEditorComponent* editor = nullptr;
};

/** The nth direct child of parent with that component name. */
inline juce::Component* findChild (juce::Component& parent, const juce::String& name, int nth = 0)
{
    for (auto* child : parent.getChildren())
        if (child->getName() == name && nth-- == 0)
            return child;

    return nullptr;
}

/** Tap panel t (0 to 3), or the mix panel for t = 4: all five are named "Delay Panel". */
inline juce::GroupComponent& panel (DemoEditorComponent& editor, int t)
{
    auto* found = dynamic_cast<juce::GroupComponent*> (findChild (editor, "Delay Panel", t));
    if (found == nullptr)
        throw std::runtime_error ("no panel " + std::to_string (t));
    return *found;
}

template <typename Type>
Type& control (DemoEditorComponent& editor, int t, const juce::String& name)
{
    auto* found = dynamic_cast<Type*> (findChild (panel (editor, t), name));
    if (found == nullptr)
        throw std::runtime_error ("no " + name.toStdString() + " in panel " + std::to_string (t));
    return *found;
}

inline juce::Slider& slider (DemoEditorComponent& editor, int t, const juce::String& name)
{
    return control<juce::Slider> (editor, t, name);
}

inline juce::Slider& wetDryMix (DemoEditorComponent& editor)
{
    return slider (editor, 4, "WetDryMix");
}

inline juce::TextButton& syncButton (DemoEditorComponent& editor)
{
    auto* found = dynamic_cast<juce::TextButton*> (findChild (editor, "Sync"));
    if (found == nullptr)
        throw std::runtime_error ("no Sync button");
    return *found;
}

/** One slider's parameter: which slider of which tap panel shows which index. */
struct Binding
{
    const char* sliderName;
    int firstIndex; // for tap t the index is firstIndex + t
};

// In the order of the editor's write within a tap.
inline const Binding tapBindings[6] = {{"Time", VesDelay::delayParameter}, {"Tempo", VesDelay::tempoParameter},
                                       {"Tone", VesDelay::toneParameter},  {"Feedback", VesDelay::feedbackParameter},
                                       {"Pan", VesDelay::panParameter},    {"Mix", VesDelay::wetMixParameter}};

/** The slider that shows parameter index (0 to 24). */
inline juce::Slider& sliderFor (DemoEditorComponent& editor, int index)
{
    if (index == VesDelay::dryMixParameter)
        return wetDryMix (editor);

    for (const auto& binding : tapBindings)
        if (index >= binding.firstIndex && index < binding.firstIndex + 4)
            return slider (editor, index - binding.firstIndex, binding.sliderName);

    throw std::runtime_error ("no slider for " + std::to_string (index));
}

/** What a slider shows for a raw value: the nearest step from the minimum, clamped. */
inline double snapped (const juce::Slider& slider, double raw)
{
    const double minimum = slider.getMinimum();
    const double step = slider.getInterval();
    const double onGrid = minimum + step * std::floor ((raw - minimum) / step + 0.5);
    return juce::jlimit (minimum, slider.getMaximum(), onGrid);
}

/** Types text into a slider's value box and commits it, as a user pressing return. */
inline void typeIntoValueBox (juce::Slider& slider, const juce::String& text)
{
    for (auto* child : slider.getChildren())
    {
        if (auto* box = dynamic_cast<juce::Label*> (child))
        {
            box->showEditor();
            auto* typing = box->getCurrentTextEditor();
            ASSERT_NE (typing, nullptr);
            typing->setText (text, false);
            box->hideEditor (false);
            return;
        }
    }

    FAIL() << "slider " << slider.getName() << " has no value box";
}

inline juce::String valueBoxText (juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* box = dynamic_cast<juce::Label*> (child))
            return box->getText();

    return "<no value box>";
}

/** Ends the test run with a message if the scope is not left in time. */
using testsupport::HangGuard;
} // namespace editortest
