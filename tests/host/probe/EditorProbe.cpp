// A host process that keeps Xlib's default error handler, as many hosts do: any X
// error prints "X Error of failed request" and ends it with status 1.
//
//   orvanel_editor_probe <plug-in.so> idle|no-idle
//
// Opens the plug-in's editor in a window of its own, shows it (idling the editor or
// not), closes it and the effect. Status 0: the editor painted and nothing failed.

#include "HostedEffect.h"
#include "PluginLibrary.h"
#include "X11Window.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

using namespace testhost;

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: %s <plug-in.so> idle|no-idle\n", argv[0]);
        return 64;
    }

    const bool idles = std::strcmp (argv[2], "idle") == 0;
    X11Connection connection;

    if (! connection.isOpen())
    {
        std::fprintf (stderr, "no display\n");
        return 65;
    }

    if (connection.atomExists ("WM_PROTOCOLS"))
    {
        std::fprintf (stderr, "the display has window-manager atoms already: not bare\n");
        return 66;
    }

    X11Window window (connection, 715, 195);
    PluginLibrary library (argv[1]);
    HostedEffect effect (library);

    if (! effect.isValid())
    {
        std::fprintf (stderr, "no effect: %s\n", library.getError().c_str());
        return 67;
    }

    vst2::ERect* rect = nullptr;
    effect.dispatch (vst2::effEditGetRect, 0, 0, &rect);

    if (effect.dispatch (vst2::effEditOpen, 0, 0, window.asEditorParent()) != 1)
    {
        std::fprintf (stderr, "the editor did not open\n");
        return 68;
    }

    bool painted = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);

    while (! painted && std::chrono::steady_clock::now() < deadline)
    {
        if (idles)
            effect.dispatch (vst2::effEditIdle);
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
        const auto image = window.screenshot();
        painted = image.width >= 715 && image.at (5, 100) == 0xff87ceeb && image.at (714, 100) == 0xff00576b;
    }

    effect.setParameter (25, 1.0f);
    for (int i = 0; i < 20; ++i)
    {
        if (idles)
            effect.dispatch (vst2::effEditIdle);
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    effect.dispatch (vst2::effEditClose);
    effect.close();
    connection.sync();

    if (! painted)
    {
        std::fprintf (stderr, "the editor did not paint\n");
        return 69;
    }

    return 0;
}
