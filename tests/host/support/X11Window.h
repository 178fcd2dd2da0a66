#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

// Xlib's types, without its macros (None, Status, Bool...) in every test.
typedef struct _XDisplay Display;
typedef unsigned long XID;

namespace testhost
{
/** The X errors this process received, counted by an error handler that, unlike
    Xlib's default one, lets the process live on. Counts the errors of every
    connection, the plug-in's included: in a host process the host's handler is the
    only one there is. */
struct X11Errors
{
    /** Installs the counting handler; from then on it stays for the process. */
    static void installCountingHandler();

    static int count();
    static std::vector<std::string> descriptions();
    static void reset();
};

/** A connection to an X server: DISPLAY, or the given display name. */
class X11Connection
{
public:
    explicit X11Connection (const std::string& displayName = {});
    ~X11Connection();

    X11Connection (const X11Connection&) = delete;
    X11Connection& operator= (const X11Connection&) = delete;

    bool isOpen() const { return display != nullptr; }
    Display* get() const { return display; }

    /** Waits until the server has handled every request sent so far. */
    void sync() const;

    /** Whether some client has created the atom (without creating it). */
    bool atomExists (const char* name) const;

    /** The id of a window this connection made and destroyed again: no window has it. */
    XID destroyedWindowId() const;

private:
    Display* display = nullptr;
};

/** One screenshot: 0xAARRGGBB pixels, row by row. */
struct X11Image
{
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    uint32_t at (int x, int y) const { return pixels[(std::size_t) (y * width + x)]; }
};

/** A mapped top-level window of the host, as a host makes one for an editor. */
class X11Window
{
public:
    X11Window (X11Connection& connection, int width, int height, uint32_t background = 0xff202020);
    ~X11Window();

    X11Window (const X11Window&) = delete;
    X11Window& operator= (const X11Window&) = delete;

    XID id() const { return window; }
    void* asEditorParent() const { return reinterpret_cast<void*> (static_cast<uintptr_t> (window)); }

    /** The windows the server has inside this one, bottom first. */
    std::vector<XID> children() const;

    /** What the window shows, its children's contents included. */
    X11Image screenshot() const;

    /** A press and release of the first mouse button at x, y of the given window. */
    void click (XID target, int x, int y) const;

    /** A press of the first mouse button at fromX, fromY, a move with the button held to
        toX, toY, and the release there. */
    void drag (XID target, int fromX, int fromY, int toX, int toY) const;

    /** Destroys the window now, before its owner is done with it (as some hosts do). */
    void destroy();

private:
    X11Connection& connection;
    XID window = 0;
};

/** An X server of our own, with no window manager and no other client: what a host
    meets on a bare Xvfb. Empty when Xvfb cannot be started. */
class PrivateXServer
{
public:
    PrivateXServer();
    ~PrivateXServer();

    PrivateXServer (const PrivateXServer&) = delete;
    PrivateXServer& operator= (const PrivateXServer&) = delete;

    bool isRunning() const { return ! displayName.empty(); }
    const std::string& getDisplayName() const { return displayName; }

private:
    pid_t server = -1;
    std::string displayName;
};

/** Runs a program with DISPLAY set, waits for it and returns its exit status, or -1
    when it did not end normally; what it wrote to standard error lands in errors. */
int runWithDisplay (const std::string& program, const std::vector<std::string>& arguments,
                    const std::string& displayName, std::string& errors);

} // namespace testhost
