#include "HangGuard.h"
#include "OrvanelPlugin.h"
#include "X11Window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

using namespace testhost;
using testsupport::HangGuard;

namespace
{
// Colours are packed as alpha, red, green, blue and compared whole, so screenshots must deliver an
// alpha of 0xff for a match.
constexpr uint32_t background = 0xff87ceeb;
constexpr uint32_t lightEdge = 0xff97eefb;
constexpr uint32_t darkEdge = 0xff00576b;

struct Pixel
{
    int x, y;
    uint32_t colour;
};

// Places of the editor's own fills that no panel, control or button covers.
const Pixel editorFills[] = {{5, 100, background}, {1, 100, lightEdge},    {300, 2, lightEdge}, {300, 190, darkEdge},
                             {714, 100, darkEdge}, {708, 100, background}, {1, 190, darkEdge},  {714, 2, darkEdge}};

// True once each sample has its exact colour. A half-painted editor gives false, which is why
// callers poll this instead of asking once.
bool showsEditor (const X11Image& image)
{
    // Keeps the samples below inside the image: the largest x is 714 and the largest y 190. A
    // smaller screenshot counts as not painted.
    if (image.width < 715 || image.height < 195)
        return false;

    for (const auto& pixel : editorFills)
        if (image.at (pixel.x, pixel.y) != pixel.colour)
            return false;

    return true;
}

// The Sync button's middle, beside its text: green when on, pale cyan when off.
bool syncButtonLooksOn (const X11Image& image)
{
    // Offsets 8 and 12 from the button's corner give the point (658, 172), the same point the
    // tests click. Image size is not checked here, so the screenshot must reach that far.
    const uint32_t pixel = image.at (650 + 8, 160 + 12);
    // Green has to lead both other channels by more than 80. The background 0xff87ceeb splits into
    // 135, 206, 235 and fails, since 206 is not above 215. Alpha is ignored.
    const int red = (int) ((pixel >> 16) & 0xff), green = (int) ((pixel >> 8) & 0xff), blue = (int) (pixel & 0xff);
    return green > red + 80 && green > blue + 80;
}

/** Waits for a condition, running idle between checks when asked to. */
bool eventually (const std::function<bool()>& condition, const std::function<void()>& idle = {},
                 std::chrono::milliseconds limit = std::chrono::seconds (10))
{
    // A steady clock keeps the limit right even if the system time is changed during the wait.
    const auto deadline = std::chrono::steady_clock::now() + limit;

    while (std::chrono::steady_clock::now() < deadline)
    {
        // Idle runs before the check, so work done in this very call is already seen by the
        // condition. An empty function tests false, which is how callers ask for a host that sends
        // no idle calls.
        if (idle)
            idle();
        if (condition())
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    // One last look after the deadline, so the condition is evaluated at least once even with a
    // limit of zero.
    return condition();
}

// Returns the rectangle the effect points to, or null if it wrote none. The effect is handed the
// address of our pointer, not a rectangle to fill in, and the tests never free what comes back.
// The dispatcher's own return value goes to result when that is given.
vst2::ERect* editorRect (HostedEffect& effect, intptr_t* result = nullptr)
{
    vst2::ERect* rect = nullptr;
    const auto returned = effect.dispatch (vst2::effEditGetRect, 0, 0, &rect);
    if (result != nullptr)
        *result = returned;
    return rect;
}

/** The test host's display, its error counting, and a 715 by 195 window for the editor. */
class EditorHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "no X display (DISPLAY unset): the editor needs one; scripts/test.sh starts Xvfb";

        // Installed before the connection is opened, so errors from the first request onwards are
        // counted. The reset drops whatever an earlier test left in the count.
        X11Errors::installCountingHandler();
        X11Errors::reset();
        connection = std::make_unique<X11Connection>();
        ASSERT_TRUE (connection->isOpen()) << "cannot open display " << std::getenv ("DISPLAY");
        window = std::make_unique<X11Window> (*connection, 715, 195);
        effect = std::make_unique<HostedEffect> (orvanelLibrary());
        ASSERT_TRUE (effect->isValid());
    }

