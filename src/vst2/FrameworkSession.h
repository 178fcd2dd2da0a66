#pragma once

#include <juce_core/juce_core.h>

/** The framework's GUI and message machinery, shared by every effect of the library.

    The first session starts it (and, on Linux, a message thread of our own that
    runs while no host thread drives the event loop); the last one to end shuts it
    down, so a host that unloads and reloads the library starts from clean.
*/
class FrameworkSession
{
public:
    FrameworkSession();
    ~FrameworkSession();

    static int getNumActiveSessions();

private:
    JUCE_DECLARE_NON_COPYABLE (FrameworkSession)
};
