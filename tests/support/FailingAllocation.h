#pragma once

/** Replaces operator new and delete for the whole test program that links it, so that a test
    can make the n-th allocation from now on fail with std::bad_alloc. In a host test the
    replacement serves the loaded plug-in too, whose operator new binds to the program's. */
namespace FailingAllocation
{
/** The allocation that many from now on, on the calling thread, fails (0: the next one); -1
    fails none. Other threads' allocations neither count nor fail. */
void failAfter (long allocations);

/** Stops failing; true when the failure set up by failAfter has happened meanwhile. Call it
    on the thread that called failAfter. */
bool stop();

/** How many allocations the program has made so far. */
long count();
} // namespace FailingAllocation