    // Also runs after SetUp has skipped or failed, when some or all of the pointers are still
    // null. The effect goes first, while the window its editor lives in still exists.
    void TearDown() override
    {
        effect.reset();
        window.reset();
        if (connection != nullptr)
        {
            // X errors arrive asynchronously. Without this round trip, an error caused by the
            // teardown just above could come in after the count is read.
            connection->sync();
            EXPECT_EQ (X11Errors::count(), 0) << ::testing::PrintToString (X11Errors::descriptions());
        }
        connection.reset();
    }

    void idle() { effect->dispatch (vst2::effEditIdle); }

    intptr_t open() { return effect->dispatch (vst2::effEditOpen, 0, 0, window->asEditorParent()); }

    X11Image screenshot() const { return window->screenshot(); }

    // Declaration order matters: members are destroyed in reverse, which gives the same effect,
    // window, connection order as TearDown.
    std::unique_ptr<X11Connection> connection;
    std::unique_ptr<X11Window> window;
    std::unique_ptr<HostedEffect> effect;
};

TEST_F (EditorHost, RectangleIsTopLeftBottomRight0_0_195_715)
{
    intptr_t result = 0;
    const auto* rect = editorRect (*effect, &result);

    ASSERT_NE (rect, nullptr);
    EXPECT_NE (result, 0);
    EXPECT_EQ (rect->top, 0);
    EXPECT_EQ (rect->left, 0);
    EXPECT_EQ (rect->bottom, 195);
    EXPECT_EQ (rect->right, 715);

    // Measured, not opened: no window of ours yet.
    EXPECT_TRUE (window->children().empty());
    // With nowhere to store the rectangle the call must report 0, not write through the null
    // pointer.
    EXPECT_EQ (effect->dispatch (vst2::effEditGetRect, 0, 0, nullptr), 0);
}

TEST_F (EditorHost, OpensInsideTheHostWindowAndPaintsWhileTheHostIdles)
{
    ASSERT_NE (editorRect (*effect), nullptr);
    ASSERT_EQ (open(), 1);
    ASSERT_EQ (window->children().size(), 1u);

    EXPECT_TRUE (eventually ([this] { return showsEditor (screenshot()); }, [this] { idle(); }));
    EXPECT_FALSE (syncButtonLooksOn (screenshot()));

    // A host parameter change reaches the open editor: Sync on turns the button green.
    effect->setParameter (25, 1.0f);
    EXPECT_TRUE (eventually ([this] { return syncButtonLooksOn (screenshot()); }, [this] { idle(); }));

    EXPECT_EQ (effect->dispatch (vst2::effEditClose), 0);
    EXPECT_TRUE (window->children().empty());
}

TEST_F (EditorHost, PaintsAndFollowsParametersInAHostThatNeverIdles)
{
    ASSERT_EQ (open(), 1);

    // No idle function is passed here or below, so painting has to come from the plug-in without
    // the host's help.
    EXPECT_TRUE (eventually ([this] { return showsEditor (screenshot()); }));

    effect->setParameter (25, 1.0f);
    EXPECT_TRUE (eventually ([this] { return syncButtonLooksOn (screenshot()); }));

    // A click reaches the button: Sync off again, all 26 parameters written.
    effect->clearRecords();
    // The click goes to the editor's own child window, not to the host window around it.
    window->click (window->children().at (0), 650 + 8, 160 + 12);
    // Waits for the full set, because the writes may be seen while still under way. The host's
    // earlier setParameter is not in the count, as the records were cleared before the click.
    EXPECT_TRUE (eventually ([this] { return effect->getAutomation().size() == 26; }));
    EXPECT_EQ (effect->getParameter (25), 0.0f);
    EXPECT_TRUE (eventually ([this] { return ! syncButtonLooksOn (screenshot()); }));

    effect->dispatch (vst2::effEditClose);
    EXPECT_TRUE (window->children().empty());
}

