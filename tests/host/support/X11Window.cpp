/*
 * Gives host tests an X display of their own and lets them act on it as host, user and observer. A
 * PrivateXServer starts Xvfb and yields the display name, an X11Connection opens it, and an
 * X11Window made on that connection serves as the editor's parent, takes pointer input and can be
 * read back as pixels. The other calls on a connection need it to be open, so isOpen comes first,
 * and the connection must outlive its windows. Errors and running servers are kept in process-wide
 * lists, each behind its own mutex. runWithDisplay instead sends a separate program to the
 * display.
 */
#include "X11Window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

extern char** environ;

namespace testhost
{
namespace
{
// Guards the list below: Xlib calls the handler on whichever thread was using the connection,
// which may not be the thread that reads the count.
std::mutex errorLock;
std::vector<std::string> errors;

// Runs inside Xlib while it reads the server's replies, so it must send no request on this
// display; XGetErrorText just looks the text up. Returning is what keeps the process alive, and
// Xlib ignores the value returned. The minor code tells an extension's requests apart and is 0 for
// a core request.
int countError (Display* display, XErrorEvent* event)
{
    char text[256] = {};
    XGetErrorText (display, event->error_code, text, sizeof (text));
    std::lock_guard lock (errorLock);
    errors.push_back (std::string (text) + " (request " + std::to_string (event->request_code) + "."
                      + std::to_string (event->minor_code) + ", resource " + std::to_string (event->resourceid) + ")");
    return 0;
}

// Builds a null-terminated environment for a child without touching this process's own. The
// pointers lead into environ and into storage, so the caller must keep storage alive and unchanged
// until the spawn is done.
std::vector<char*> environmentWithDisplay (const std::string& displayName, std::string& storage)
{
    std::vector<char*> environment;
    // An inherited DISPLAY is left out, since a lookup that takes the first match would find it
    // before the new one. The eight characters compared include the equals sign, so a longer name
    // such as DISPLAY_X stays.
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (std::strncmp (*entry, "DISPLAY=", 8) != 0)
            environment.push_back (*entry);

    storage = "DISPLAY=" + displayName;
    environment.push_back (storage.data());
    environment.push_back (nullptr);
    return environment;
}
} // namespace

//==============================================================================
void X11Errors::installCountingHandler()
{
    XSetErrorHandler (&countError);
}

int X11Errors::count()
{
    // Errors arrive asynchronously: one caused by a request just sent is sure to be counted here
    // only after a sync of the connection that sent it.
    std::lock_guard lock (errorLock);
    return (int) errors.size();
}

std::vector<std::string> X11Errors::descriptions()
{
    // The return value is copied while the lock is held, so later errors do not disturb the
    // caller's list.
    std::lock_guard lock (errorLock);
    return errors;
}

void X11Errors::reset()
{
    std::lock_guard lock (errorLock);
    errors.clear();
}

//==============================================================================
X11Connection::X11Connection (const std::string& displayName)
    : display (XOpenDisplay (displayName.empty() ? nullptr : displayName.c_str()))
{
}

X11Connection::~X11Connection()
{
    // XOpenDisplay gives null when no server answers, and XCloseDisplay must not be called with
    // that.
    if (display != nullptr)
        XCloseDisplay (display);
}

void X11Connection::sync() const
{
    // False keeps the events already queued for later reading. Errors from the earlier requests
    // have reached the handler by the time this returns.
    XSync (display, False);
}

bool X11Connection::atomExists (const char* name) const
{
    // True means "only if it exists": the server then answers None for an unknown name instead of
    // creating the atom, which would make the next check succeed by itself.
    return XInternAtom (display, name, True) != None;
}

XID X11Connection::destroyedWindowId() const
{
    const auto window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1, 1, 0, 0, 0);
    XDestroyWindow (display, window);
    // Requests of different connections have no fixed order at the server, so the destruction must
    // be finished before the id is handed to anyone else.
    XSync (display, False);
    return window;
}

//==============================================================================
X11Window::X11Window (X11Connection& connectionToUse, int width, int height, uint32_t background)
    : connection (connectionToUse)
{
    auto* display = connection.get();
    // The top byte is dropped because a pixel value here is plain RGB: 0xff202020 becomes
    // 0x202020.
    window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, (unsigned) width, (unsigned) height, 0, 0,
                                  background & 0xffffff);
    // Selected before the window is mapped: a MapNotify sent before the selection would not be
    // delivered, and the loop below would wait for ever.
    XSelectInput (display, window, StructureNotifyMask);
    XMapWindow (display, window);

    // Without a window manager the window is mapped as soon as the server has the request.
    for (XEvent event;;)
    {
        XWindowEvent (display, window, StructureNotifyMask, &event);
        if (event.type == MapNotify)
            break;
    }
}

X11Window::~X11Window()
{
    destroy();
}

