#include "delay/VesDelay.h"
#include "support/TestFilters.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

// Every operator new in this test binary goes through here, so a test can make the
// n-th allocation from now on fail.
namespace
{
std::atomic<long> allocationsUntilFailure{-1};
std::atomic<long> allocationsCounted{0};

void* allocate (std::size_t size)
{
    allocationsCounted.fetch_add (1);

    if (allocationsUntilFailure.load() >= 0 && allocationsUntilFailure.fetch_sub (1) == 0)
        throw std::bad_alloc();

    if (void* memory = std::malloc (size == 0 ? 1 : size))
        return memory;

    throw std::bad_alloc();
}
} // namespace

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

namespace
{
// The framework's bases (the processor base and the manager's change broadcaster) are
// not built to survive a failed allocation: their constructors end the process. So the
// failures start with the first allocation after them, which is our own code's.
long allocationsOfTheBases()
{
    delete new BareFilter(); // the first one may set up shared state
    const long before = allocationsCounted.load();
    delete new BareFilter();
    return allocationsCounted.load() - before;
}

TEST (VesDelayConstructionFailure, AFailedAllocationAnywhereUnwindsTheWholeProcessor)
{
    // Fail the first, second, third... allocation of a construction until one succeeds:
    // each failure must reach the caller as bad_alloc, and the leak checker of the
    // sanitizer build sees whether anything built so far stayed behind.
    const long baseAllocations = allocationsOfTheBases();
    int failures = 0;

    for (long n = 0;; n = (n == 0 ? baseAllocations : n + 1))
    {
        allocationsUntilFailure = n;
        try
        {
            auto* processor = createPluginFilter();
            allocationsUntilFailure = -1;
            ASSERT_NE (processor, nullptr);
            EXPECT_EQ (processor->getNumPrograms(), 3);
            delete processor;
            break;
        }
        catch (const std::bad_alloc&)
        {
            allocationsUntilFailure = -1;
            ++failures;
        }
    }

    EXPECT_GT (failures, 26) << "every parameter name and program allocates";
}
} // namespace