TEST_F (EditorHost, WhileTheHostIdlesEventsArriveOnlyInsideItsIdleCalls)
{
    ASSERT_EQ (open(), 1);
    ASSERT_TRUE (eventually ([this] { return showsEditor (screenshot()); }, [this] { idle(); }));

    effect->clearRecords();
    // This call marks the host as one that idles just before the click. The 150 ms pause that
    // follows is kept short, since a longer silence lets the plug-in's own thread take over.
    idle();
    window->click (window->children().at (0), 650 + 8, 160 + 12);

    // The host is between two idle calls: nothing of the click has been handled yet.
    std::this_thread::sleep_for (std::chrono::milliseconds (150));
    EXPECT_TRUE (effect->getAutomation().empty());

    idle();
    const auto automation = effect->getAutomation();
    ASSERT_EQ (automation.size(), 26u);
    // The writes end with index 25, the Sync switch, which goes from its initial off to 1.0.
    EXPECT_EQ (automation.back().index, 25);
    EXPECT_EQ (automation.back().value, 1.0f);

    effect->dispatch (vst2::effEditClose);
}

TEST_F (EditorHost, OpeningAndClosingFiftyTimesLeavesNoWindowAndNoListener)
{
    for (int round = 0; round < 50; ++round)
    {
        // Only even rounds ask for the rectangle first, so opening is tried both with and without
        // that request.
        if (round % 2 == 0)
            ASSERT_NE (editorRect (*effect), nullptr);
        ASSERT_EQ (open(), 1) << round;
        ASSERT_EQ (window->children().size(), 1u) << round;
        for (int i = 0; i < 3; ++i)
            idle();
        // Indices stay within 0 to 23, so round 49 writes parameter 1 and Sync is left alone. The
        // close follows at once, with no idle call in between to deliver the change.
        effect->setParameter (round % 24, 0.5f);
        effect->dispatch (vst2::effEditClose);
        ASSERT_TRUE (window->children().empty()) << round;
    }

    // Changes after the last close reach no editor, whether the host idles or not.
    for (int i = 0; i < 26; ++i)
        effect->setParameter (i, 0.25f);
    idle();
    // Leaves time for anything still listening on the plug-in's own thread to react to the changes
    // above.
    std::this_thread::sleep_for (std::chrono::milliseconds (700));

    ASSERT_EQ (open(), 1);
    EXPECT_TRUE (eventually ([this] { return showsEditor (screenshot()); }, [this] { idle(); }));
    EXPECT_TRUE (syncButtonLooksOn (screenshot())); // 0.25 is on
}

TEST_F (EditorHost, ANullOrUnknownParentIsRefusedAndLeavesNothing)
{
    // Three kinds of bad parent: null, an id that was once a real window, and an id that is not
    // expected to exist. TearDown additionally requires that refusing them leaves the X error
    // count at zero.
    const XID unknown[] = {0, connection->destroyedWindowId(), 0x1fffff00};

    for (const XID parent : unknown)
    {
        EXPECT_EQ (effect->dispatch (vst2::effEditOpen, 0, 0, reinterpret_cast<void*> (parent)), 0) << parent;
        EXPECT_TRUE (window->children().empty());
        idle();
    }

    // Closing with no editor is harmless, and a good parent still works afterwards.
    EXPECT_EQ (effect->dispatch (vst2::effEditClose), 0);
    ASSERT_EQ (open(), 1);
    EXPECT_TRUE (eventually ([this] { return showsEditor (screenshot()); }, [this] { idle(); }));
}

TEST_F (EditorHost, ASecondOpenReplacesTheFirstEditor)
{
    ASSERT_EQ (open(), 1);
    const auto first = window->children();
    ASSERT_EQ (first.size(), 1u);

    ASSERT_EQ (open(), 1);
    const auto second = window->children();
    ASSERT_EQ (second.size(), 1u);
    // A new window id shows that the first editor was replaced and not merely kept; the size check
    // above shows that the old one is gone.
    EXPECT_NE (second[0], first[0]);
    EXPECT_TRUE (eventually ([this] { return showsEditor (screenshot()); }, [this] { idle(); }));
}