void X11Window::destroy()
{
    // The id doubles as the "still there" mark, so a destructor that runs after an explicit
    // destroy sends no second request for a dead window.
    if (window == 0)
        return;

    // The server destroys the windows inside this one with it, a plug-in's editor included; the
    // sync makes that a fact before the call returns.
    XDestroyWindow (connection.get(), window);
    XSync (connection.get(), False);
    window = 0;
}

std::vector<XID> X11Window::children() const
{
    Window root = 0, parent = 0;
    Window* list = nullptr;
    unsigned count = 0;
    std::vector<XID> result;

    // A zero status leaves the result empty, just as a window without children does. The list
    // belongs to the caller and is freed with XFree once copied.
    if (XQueryTree (connection.get(), window, &root, &parent, &list, &count) != 0)
    {
        result.assign (list, list + count);
        if (list != nullptr)
            XFree (list);
    }

    return result;
}

X11Image X11Window::screenshot() const
{
    auto* display = connection.get();
    XWindowAttributes attributes{};
    XGetWindowAttributes (display, window, &attributes);

    X11Image result;
    auto* image = XGetImage (display, window, 0, 0, (unsigned) attributes.width, (unsigned) attributes.height,
                             AllPlanes, ZPixmap);
    // When the server refuses the image, the caller gets one of size 0 x 0 without pixels, on
    // which at() must not be called.
    if (image == nullptr)
        return result;

    result.width = attributes.width;
    result.height = attributes.height;
    result.pixels.resize ((std::size_t) (result.width * result.height));

    for (int y = 0; y < result.height; ++y)
        for (int x = 0; x < result.width; ++x)
        {
            const unsigned long pixel = XGetPixel (image, x, y);
            // Moves a colour down to bit 0 by shifting its mask until the lowest bit is set. With
            // green mask 0xff00 and pixel 0x203040, shift ends at 8 and mask at 0xff, giving 0x30.
            // The packing below relies on colours of eight bits.
            const auto channel = [pixel] (unsigned long mask)
            {
                int shift = 0;
                while (mask != 0 && (mask & 1) == 0)
                {
                    mask >>= 1;
                    ++shift;
                }
                return (uint32_t) ((pixel >> shift) & mask);
            };
            result.pixels[(std::size_t) (y * result.width + x)] = 0xff000000u | (channel (image->red_mask) << 16)
                                                                  | (channel (image->green_mask) << 8)
                                                                  | channel (image->blue_mask);
        }

    // Frees the pixel data together with the structure.
    XDestroyImage (image);
    return result;
}

namespace
{
// As a window manager or another client would send it: JUCE reads the pointer's place and
// the buttons held from the event alone.
void sendPointerEvent (Display* display, XID target, int type, int x, int y, unsigned int state)
{
    XEvent event{};
    event.type = type;

    if (type == MotionNotify)
    {
        event.xmotion.display = display;
        event.xmotion.window = target;
        event.xmotion.root = DefaultRootWindow (display);
        event.xmotion.time = CurrentTime;
        event.xmotion.x = event.xmotion.x_root = x;
        event.xmotion.y = event.xmotion.y_root = y;
        event.xmotion.state = state;
        event.xmotion.same_screen = True;
    }
    else
    {
        event.xbutton.display = display;
        event.xbutton.window = target;
        event.xbutton.root = DefaultRootWindow (display);
        event.xbutton.subwindow = 0;
        event.xbutton.time = CurrentTime;
        event.xbutton.x = event.xbutton.x_root = x;
        event.xbutton.y = event.xbutton.y_root = y;
        event.xbutton.state = state;
        event.xbutton.button = Button1;
        event.xbutton.same_screen = True;
    }

    // The server delivers to clients that selected one of these event types on the target; True
    // passes the event on to the ancestors when none did.
    const long mask = type == ButtonPress     ? ButtonPressMask
                      : type == ButtonRelease ? ButtonReleaseMask
                                              : PointerMotionMask | ButtonMotionMask | Button1MotionMask;
    XSendEvent (display, target, True, mask, &event);
    XSync (display, False);
    // The sync proves that the server has the event, not that the receiver has acted on it; the
    // pause gives the receiver time.
    std::this_thread::sleep_for (std::chrono::milliseconds (30));
}
} // namespace

void X11Window::click (XID target, int x, int y) const
{
    // An event's state holds the buttons as they were just before it: none at the press, the first
    // button at the release.
    sendPointerEvent (connection.get(), target, ButtonPress, x, y, 0);
    sendPointerEvent (connection.get(), target, ButtonRelease, x, y, Button1Mask);
}

void X11Window::drag (XID target, int fromX, int fromY, int toX, int toY) const
{
    // A few steps, as a real pointer reports a move.
    constexpr int steps = 4;

    sendPointerEvent (connection.get(), target, ButtonPress, fromX, fromY, 0);

    // Multiplying before dividing makes the last step land exactly on the target: from 10 to 20
    // the moves go to 12, 15, 17 and 20.
    for (int step = 1; step <= steps; ++step)
        sendPointerEvent (connection.get(), target, MotionNotify, fromX + (toX - fromX) * step / steps,
                          fromY + (toY - fromY) * step / steps, Button1Mask);

    sendPointerEvent (connection.get(), target, ButtonRelease, toX, toY, Button1Mask);
}

