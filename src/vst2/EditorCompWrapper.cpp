#include "vst2/EditorCompWrapper.h"

std::unique_ptr<EditorCompWrapper> EditorCompWrapper::create (AudioFilterBase& filter)
{
    auto* editor = filter.createEditorIfNeeded();

    if (editor == nullptr)
        return nullptr;

    return std::unique_ptr<EditorCompWrapper> (new EditorCompWrapper (filter, editor));
}

EditorCompWrapper::EditorCompWrapper (AudioFilterBase& filterToUse, juce::AudioProcessorEditor* editorToOwn)
    : filter (filterToUse), editor (editorToOwn)
{
    setOpaque (true);
    addAndMakeVisible (editor.get());
    setSize (editor->getWidth(), editor->getHeight());
}

EditorCompWrapper::~EditorCompWrapper()
{
    {
        const juce::ScopedLock lock (filter.getCallbackLock());
        filter.editorBeingDeleted (editor.get());
    }

    removeChildComponent (editor.get());
    editor.reset();
}

vst2::ERect EditorCompWrapper::getEditorRect() const
{
    return { 0, 0, (int16_t) editor->getHeight(), (int16_t) editor->getWidth() };
}

bool EditorCompWrapper::attachToHost (void* parentWindow)
{
    addToDesktop (0, parentWindow);
    setVisible (true);
    return true;
}

void EditorCompWrapper::dispatchPendingEvents() {}
