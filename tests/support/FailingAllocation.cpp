#include "FailingAllocation.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
// Only the thread that set up the failure counts down to it: the framework's and the plug-in's
// own threads allocate meanwhile, and a failure meant for the request must not land there.
thread_local bool failureArmedHere = false;
std::atomic<long> allocationsUntilFailure{-1};
std::atomic<long> allocationsCounted{0};
std::atomic<bool> failed{false};

void* allocate (std::size_t size)
{
    allocationsCounted.fetch_add (1);

    if (failureArmedHere && allocationsUntilFailure.load() >= 0 && allocationsUntilFailure.fetch_sub (1) == 0)
    {
        failed = true;
        throw std::bad_alloc();
    }

    if (void* memory = std::malloc (size == 0 ? 1 : size))
        return memory;

    throw std::bad_alloc();
}
} // namespace

namespace FailingAllocation
{
void failAfter (long allocations)
{
    failed = false;
    allocationsUntilFailure = allocations;
    failureArmedHere = true;
}

bool stop()
{
    failureArmedHere = false;
    allocationsUntilFailure = -1;
    return failed.exchange (false);
}

long count()
{
    return allocationsCounted.load();
}
} // namespace FailingAllocation

void* operator new (std::size_t size)
{
    return allocate (size);
}

void* operator new[] (std::size_t size)
{
    return allocate (size);
}

void operator delete (void* memory) noexcept
{
    std::free (memory);
}

void operator delete[] (void* memory) noexcept
{
    std::free (memory);
}

void operator delete (void* memory, std::size_t) noexcept
{
    std::free (memory);
}

void operator delete[] (void* memory, std::size_t) noexcept
{
    std::free (memory);
}
