#include "FailingAllocation.h"
#include "delay/VesDelay.h"
#include "support/TestFilters.h"

#include <gtest/gtest.h>

#include <new>

namespace
{
// The framework's bases (the processor base and the manager's change broadcaster) are
// not built to survive a failed allocation: their constructors end the process. So the
// failures start with the first allocation after them, which is our own code's.
long allocationsOfTheBases()
{
    delete new BareFilter(); // the first one may set up shared state
    const long before = FailingAllocation::count();
    delete new BareFilter();
    return FailingAllocation::count() - before;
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
        FailingAllocation::failAfter (n);
        try
        {
            auto* processor = createPluginFilter();
            FailingAllocation::stop();
            ASSERT_NE (processor, nullptr);
            EXPECT_EQ (processor->getNumPrograms(), 3);
            delete processor;
            break;
        }
        catch (const std::bad_alloc&)
        {
            FailingAllocation::stop();
            ++failures;
        }
    }

    EXPECT_GT (failures, 26) << "every parameter name and program allocates";
}
} // namespace
