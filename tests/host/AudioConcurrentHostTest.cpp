// A host's user-interface thread writes parameters and changes programs while its audio thread
// processes blocks, as hosts do. Run under ThreadSanitizer (scripts/test.sh), which must find
// no data race; everywhere, the output must stay finite, since every value written is in range.

#include "OrvanelPlugin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace testhost;

namespace
{
TEST (ConcurrentParameterAccess, HostWritesParametersAndProgramsWhileBlocksAreProcessed)
{
    HostedEffect effect (orvanelLibrary());
    effect.setRecording (false);
    effect.resume (44100.0, 64);

    std::atomic<bool> audioDone{false};
    bool allFinite = true;

    std::thread audio (
        [&]
        {
            Channels in = makeChannels (2, 64), out = makeChannels (2, 64);
            for (int block = 0; block < 300; ++block)
            {
                for (std::size_t n = 0; n < 64; ++n)
                    in[0][n] = in[1][n] = (float) std::sin (0.05 * (double) (block * 64 + (int) n));

                if (block % 2 == 0)
                    effect.processReplacing (in, out);
                else
                    effect.process (in, out);

                for (const auto& channel : out)
                    for (const float sample : channel)
                        allFinite = allFinite && std::isfinite (sample);
            }
            audioDone = true;
        });

    // The host's side: every parameter, programs (which write all 26 at once, sync included),
    // and reads.
    for (int round = 0; ! audioDone; ++round)
    {
        const int index = round % 26;
        effect.setParameter (index, (float) (round % 11) / 10.0f);
        EXPECT_GE (effect.getParameter (index), 0.0f);
        if (round % 40 == 0)
            effect.dispatch (vst2::effSetProgram, 0, (round / 40) % 3);
        std::this_thread::yield();
    }

    audio.join();
    EXPECT_TRUE (allFinite);
}

} // namespace
