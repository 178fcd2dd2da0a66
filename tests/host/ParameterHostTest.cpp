/*
 * Checks the 26 parameters as a host sees them: names, display texts, labels, and the mapping
 * between normalised floats and raw values. Writes go in through setParameter() and are read back
 * both as the same float and as the raw figure in the display. Out-of-range values are kept as
 * they are, while out-of-range indices are ignored on writing and answered with a fallback on
 * reading.
 */
#include "OrvanelPlugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace testhost;

namespace
{
// Display texts of "Long" in parameter order, with up to nine significant digits, so float
// rounding shows: a Pan of 0.3 reads "0.299999952".
const char* const longDisplays[26] = {"110",          "310",
                                      "850",          "1100",
                                      "0.125",        "0.15625",
                                      "0.34375",      "0.0625",
                                      "0.25",         "0.25",
                                      "0.150000006",  "0.150000006",
                                      "-0.779999971", "0.75",
                                      "-0.230000019", "0.299999952",
                                      "0.649999976",  "0.649999976",
                                      "0.449999988",  "0.349999994",
                                      "0.400000006",  "0.400000006",
                                      "0.400000006",  "0.400000006",
                                      "0.100000001",  "0"};

TEST (ParameterHost, NamesAreCutToEightCharacters)
{
    HostedEffect effect (orvanelLibrary());

    const char* const words[6] = {"Delay", "Tempo", "Tone", "Pan", "Feedback", "Wet Mix"};
    for (int group = 0; group < 6; ++group)
    {
        for (int t = 0; t < 4; ++t)
        {
            // Names are cut after the digit is added: "Wet Mix0" just fits, but "Feedback0" loses
            // its digit, so parameters 16 to 19 share one name.
            std::string expected = std::string (words[group]) + std::to_string (t);
            expected = expected.substr (0, 8);
            const auto reply = effect.getParamName (group * 4 + t);
            EXPECT_EQ (reply.text, expected) << group * 4 + t;
            // Eight characters and the terminating zero.
            EXPECT_LE (reply.bytesWritten, 9u);
        }
    }

    EXPECT_EQ (effect.getParamName (24).text, "DryMix");
    EXPECT_EQ (effect.getParamName (25).text, "Sync");
    EXPECT_EQ (effect.getParamName (16).text, "Feedback");

    for (int bad : {-1, 26, 100000})
    {
        const auto reply = effect.getParamName (bad);
        // The fallback text is cut to eight characters as well, which leaves its trailing space.
        // The display request gives it in full.
        EXPECT_EQ (reply.text, "Unknown ") << bad;
        EXPECT_EQ (reply.bytesWritten, 9u);
    }
}

TEST (ParameterHost, DisplaysShowTheRawValuesOfLong)
{
    HostedEffect effect (orvanelLibrary());

    for (int i = 0; i < 26; ++i)
    {
        const auto display = effect.getParamDisplay (i);
        EXPECT_EQ (display.text, longDisplays[i]) << i;
        EXPECT_TRUE (display.terminated);
        const auto label = effect.getParamLabel (i);
        EXPECT_EQ (label.text, "");
        // An empty label still writes its terminating zero.
        EXPECT_EQ (label.bytesWritten, 1u);
    }

    EXPECT_EQ (effect.getParamDisplay (-1).text, "Unknown Parameter");
    EXPECT_EQ (effect.getParamDisplay (26).text, "Unknown Parameter");
}

TEST (ParameterHost, HostValuesAreNormalisedAndPassUnclamped)
{
    HostedEffect effect (orvanelLibrary());

    struct Case
    {
        int index;
        float normalised;
        const char* display;
    };

    // Raw is minimum + (maximum - minimum) * normalised. Delay 0 at 0.5 gives 1 + 1999 * 0.5 =
    // 1000.5, and Pan at -0.25 gives -1 + 2 * -0.25 = -1.5, below its range of -1 to 1.
    for (auto c : {Case{0, 0.5f, "1000.5"}, Case{12, 0.5f, "0"}, Case{8, 1.5f, "1.5"}, Case{13, -0.25f, "-1.5"},
                   Case{1, 1.0f, "2000"}, Case{2, 0.0f, "1"}})
    {
        effect.setParameter (c.index, c.normalised);
        EXPECT_EQ (effect.getParamDisplay (c.index).text, c.display) << c.index;
        EXPECT_EQ (effect.getParameter (c.index), c.normalised) << c.index;
    }

    EXPECT_TRUE (effect.getAutomation().empty()) << "the host's own writes are not echoed";
}

TEST (ParameterHost, OddHostValuesNeverCrash)
{
    HostedEffect effect (orvanelLibrary());

    for (float value : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                        -std::numeric_limits<float>::infinity(), 1.0e30f, -1.0e30f})
    {
        effect.setParameter (3, value);
        const auto display = effect.getParamDisplay (3);
        EXPECT_TRUE (display.terminated);
        // Allows 64 characters and the terminating zero.
        EXPECT_LE (display.bytesWritten, 65u);
    }

    // Infinity stays infinite through scaling in both directions, so nothing on the way may clamp
    // it.
    effect.setParameter (3, std::numeric_limits<float>::infinity());
    EXPECT_EQ (effect.getParamDisplay (3).text, "inf");
    EXPECT_TRUE (std::isinf (effect.getParameter (3)));
}

TEST (ParameterHost, BadIndicesChangeNothing)
{
    HostedEffect effect (orvanelLibrary());

    for (int bad : {-1, 26, 1 << 20, -(1 << 30)})
    {
        effect.setParameter (bad, 0.9f);
        EXPECT_EQ (effect.getParameter (bad), 0.0f) << bad;
    }

    // A bad index that wrapped or was clamped to a valid one would have altered one of these
    // texts.
    for (int i = 0; i < 26; ++i)
        EXPECT_EQ (effect.getParamDisplay (i).text, longDisplays[i]) << i;
    EXPECT_TRUE (effect.getAutomation().empty());
}
} // namespace
