// Memory running out inside a host's request: the request is refused, nothing but an answer
// reaches the host, and the plug-in's state is exactly what it was before the request.

#include "FailingAllocation.h"
#include "OrvanelPlugin.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace testhost;

namespace
{
/** All of the state a host can read back. */
struct State
{
    std::vector<uint8_t> chunk;
    std::vector<float> parameters;
    intptr_t program = 0;
    std::vector<std::string> programNames;

    bool operator== (const State&) const = default;
};

State stateOf (HostedEffect& effect)
{
    State state;
    state.chunk = effect.getChunk();
    for (int i = 0; i < 26; ++i)
        state.parameters.push_back (effect.getParameter (i));
    state.program = effect.dispatch (vst2::effGetProgram);
    for (int i = 0; i < 3; ++i)
        state.programNames.push_back (effect.getProgramNameIndexed (i).text);
    state.programNames.push_back (effect.getProgramName().text);
    return state;
}

/** An instance with an edited program 1, recording nothing: the test host's own records
    would allocate inside the plug-in's reports. */
void setUp (HostedEffect& effect)
{
    effect.setRecording (false);
    effect.dispatch (vst2::effSetProgram, 0, 1);
    effect.setParameter (3, 0.3f);
    (void) effect.getChunk(); // the edit is stored into program 1 from here on
}

std::vector<uint8_t> anotherState()
{
    HostedEffect source (orvanelLibrary());
    source.dispatch (vst2::effSetProgram, 0, 2);
    source.setParameter (0, 0.75f);
    source.dispatch (vst2::effSetProgram, 0, 1);
    std::string name = "Renamed";
    source.dispatch (vst2::effSetProgramName, 0, 0, name.data());
    return source.getChunk();
}

/** Fails the first, second, third... allocation of a request until one completes: every
    failed try must leave the state as it was, and the completed one must give what a host
    without failures gets. */
template <typename Request>
void expectRefusedWhileMemoryFails (const Request& request, const State& completed, int leastFailures)
{
    HostedEffect effect (orvanelLibrary());
    setUp (effect);
    const State before = stateOf (effect);
    int failures = 0;

    for (long n = 0; n < 100000; ++n)
    {
        FailingAllocation::failAfter (n);
        request (effect);

        if (! FailingAllocation::stop())
        {
            EXPECT_EQ (stateOf (effect), completed);
            break;
        }

        ++failures;
        ASSERT_EQ (stateOf (effect), before) << "failing allocation " << n;
    }

    EXPECT_GE (failures, leastFailures);
}

TEST (AllocationFailureHost, AStateLoadThatRunsOutOfMemoryChangesNothing)
{
    std::vector<uint8_t> incoming = anotherState();
    const auto load = [&incoming] (HostedEffect& effect)
    { effect.dispatch (vst2::effSetChunk, 0, (intptr_t) incoming.size(), incoming.data()); };

    HostedEffect reference (orvanelLibrary());
    setUp (reference);
    load (reference);
    const State completed = stateOf (reference);
    ASSERT_EQ (completed.programNames[1], "Renamed");

    // A name and a record per program, at the least.
    expectRefusedWhileMemoryFails (load, completed, 6);
}

TEST (AllocationFailureHost, ANameThatCannotBeStoredLeavesTheOldOne)
{
    std::string longName (100000, 'n');
    const auto rename = [&longName] (HostedEffect& effect)
    { effect.dispatch (vst2::effSetProgramName, 0, 0, longName.data()); };

    HostedEffect reference (orvanelLibrary());
    setUp (reference);
    rename (reference);
    const State completed = stateOf (reference);
    ASSERT_EQ (completed.programNames[1], std::string (24, 'n'));

    expectRefusedWhileMemoryFails (rename, completed, 1);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool underSanitizer = true;
#else
constexpr bool underSanitizer = false;
#endif

/** The address space this process has mapped now, in bytes. */
long long mappedBytes()
{
    long long pages = 0;
    if (FILE* statm = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (statm, "%lld", &pages) != 1)
            pages = 0;
        std::fclose (statm);
    }
    return pages * sysconf (_SC_PAGESIZE);
}

/** In a process of its own: loads 64 MiB of five-byte entries (an empty name, no values),
    over 13 million programs and far more memory than the chunk itself, with only a few
    hundred MB to spare. Exits 0 when the load was refused and left the state as it was. */
[[noreturn]] void loadAHugeChunkShortOfMemory()
{
    HostedEffect effect (orvanelLibrary());
    setUp (effect);
    const State before = stateOf (effect);

    std::vector<uint8_t> chunk (64u << 20, 0);
    const auto entries = (int32_t) ((chunk.size() - 4) / 5);
    std::memcpy (chunk.data(), &entries, sizeof (entries));

    rlimit limit{};
    limit.rlim_cur = (rlim_t) (mappedBytes() + (384ll << 20));
    limit.rlim_max = RLIM_INFINITY;
    setrlimit (RLIMIT_AS, &limit);

    effect.dispatch (vst2::effSetChunk, 0, (intptr_t) chunk.size(), chunk.data());
    std::vector<uint8_t>().swap (chunk);

    _exit (stateOf (effect) == before ? 0 : 1);
}

TEST (AllocationFailureHost, AHugeChunkOfEmptyEntriesInAProcessShortOfMemoryIsRefused)
{
    if (underSanitizer)
        GTEST_SKIP() << "the sanitizers' allocators end the process where memory runs out";

    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (loadAHugeChunkShortOfMemory(), testing::ExitedWithCode (0), "");
}
} // namespace
