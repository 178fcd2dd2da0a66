#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "vst2/EditorCompWrapper.h"

#include <optional>

namespace
{
/** Swallows the X errors of requests made on one display while it lives, and hands
    every other error to the handler it replaced (usually the host's).

    Xlib has one error handler per process and the framework installs none inside a
    plug-in, so an error we provoke on purpose would otherwise reach the host's
    handler, or Xlib's default one, which ends the process. */
class ScopedXErrorTrap
{
public:
    explicit ScopedXErrorTrap (::Display* displayToWatch) : display (displayToWatch)
    {
        // Errors of requests already sent belong to whoever sent them.
        juce::X11Symbols::getInstance()->xSync (display, False);
        trappedDisplay = display;
        trappedErrors = 0;
        previousHandler = juce::X11Symbols::getInstance()->xSetErrorHandler (&handleError);
    }

    ~ScopedXErrorTrap()
    {
        juce::X11Symbols::getInstance()->xSync (display, False);
        juce::X11Symbols::getInstance()->xSetErrorHandler (previousHandler);
        trappedDisplay = nullptr;
    }

    /** Errors caught so far; waits for the replies of every request sent. */
    int getNumErrors()
    {
        juce::X11Symbols::getInstance()->xSync (display, False);
        return trappedErrors;
    }

private:
    static int handleError (::Display* errorDisplay, XErrorEvent* error)
    {
        if (errorDisplay == trappedDisplay)
        {
            ++trappedErrors;
            return 0;
        }

        return previousHandler != nullptr ? previousHandler (errorDisplay, error) : 0;
    }

    // One trap at a time: all use of the framework's display holds its event loop.
    static inline ::Display* trappedDisplay = nullptr;
    static inline int trappedErrors = 0;
    static inline XErrorHandler previousHandler = nullptr;

    ::Display* display;
};

::Display* getFrameworkDisplay()
{
    auto* windowSystem = juce::XWindowSystem::getInstance();
    return windowSystem->isX11Available() ? windowSystem->getDisplay() : nullptr;
}

bool windowExists (::Display* display, ::Window window)
{
    if (window == 0)
        return false;

    ScopedXErrorTrap trap (display);
    XWindowAttributes attributes;
    const auto status = juce::X11Symbols::getInstance()->xGetWindowAttributes (display, window, &attributes);
    return status != 0 && trap.getNumErrors() == 0;
}
} // namespace

//==============================================================================
std::unique_ptr<EditorCompWrapper> EditorCompWrapper::create (AudioFilterBase& filter)
{
    auto* editor = filter.createEditorIfNeeded();

    if (editor == nullptr)
        return nullptr;

    return std::unique_ptr<EditorCompWrapper> (new EditorCompWrapper (filter, editor));
}

EditorCompWrapper::EditorCompWrapper (AudioFilterBase& filterToUse, juce::AudioProcessorEditor* editorToOwn)
    : filter (filterToUse),
      editor (editorToOwn)
{
    setOpaque (true);
    addAndMakeVisible (editor.get());
    setSize (editor->getWidth(), editor->getHeight());
}

EditorCompWrapper::~EditorCompWrapper()
{
    auto* display = getPeer() != nullptr ? getFrameworkDisplay() : nullptr;

    // A host that destroys its window before closing the editor has destroyed ours with
    // it; what the framework then does to that window raises errors that are nobody's.
    std::optional<ScopedXErrorTrap> hostWindowGone;

    if (display != nullptr && ! windowExists (display, (::Window) (uintptr_t) getPeer()->getNativeHandle()))
        hostWindowGone.emplace (display);

    filter.editorBeingDeleted (editor.get());
    removeChildComponent (editor.get());
    editor.reset();
    removeFromDesktop();

    if (display != nullptr)
        juce::X11Symbols::getInstance()->xSync (display, False);
}

vst2::ERect EditorCompWrapper::getEditorRect() const
{
    return {0, 0, (int16_t) editor->getHeight(), (int16_t) editor->getWidth()};
}

bool EditorCompWrapper::attachToHost (void* parentWindow)
{
    auto* display = getFrameworkDisplay();

    // Creating our window in a parent that does not exist is a BadWindow error.
    if (display == nullptr || ! windowExists (display, (::Window) (uintptr_t) parentWindow))
        return false;

    // The framework creates our window as a child of the host's.
    addToDesktop (0, parentWindow);

    if (getPeer() == nullptr)
        return false;

    setVisible (true);

    // The host may move or resize our window right after this call: the server must
    // know the window by then.
    juce::X11Symbols::getInstance()->xSync (display, False);
    return true;
}
