#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace testsupport
{
/** Ends the whole test run with a message when the scope is not left in time. A plug-in
    that deadlocks with its host leaves threads that no test can join: without this, the
    run would wait for ever. */
class HangGuard
{
public:
    explicit HangGuard (std::string what, std::chrono::seconds limit = std::chrono::seconds (20))
        : watchdog (
            [this, what = std::move (what), limit]
            {
                std::unique_lock lock (mutex);
                if (! left.wait_for (lock, limit, [this] { return done; }))
                {
                    std::fprintf (stderr, "hang: %s not done after %lld s\n", what.c_str(), (long long) limit.count());
                    std::fflush (stderr);
                    // No destructor may run: the stuck threads hold what they would need.
                    // What registered with at_quick_exit (the private X servers) still ends.
                    std::quick_exit (3);
                }
            })
    {
    }

    ~HangGuard()
    {
        {
            const std::lock_guard lock (mutex);
            done = true;
        }
        left.notify_all();
        watchdog.join();
    }

    HangGuard (const HangGuard&) = delete;
    HangGuard& operator= (const HangGuard&) = delete;

private:
    std::mutex mutex;
    std::condition_variable left;
    bool done = false;
    std::thread watchdog; // last: started once the rest is there
};
} // namespace testsupport
