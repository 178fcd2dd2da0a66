#pragma once

#include <juce_core/juce_core.h>

#include <mutex>

/** The framework's GUI and message machinery, shared by every effect of the library.

    The first session starts it, the last one to end shuts it down, so a host that
    unloads and reloads the library starts from clean.

    Whichever thread holds the framework's event loop is its message thread. A
    background thread of ours runs the loop while the host does not; the host's
    thread takes it for each editor request (HostThreadScope) and, at each
    effEditIdle, runs it itself (dispatchPendingEventsOnHostThread). While the host
    keeps idling, the background thread holds back, so messages, timers and window
    events then all arrive on the host's thread; when the host stops (or never
    starts), the background thread carries on within half a second.
*/
class FrameworkSession
{
public:
    FrameworkSession();
    ~FrameworkSession();

    static int getNumActiveSessions();

    /** Makes the calling thread the framework's message thread for the scope's lifetime,
        waiting until the background thread is between two events. Re-entrant. Needs a
        live session. */
    class HostThreadScope
    {
    public:
        HostThreadScope();
        ~HostThreadScope();

    private:
        std::unique_lock<std::recursive_mutex> loop;

        JUCE_DECLARE_NON_COPYABLE (HostThreadScope)
    };

    /** Runs the framework's pending messages and window events on the calling thread,
        and tells the background thread that the host is driving the loop. */
    static void dispatchPendingEventsOnHostThread();

private:
    JUCE_DECLARE_NON_COPYABLE (FrameworkSession)
};
