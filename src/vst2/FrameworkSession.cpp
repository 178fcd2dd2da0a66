#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "vst2/FrameworkSession.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
using Clock = std::chrono::steady_clock;

// How long after the host's last effEditIdle the background thread keeps out of the
// loop. Hosts idle every 10 to 100 ms; longer than that, they have stopped.
constexpr auto hostIdleGrace = std::chrono::milliseconds (500);

// A host idle call runs at most this many rounds of events, so something that keeps
// posting (a zero-interval timer) cannot hold the host's thread.
constexpr int maxRoundsPerHostIdle = 64;

std::mutex sessionMutex;
int activeSessions = 0;

// The right to run the framework's event loop. The framework's queue and X
// connection are not to be used by two threads at once, so every use, by the host's
// thread or by ours, holds this.
std::recursive_mutex loopMutex;

std::atomic<Clock::rep> lastHostIdle{0};

bool hostIsDrivingLoop()
{
    const auto last = Clock::time_point (Clock::duration (lastHostIdle.load()));
    return lastHostIdle.load() != 0 && Clock::now() - last < hostIdleGrace;
}

void makeThisTheMessageThread()
{
    if (auto* messageManager = juce::MessageManager::getInstanceWithoutCreating())
        messageManager->setCurrentThreadAsMessageThread();
}

// Events that an earlier call already read from the X connection wait in Xlib's
// queue, where the event loop, which waits for the connection to become readable,
// does not see them. Running the connection's handler takes them too.
void dispatchQueuedWindowEvents()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();

    if (windowSystem == nullptr || windowSystem->getDisplay() == nullptr)
        return;

    const int connection = juce::X11Symbols::getInstance()->xConnectionNumber (windowSystem->getDisplay());
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (connection);
}

//==============================================================================
/** Runs the event loop whenever the host does not. */
class BackgroundEventLoop : public juce::Thread
{
public:
    BackgroundEventLoop() : juce::Thread ("Orvanel message thread") {}

    ~BackgroundEventLoop() override { stopThread (-1); }

    void run() override
    {
        while (! threadShouldExit())
        {
            if (hostIsDrivingLoop())
            {
                wait (10);
                continue;
            }

            bool dispatched = false;

            {
                const std::lock_guard<std::recursive_mutex> loop (loopMutex);

                if (hostIsDrivingLoop())
                    continue;

                makeThisTheMessageThread();
                dispatched = juce::dispatchNextMessageOnSystemQueue (true);
                dispatchQueuedWindowEvents();
            }

            if (! dispatched)
                waitForEvents();
        }
    }

private:
    // Sleeps until one of the loop's descriptors (the message queue, the X connection)
    // is readable, or a short while, so a stop request is seen promptly.
    void waitForEvents()
    {
        descriptors.clear();

        for (const int fd : juce::LinuxEventLoopInternal::getRegisteredFds())
            descriptors.push_back ({fd, POLLIN, 0});

        ::poll (descriptors.data(), (nfds_t) descriptors.size(), 20);
    }

    std::vector<pollfd> descriptors;
};

std::unique_ptr<BackgroundEventLoop> backgroundLoop;

//==============================================================================
// JUCE looks these window-manager atoms up without creating them. On a display
// without a window manager they do not exist yet, and JUCE then uses the missing
// (zero) atom as a property name when it creates and queries our window: a BadAtom
// error, which ends a host that keeps Xlib's default handler. They are created here
// on a connection of our own before JUCE opens its display, and that connection
// stays open until JUCE's is, so the server cannot reset and forget them between.
const char* const atomsLookedUpOnly[] = {"WM_PROTOCOLS",        "WM_TAKE_FOCUS",   "WM_DELETE_WINDOW",
                                         "_NET_WM_PING",        "WM_CHANGE_STATE", "WM_STATE",
                                         "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE",   "_NET_WM_STATE_HIDDEN"};

void openFrameworkDisplay()
{
    auto* symbols = juce::X11Symbols::getInstance();
    ::Display* atomDisplay = nullptr;

    if (symbols->loadAllSymbols())
    {
        // The display JUCE will open.
        juce::String displayName (std::getenv ("DISPLAY"));

        if (displayName.isEmpty())
            displayName = ":0.0";

        atomDisplay = symbols->xOpenDisplay (displayName.toRawUTF8());

        if (atomDisplay != nullptr)
            for (auto* name : atomsLookedUpOnly)
                symbols->xInternAtom (atomDisplay, name, False);
    }

    auto* windowSystem = juce::XWindowSystem::getInstance();

    // Without X, JUCE has unloaded the library the connection came from.
    if (atomDisplay != nullptr && windowSystem->isX11Available())
        juce::X11Symbols::getInstance()->xCloseDisplay (atomDisplay);
}
} // namespace

//==============================================================================
FrameworkSession::FrameworkSession()
{
    const std::lock_guard<std::mutex> lock (sessionMutex);

    if (activeSessions++ == 0)
    {
        juce::initialiseJuce_GUI();
        makeThisTheMessageThread();
        openFrameworkDisplay();
        lastHostIdle = 0;
        backgroundLoop = std::make_unique<BackgroundEventLoop>();
        backgroundLoop->startThread();
    }
}

FrameworkSession::~FrameworkSession()
{
    const std::lock_guard<std::mutex> lock (sessionMutex);

    if (--activeSessions == 0)
    {
        backgroundLoop.reset();

        const std::lock_guard<std::recursive_mutex> loop (loopMutex);
        makeThisTheMessageThread();
        juce::shutdownJuce_GUI();
    }
}

int FrameworkSession::getNumActiveSessions()
{
    const std::lock_guard<std::mutex> lock (sessionMutex);
    return activeSessions;
}

//==============================================================================
FrameworkSession::HostThreadScope::HostThreadScope() : loop (loopMutex)
{
    makeThisTheMessageThread();
}

FrameworkSession::HostThreadScope::~HostThreadScope() = default;

void FrameworkSession::dispatchPendingEventsOnHostThread()
{
    lastHostIdle = Clock::now().time_since_epoch().count();

    const HostThreadScope hostThread;

    for (int round = 0; round < maxRoundsPerHostIdle; ++round)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            break;

    dispatchQueuedWindowEvents();
}
