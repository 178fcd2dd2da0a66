/*
 * Checks the three factory programs through the host's opcodes: reading names, selecting and
 * renaming. A valid selection stores the live values into the program being left, loads the new
 * one and reports its parameters to the host as automation. An invalid selection leaves the
 * current program in place. Names are exchanged as single-byte text, and at most 24 characters are
 * given back.
 */
#include "OrvanelPlugin.h"

#include <gtest/gtest.h>

#include <climits>

using namespace testhost;

namespace
{
TEST (ProgramHost, TheFactoryProgramsByIndex)
{
    HostedEffect effect (orvanelLibrary());

    EXPECT_EQ (effect.dispatch (vst2::effGetProgram), 0);
    EXPECT_EQ (effect.getProgramName().text, "Long");

    const char* const names[3] = {"Long", "Medium (sync)", "Short"};
    for (int i = 0; i < 3; ++i)
    {
        const auto reply = effect.getProgramNameIndexed (i);
        EXPECT_EQ (reply.text, names[i]);
        EXPECT_EQ (reply.result, 1);
    }

    for (int bad : {-1, 3, 1000})
    {
        const auto reply = effect.getProgramNameIndexed (bad);
        EXPECT_EQ (reply.result, 0) << bad;
        // A refused index leaves the caller's buffer untouched, without even a terminating zero.
        EXPECT_EQ (reply.bytesWritten, 0u) << bad;
    }
}

TEST (ProgramHost, SelectingLoadsValuesAndReportsEachOne)
{
    HostedEffect effect (orvanelLibrary());

    effect.dispatch (vst2::effSetProgram, 0, 1);
    EXPECT_EQ (effect.dispatch (vst2::effGetProgram), 1);
    EXPECT_EQ (effect.getProgramName().text, "Medium (sync)");
    EXPECT_EQ (effect.getParamDisplay (0).text, "70");
    EXPECT_EQ (effect.getParamDisplay (25).text, "1");

    const auto automation = effect.getAutomation();
    // One report per parameter, in index order, each with the normalised value a later
    // getParameter() returns.
    ASSERT_EQ (automation.size(), 26u);
    for (int i = 0; i < 26; ++i)
    {
        EXPECT_EQ (automation[(size_t) i].index, i);
        EXPECT_EQ (automation[(size_t) i].value, effect.getParameter (i)) << i;
    }
}

TEST (ProgramHost, SelectionIsComparedSignedAgainstTheCountAtLoad)
{
    struct Case
    {
        intptr_t value;
        int programAfter;
    };

    // The first rejected index is 3, equal to the program count. The last case is a valid
    // selection, as a contrast.
    for (auto c : {Case{3, 0}, Case{4, 0}, Case{INT_MAX, 0}, Case{-1, 0}, Case{INT_MIN, 0}, Case{(intptr_t) 1 << 40, 0},
                   Case{-((intptr_t) 1 << 40), 0}, Case{2, 2}})
    {
        HostedEffect effect (orvanelLibrary());
        effect.setParameter (0, 1.0f); // 2000 ms in "Long"
        effect.dispatch (vst2::effSetProgram, 0, c.value);
        EXPECT_EQ (effect.dispatch (vst2::effGetProgram), c.programAfter) << c.value;

        // A negative selection stores the live values into the current program, nothing else.
        effect.dispatch (vst2::effSetProgram, 0, 1);
        // Leaving and coming back shows what was stored. After a rejected selection the 2000 went
        // into "Long" and returns; after selecting 2, the return shows the untouched 40 of
        // "Short".
        effect.dispatch (vst2::effSetProgram, 0, c.programAfter);
        EXPECT_EQ (effect.getParamDisplay (0).text, c.programAfter == 0 ? "2000" : "40") << c.value;
    }
}

TEST (ProgramHost, RenamingTheCurrentProgramAsEightBitText)
{
    HostedEffect effect (orvanelLibrary());

    effect.dispatch (vst2::effSetProgram, 0, 1);
    std::string forty (40, 'x');
    for (size_t i = 0; i < forty.size(); ++i)
        forty[i] = (char) ('A' + (int) i % 26);
    effect.dispatch (vst2::effSetProgramName, 0, 0, forty.data());

    const auto current = effect.getProgramName();
    EXPECT_EQ (current.text, forty.substr (0, 24));
    // 24 characters and the terminating zero.
    EXPECT_EQ (current.bytesWritten, 25u);
    EXPECT_EQ (effect.getProgramNameIndexed (1).text, forty.substr (0, 24));
    EXPECT_EQ (effect.getProgramNameIndexed (0).text, "Long");

    // Bytes above 127 are characters of their own, one byte each.
    const char latin[] = {'C', (char) 0xe9, 'l', (char) 0xff, (char) 0x80, 0};
    effect.dispatch (vst2::effSetProgramName, 0, 0, (void*) latin);
    // The comparison string ends at the zero in the array; without that zero its constructor would
    // read past the end.
    EXPECT_EQ (effect.getProgramName().text, std::string (latin));
}
} // namespace
