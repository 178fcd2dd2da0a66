#pragma once

#include "vst2/AudioFilterBase.h"
#include "vst2/Vst2Abi.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The outer component that holds the processor's editor and embeds it in the
    window the host supplies. Deleting it deletes the editor, its only child,
    after telling the processor the editor is going, and then takes its window
    out of the host's.

    Only for the framework's message thread (FrameworkSession::HostThreadScope).
*/
class EditorCompWrapper : public juce::Component
{
public:
    /** Makes the processor's editor (if it has none yet) and wraps it; null when the
        processor offers no editor. */
    static std::unique_ptr<EditorCompWrapper> create (AudioFilterBase& filter);

    ~EditorCompWrapper() override;

    vst2::ERect getEditorRect() const;

    /** Embeds the editor as a child of the host's X11 window. False, with nothing
        created, when there is no X display or no such window. */
    bool attachToHost (void* parentWindow);

private:
    EditorCompWrapper (AudioFilterBase& filter, juce::AudioProcessorEditor* editor);

    AudioFilterBase& filter;
    std::unique_ptr<juce::AudioProcessorEditor> editor;

    JUCE_DECLARE_NON_COPYABLE (EditorCompWrapper)
};
