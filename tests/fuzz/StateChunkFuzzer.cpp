// libFuzzer target: any bytes as a state chunk handed over by a host.
//
// Each input goes to a fresh processor's setStateInformation, as effSetChunk passes it.
// The sanitizers catch reads outside the data; the checks below catch a reader that
// accepts what it should not. Writing the state and reading that chunk back must give
// the same bank again, and writing that bank must give the same bytes.

#include "delay/VesDelay.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
// Not assert(): the oracle must hold in every build type.
void check (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "state chunk check failed: %s\n", what);
        std::abort();
    }
}

bool sameBytes (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    return a.getSize() == b.getSize() && (a.getSize() == 0 || std::memcmp (a.getData(), b.getData(), a.getSize()) == 0);
}

bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

VesDelay& referenceProcessor()
{
    static VesDelay reference;
    return reference;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // effSetChunk hands the processor at most INT_MAX bytes.
    const int sizeInBytes = (int) std::min<size_t> (size, INT_MAX);

    VesDelay delay;
    auto& manager = delay.getParameterManager();
    auto& bank = delay.getProgramBank();
    float before[VesDelay::numParameters];
    for (int i = 0; i < VesDelay::numParameters; ++i)
        before[i] = manager.getRawValue (i);

    delay.setStateInformation (data, sizeInBytes);

    // Everything in the bank came out of the data: an entry takes at least 5 bytes.
    check (delay.getCurrentProgram() == 0, "the current program index changed");
    check (bank.size() == 0 || (size_t) bank.size() * 5 <= size - 4, "more programs than the data holds");
    size_t valueBytes = 0;
    for (int p = 0; p < bank.size(); ++p)
        valueBytes += bank.getProgramValues (p)->getSize();
    check (valueBytes <= size, "more value bytes than the data holds");

    // Program 0 is live as far as it holds whole values; the rest is as it was.
    const auto* loaded = bank.getProgramValues (0);
    const int loadedCount = loaded != nullptr ? (int) (loaded->getSize() / 4) : 0;
    auto& reference = referenceProcessor().getParameterManager();
    for (int i = 0; i < VesDelay::numParameters; ++i)
    {
        float expected = before[i];
        if (i < loadedCount)
        {
            float stored;
            std::memcpy (&stored, static_cast<const char*> (loaded->getData()) + 4 * i, sizeof (stored));
            reference.setRawValue (i, stored);
            expected = reference.getRawValue (i);
        }
        check (sameBits (manager.getRawValue (i), expected), "a live value is not what the chunk gave");
    }

    juce::MemoryBlock written;
    delay.getStateInformation (written);

    ProgramBank readBack;
    readBack.readStateChunk (written.getData(), (int) written.getSize());
    check (readBack.size() == bank.size(), "the written chunk reads back with another count");
    for (int p = 0; p < bank.size(); ++p)
    {
        check (readBack.getProgramName (p) == bank.getProgramName (p).substring (0, ProgramBank::maxChunkNameLength),
               "a name reads back differently");
        check (sameBytes (*readBack.getProgramValues (p), *bank.getProgramValues (p)),
               "a program's values read back differently");
    }

    juce::MemoryBlock rewritten;
    readBack.writeStateChunk (rewritten);
    check (sameBytes (rewritten, written), "the read-back bank writes other bytes");

    return 0;
}