TEST_F (EditorHost, ClosingTheEffectWithTheEditorOpenTakesTheEditorAlong)
{
    ASSERT_EQ (open(), 1);
    ASSERT_TRUE (eventually ([this] { return showsEditor (screenshot()); }, [this] { idle(); }));

    // The effect is closed without effEditClose, so it has to remove the editor's window itself.
    effect->close();
    EXPECT_TRUE (window->children().empty());
}

TEST_F (EditorHost, AHostThatDestroysItsWindowBeforeClosingRaisesNoError)
{
    ASSERT_EQ (open(), 1);
    ASSERT_TRUE (eventually ([this] { return showsEditor (screenshot()); }, [this] { idle(); }));

    // Destroying an X window destroys its children too, so the editor's window is already gone
    // when effEditClose arrives. Any request the plug-in still sends to it would show up in
    // TearDown's error count.
    window->destroy();
    EXPECT_EQ (effect->dispatch (vst2::effEditClose), 0);
    window = std::make_unique<X11Window> (*connection, 715, 195);
    ASSERT_EQ (open(), 1);
    EXPECT_TRUE (eventually ([this] { return showsEditor (screenshot()); }, [this] { idle(); }));
}

TEST_F (EditorHost, ConcurrentBlocksHostWritesAndClicksWhileTheEditorIsOpen)
{
    effect->resume (44100.0, 256);
    ASSERT_EQ (open(), 1);
    ASSERT_TRUE (eventually ([this] { return showsEditor (screenshot()); }, [this] { idle(); }));

    std::atomic<bool> running{true};
    // From here until the join, failures use EXPECT only: an ASSERT would return from the test and
    // destroy a thread that is still joinable, which ends the process.
    std::thread audio (
        [this, &running]
        {
            auto inputs = makeChannels (2, 256, 0.25f);
            auto outputs = makeChannels (2, 256);
            while (running)
                effect->processReplacing (inputs, outputs);
        });

    // First with the host idling (the editor's writes on this thread), then without
    // (on the plug-in's own thread), each against the blocks and the host's writes.
    const auto child = window->children().at (0);
    for (const bool idles : {true, false})
    {
        effect->clearRecords();
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (800);
        for (int step = 0; std::chrono::steady_clock::now() < end; ++step)
        {
            // The index runs from 0 to 24, so the host itself never writes Sync in this loop.
            // Values go from 0 to 1 in sixths: step 6 gives 1.0 and step 7 starts again at 0.
            effect->setParameter (step % 25, (float) (step % 7) / 6.0f);
            if (step % 10 == 0)
                window->click (child, 650 + 8, 160 + 12);
            if (idles)
                idle();
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        // Long enough for our thread to take over from a host that stopped idling.
        std::this_thread::sleep_for (std::chrono::milliseconds (1000));
        // Clicks were handled, each writing all 26 parameters.
        EXPECT_GE (effect->getAutomation().size(), 26u) << (idles ? "idling" : "not idling");
        // Three handled clicks give 78 records. A remainder would mean a click whose writes were
        // incomplete, or a stray record from elsewhere.
        EXPECT_EQ (effect->getAutomation().size() % 26, 0u);
    }

    running = false;
    audio.join();

    // The number of clicks handled is not known, so Sync may be on or off by now. Setting it makes
    // the final picture predictable.
    effect->setParameter (25, 1.0f);
    EXPECT_TRUE (eventually ([this] { return syncButtonLooksOn (screenshot()); }));
    effect->dispatch (vst2::effEditClose);
    EXPECT_TRUE (window->children().empty());
}

/** The editor host on an X server of the test's own. All windows of a display sit at its
    top left: on a display of its own the test's window cannot cover the window another
    test takes screenshots of, nor be covered. Where no server can be started the test
    shares the display. */
class EditorOnItsOwnDisplay : public EditorHost
{
protected:
    void SetUp() override
    {
        if (std::getenv ("DISPLAY") != nullptr)
        {
            server = std::make_unique<PrivateXServer>();
            if (server->isRunning())
            {
                sharedDisplay = std::getenv ("DISPLAY");
                setenv ("DISPLAY", server->getDisplayName().c_str(), 1);
            }
        }

        EditorHost::SetUp();
    }

    void TearDown() override
    {
        EditorHost::TearDown();

        if (! sharedDisplay.empty())
            setenv ("DISPLAY", sharedDisplay.c_str(), 1);
    }

    std::unique_ptr<PrivateXServer> server;
    std::string sharedDisplay;
};

// Where a press lands in the editor on a slider of tap 1 that lies under its caption. At
// their maximum the vertical sliders' thumbs span y 37 to 51, the upper half inside the
// captions' row (y 25 to 47); the Pan caption covers the Pan slider at x 80 to 115, y 160
// to 170, below its thumb. Each press is then dragged away from the maximum.
struct PressUnderCaption
{
    const char* slider;
    int parameter;
    int x, y, toX, toY;
};

const PressUnderCaption pressesUnderCaptions[] = {
    {"Time", 0, 37, 40, 37, 90},   {"Feedback", 16, 72, 40, 72, 90}, {"Tone", 8, 107, 40, 107, 90},
    {"Mix", 20, 142, 40, 142, 90}, {"Pan", 12, 100, 165, 70, 165},
};

TEST_F (EditorOnItsOwnDisplay, APressOnACaptionReachesTheSliderUnderIt)
{
    for (const auto& press : pressesUnderCaptions)
        effect->setParameter (press.parameter, 1.0f);

    ASSERT_EQ (open(), 1);
    ASSERT_TRUE (eventually ([this] { return showsEditor (screenshot()); }, [this] { idle(); }));

    const auto child = window->children().at (0);
    for (const auto& press : pressesUnderCaptions)
    {
        effect->clearRecords();
        window->drag (child, press.x, press.y, press.toX, press.toY);
        EXPECT_TRUE (eventually ([this] { return effect->getAutomation().size() >= 26; }, [this] { idle(); },
                                 std::chrono::seconds (3)))
            << press.slider;
        EXPECT_LT (effect->getParameter (press.parameter), 1.0f) << press.slider;
    }

    effect->dispatch (vst2::effEditClose);
}

//==============================================================================
/** The editor open and showing, blocks of 256 frames running on a host audio thread, and
    the user's gestures: what the two tests of a host's locking and timing share. */
class EditorWithBlocks : public EditorOnItsOwnDisplay
{
protected:
    /** Sets the host's behaviour inside its callbacks, resumes and opens the editor. */
    void openWithHandler (HostedEffect::CallHandler handler)
    {
        effect->setCallHandler (std::move (handler));
        effect->resume (44100.0, 256);
        ASSERT_EQ (open(), 1);
        ASSERT_TRUE (eventually ([this] { return showsEditor (screenshot()); }, [this] { idle(); }));
    }

    /** block runs the host's processReplacing call its own way; a short rest follows each
        block, as a host waits for its device. */
    void startBlocks (std::function<void (Channels& inputs, Channels& outputs)> block)
    {
        audio = std::thread (
            [this, block = std::move (block)]
            {
                auto inputs = makeChannels (2, 256, 0.25f);
                auto outputs = makeChannels (2, 256);
                while (running)
                {
                    block (inputs, outputs);
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
                }
            });
    }

    void stopBlocks()
    {
        running = false;
        if (audio.joinable())
            audio.join();
    }

    /** Two Sync clicks (so sync ends as it began) and two drags of sliders below their
        captions, the host idling after each gesture when it idles at all. Each gesture
        writes all 26 parameters at least once: returns how many writes that makes. */
    std::size_t clickAndDrag (bool idles)
    {
        const auto child = window->children().at (0);
        const auto gestureDone = [this, idles]
        {
            if (idles)
                idle();
        };

        window->click (child, 650 + 8, 160 + 12);
        gestureDone();
        window->drag (child, 72, 60, 72, 95); // Feedback
        gestureDone();
        window->click (child, 650 + 8, 160 + 12);
        gestureDone();
        window->drag (child, 142, 95, 142, 60); // Mix
        gestureDone();
        return 4;
    }

    /** Whether the gestures' writes all reached the host, whole. */
    bool allWritesArrive (std::size_t writes, bool idles, std::chrono::seconds limit)
    {
        const auto whole = [this, writes]
        {
            const auto reports = effect->getAutomation().size();
            return reports >= 26 * writes && reports % 26 == 0;
        };
        return idles ? eventually (
                   whole, [this] { idle(); }, limit)
                     : eventually (whole, {}, limit);
    }

    /** Closes the editor and drops the handler, which refers to the test's own state. */
    void finish()
    {
        stopBlocks();
        effect->dispatch (vst2::effEditClose);
        effect->setCallHandler ({});
    }

    void TearDown() override
    {
        stopBlocks();
        EditorOnItsOwnDisplay::TearDown();
    }

    std::atomic<bool> running{true};
    std::thread audio;
};

TEST_F (EditorWithBlocks, ConcurrentHostLockAroundBlocksAndInItsAutomationHandlerDeadlocksNothing)
{
    const HangGuard guard ("editor gestures in a host that locks around blocks and automation",
                           std::chrono::seconds (120));

    // The host serialises its calls into the plug-in with one mutex: it holds it around
    // every block and takes it for each automation report it handles. Between reports it
    // lets go for a while, long enough for its audio thread to take it meanwhile.
    std::mutex hostMutex;
    ASSERT_NO_FATAL_FAILURE (openWithHandler (
        [&hostMutex] (const HostCall& call)
        {
            if (call.opcode != vst2::audioMasterAutomate)
                return;
            {
                const std::lock_guard lock (hostMutex);
            }
            std::this_thread::sleep_for (std::chrono::microseconds (300));
        }));
    startBlocks (
        [this, &hostMutex] (Channels& inputs, Channels& outputs)
        {
            const std::lock_guard lock (hostMutex);
            effect->processReplacing (inputs, outputs);
        });

    // With the host idling (the editor runs on this thread), then without (on the plug-in's
    // own), with the blocks' sync off and on.
    for (const bool idles : {true, false})
        for (const bool sync : {false, true})
        {
            SCOPED_TRACE (std::string (idles ? "idling" : "not idling") + (sync ? ", sync on" : ", sync off"));
            effect->setParameter (25, sync ? 1.0f : 0.0f);
            const auto follows = [this, sync] { return syncButtonLooksOn (screenshot()) == sync; };
            EXPECT_TRUE (idles ? eventually (follows, [this] { idle(); }) : eventually (follows));

            effect->clearRecords();
            const auto writes = clickAndDrag (idles);
            EXPECT_TRUE (allWritesArrive (writes, idles, std::chrono::seconds (20)))
                << effect->getAutomation().size() << " reports";
        }

    finish();
}

TEST_F (EditorWithBlocks, ConcurrentBlocksDoNotWaitWhileTheHostsAutomationHandlerTakesItsTime)
{
    constexpr auto perReport = std::chrono::milliseconds (20);
    const HangGuard guard ("editor gestures in a host with a slow automation handler", std::chrono::seconds (180));

    std::atomic<int> reportsInHand{0};
    ASSERT_NO_FATAL_FAILURE (openWithHandler (
        [&reportsInHand, perReport] (const HostCall& call)
        {
            if (call.opcode != vst2::audioMasterAutomate)
                return;
            ++reportsInHand;
            std::this_thread::sleep_for (perReport);
            --reportsInHand;
        }));

    // Only this thread writes them; read once it has ended.
    std::chrono::steady_clock::duration longestBlock{};
    int blocksDuringReports = 0;
    startBlocks (
        [&, this] (Channels& inputs, Channels& outputs)
        {
            const bool duringReports = reportsInHand > 0;
            const auto start = std::chrono::steady_clock::now();
            effect->processReplacing (inputs, outputs);
            longestBlock = std::max (longestBlock, std::chrono::steady_clock::now() - start);
            blocksDuringReports += duringReports ? 1 : 0;
        });

    for (const bool idles : {true, false})
    {
        SCOPED_TRACE (idles ? "idling" : "not idling");
        effect->clearRecords();
        const auto writes = clickAndDrag (idles);
        EXPECT_TRUE (allWritesArrive (writes, idles, std::chrono::seconds (60)))
            << effect->getAutomation().size() << " reports";
    }

    finish();

    // A block that waited for one write's reports would take up to 26 x 20 ms; a quarter of
    // that leaves ample room for a busy machine.
    const auto oneWritesReports = 26 * perReport;
    EXPECT_GT (blocksDuringReports, 0);
    EXPECT_LT (longestBlock, oneWritesReports / 4)
        << std::chrono::duration_cast<std::chrono::milliseconds> (longestBlock).count() << " ms";
}

//==============================================================================
/** A display of our own, with no window manager and no other client, as DISPLAY for
    the plug-in too. */
class BareDisplay : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "no X display (DISPLAY unset): scripts/test.sh starts Xvfb";

        server = std::make_unique<PrivateXServer>();
        if (! server->isRunning())
            GTEST_SKIP() << "Xvfb cannot be started here";

        // Copied into a string, because setenv may invalidate the pointer that getenv returned. It
        // stays empty if SetUp skips earlier, which tells TearDown there is nothing to restore.
        previousDisplay = std::getenv ("DISPLAY");
        setenv ("DISPLAY", server->getDisplayName().c_str(), 1);
    }

    void TearDown() override
    {
        if (! previousDisplay.empty())
            setenv ("DISPLAY", previousDisplay.c_str(), 1);
    }

    std::unique_ptr<PrivateXServer> server;
    std::string previousDisplay;
};