//==============================================================================
namespace
{
// A test that hangs ends the run with quick_exit (HangGuard), which runs no destructor: its
// servers are ended here instead, so none outlives the run.
std::mutex serversLock;
std::vector<pid_t> runningServers;

void endRunningServers()
{
    const std::lock_guard lock (serversLock);
    for (const pid_t server : runningServers)
        kill (server, SIGTERM);
}

void addRunningServer (pid_t server)
{
    // A static local is initialised once, so the exit handler is registered with the first server
    // and not again for later ones.
    static const int registered = std::at_quick_exit (endRunningServers);
    (void) registered;

    const std::lock_guard lock (serversLock);
    runningServers.push_back (server);
}

void removeRunningServer (pid_t server)
{
    const std::lock_guard lock (serversLock);
    runningServers.erase (std::remove (runningServers.begin(), runningServers.end(), server), runningServers.end());
}
} // namespace

PrivateXServer::PrivateXServer()
{
    // Each early return leaves displayName empty, which is how isRunning reports the failure.
    int channel[2];
    if (pipe (channel) != 0)
        return;

    // The server picks a free display number itself and writes it to the pipe, so
    // servers started side by side by parallel tests cannot clash.
    const std::string displayFd = std::to_string (channel[1]);
    const char* const arguments[] = {
        "Xvfb", "-displayfd", displayFd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp", nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addclose (&actions, channel[0]);
    posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
    const int spawned =
        posix_spawnp (&server, "Xvfb", &actions, nullptr, const_cast<char* const*> (arguments), environ);
    posix_spawn_file_actions_destroy (&actions);
    // With the parent's copy of the write end closed, a server that dies early shows up as end of
    // file instead of using up the ten seconds.
    close (channel[1]);

    if (spawned != 0)
    {
        // A failed spawn leaves the pid unspecified, and the destructor acts on any positive one.
        server = -1;
        close (channel[0]);
        return;
    }

    addRunningServer (server);

    std::string number;
    pollfd ready{channel[0], POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);

    while (std::chrono::steady_clock::now() < deadline && number.find ('\n') == std::string::npos)
    {
        if (poll (&ready, 1, 100) > 0)
        {
            char byte = 0;
            // End of file also wakes poll, and read then returns 0, which ends the wait.
            if (read (channel[0], &byte, 1) != 1)
                break;
            number += byte;
        }
    }

    close (channel[0]);

    // A server that stayed silent until the deadline is still in server, so the destructor ends
    // it.
    if (number.find ('\n') == std::string::npos)
        return;

    // The server writes the number and a newline: "99" becomes ":99".
    displayName = ":" + number.substr (0, number.find ('\n'));
}

PrivateXServer::~PrivateXServer()
{
    // The check matters beyond tidiness: kill with -1 would signal every process this user may
    // signal.
    if (server > 0)
    {
        // Taken off the list before it is reaped, because the system may give the pid to another
        // process afterwards and endRunningServers would then signal that one.
        removeRunningServer (server);
        kill (server, SIGTERM);
        waitpid (server, nullptr, 0);
    }
}

//==============================================================================
int runWithDisplay (const std::string& program, const std::vector<std::string>& arguments,
                    const std::string& displayName, std::string& errorOutput)
{
    std::vector<char*> argv;
    argv.push_back (const_cast<char*> (program.c_str()));
    for (const auto& argument : arguments)
        argv.push_back (const_cast<char*> (argument.c_str()));
    argv.push_back (nullptr);

    std::string displayEntry;
    auto environment = environmentWithDisplay (displayName, displayEntry);

    int channel[2];
    if (pipe (channel) != 0)
        return -1;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addclose (&actions, channel[0]);
    // Standard error becomes the pipe; standard input and output stay those of this process.
    posix_spawn_file_actions_adddup2 (&actions, channel[1], 2);
    posix_spawn_file_actions_addclose (&actions, channel[1]);

    pid_t child = -1;
    const int spawned = posix_spawn (&child, program.c_str(), &actions, nullptr, argv.data(), environment.data());
    posix_spawn_file_actions_destroy (&actions);
    close (channel[1]);

    if (spawned != 0)
    {
        close (channel[0]);
        return -1;
    }

    char buffer[512];
    // Read to the end before waiting: a child that fills the pipe blocks until someone reads, so
    // waiting first could deadlock.
    for (ssize_t got; (got = read (channel[0], buffer, sizeof (buffer))) > 0;)
        errorOutput.append (buffer, (std::size_t) got);
    close (channel[0]);

    int status = 0;
    waitpid (child, &status, 0);
    // A child that exits with 3 gives 3; one ended by a signal has no exit status and gives -1,
    // the same as a failed start.
    return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
}

} // namespace testhost