TEST_F (BareDisplay, OpeningIdlingAndClosingRaiseNoXError)
{
    X11Errors::installCountingHandler();
    X11Errors::reset();
    X11Connection connection;
    ASSERT_TRUE (connection.isOpen());

    // Bare indeed: no one has created the window-manager atoms JUCE looks for.
    ASSERT_FALSE (connection.atomExists ("WM_PROTOCOLS"));
    ASSERT_FALSE (connection.atomExists ("WM_STATE"));

    X11Window window (connection, 715, 195);
    {
        // The inner scope ends the effect before the window and connection go, so errors from
        // unloading it are still included in the count below.
        HostedEffect effect (orvanelLibrary());
        ASSERT_TRUE (effect.isValid());

        for (int round = 0; round < 3; ++round)
        {
            ASSERT_EQ (effect.dispatch (vst2::effEditOpen, 0, 0, window.asEditorParent()), 1);
            EXPECT_TRUE (eventually ([&] { return showsEditor (window.screenshot()); },
                                     [&] { effect.dispatch (vst2::effEditIdle); }));
            effect.dispatch (vst2::effEditClose);
        }
    }

    connection.sync();
    EXPECT_EQ (X11Errors::count(), 0) << ::testing::PrintToString (X11Errors::descriptions());
    // The atom was absent at the start, so its presence now shows that using the editor created it
    // and that the test really began on a bare display.
    EXPECT_TRUE (connection.atomExists ("WM_PROTOCOLS"));
}

TEST_F (BareDisplay, AHostWithXlibsDefaultErrorHandlerLivesThroughEditorUse)
{
    // A host process of its own that installs no error handler: an X error ends it.
    for (const char* mode : {"idle", "no-idle"})
    {
        std::string errors;
        const int status =
            runWithDisplay (ORVANEL_EDITOR_PROBE_PATH, {ORVANEL_PLUGIN_PATH, mode}, server->getDisplayName(), errors);
        EXPECT_EQ (status, 0) << mode << ": " << errors;
        // Xlib's default handler prints a message containing this text before it exits, so the
        // output is searched as well as the exit status.
        EXPECT_EQ (errors.find ("X Error"), std::string::npos) << mode << ": " << errors;
    }
}
} // namespace
