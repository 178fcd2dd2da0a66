// Loads VST 2 plug-ins that Debian ships, built by others against their own copy of the
// interface, and reads them through ours. Every figure they report is known, so a wrong
// offset, opcode or flag in our declarations shows here as a wrong figure or a crash.

#include "TestHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace testhost;

namespace
{
constexpr int32_t fourCharCode (const char (&code)[5])
{
    return static_cast<int32_t> ((static_cast<uint32_t> (static_cast<unsigned char> (code[0])) << 24)
                                 | (static_cast<uint32_t> (static_cast<unsigned char> (code[1])) << 16)
                                 | (static_cast<uint32_t> (static_cast<unsigned char> (code[2])) << 8)
                                 | static_cast<uint32_t> (static_cast<unsigned char> (code[3])));
}

// Cycle positions: a time field we never read, so it has no name in our declarations.
constexpr int32_t cyclePositionsValid = 1 << 12;

// The longest text the interface lets a plug-in write, the zero included.
constexpr std::size_t longestText = 64;

struct ParameterText
{
    int32_t index;
    const char* name;
    const char* display; // at its default value
    const char* label;
};

struct ThirdPartyPlugin
{
    const char* label;
    const char* package;
    const char* path;
    const char* entryName;
    const char* effectName;
    const char* vendor;
    const char* product;
    int32_t uniqueId;
    int32_t version;
    int32_t numPrograms;
    int32_t numParams;
    int32_t numInputs;
    int32_t numOutputs;
    int32_t flags;
    intptr_t canDoTimeInfo;   // the answer to "receiveVstTimeInfo"
    intptr_t timeFieldsAsked; // the fields each audioMasterGetTime asks for
    ParameterText knownParameter;
};

// As Debian 12 ships them: zam-plugins 4.1 (DPF, a mono effect) and lsp-plugins 1.2.5.
const ThirdPartyPlugin thirdPartyPlugins[] = {
    {.label = "ZamDelay",
     .package = "zam-plugins",
     .path = "/usr/lib/vst/ZamDelay-vst.so",
     .entryName = "main",
     .effectName = "ZamDelay",
     .vendor = "Damien Zammit",
     .product = "ZamDelay",
     .uniqueId = fourCharCode ("ZMDL"),
     .version = 0x040100, // 4.1.0
     .numPrograms = 1,
     .numParams = 8,
     .numInputs = 1,
     .numOutputs = 1,
     .flags = vst2::effFlagsHasEditor | vst2::effFlagsCanReplacing,
     .canDoTimeInfo = 1,
     .timeFieldsAsked =
         vst2::kVstTransportPlaying | vst2::kVstPpqPosValid | vst2::kVstTempoValid | vst2::kVstTimeSigValid,
     .knownParameter = {1, "Time", "160.000000", "ms"}},
    {.label = "LspSlapbackDelayStereo",
     .package = "lsp-plugins-vst",
     .path = "/usr/lib/vst/lsp-plugins/slap-delay-stereo.so",
     .entryName = "VSTPluginMain",
     .effectName = "Slapback Delay Stereo",
     .vendor = "LSP VST",
     .product = "LSP Slapback Delay Stereo [VST]",
     .uniqueId = fourCharCode ("0xxj"),
     .version = 1008,
     .numPrograms = 0,
     .numParams = 352,
     .numInputs = 2,
     .numOutputs = 2,
     .flags = vst2::effFlagsHasEditor | vst2::effFlagsCanReplacing | vst2::effFlagsProgramChunks,
     .canDoTimeInfo = 0,
     .timeFieldsAsked = vst2::kVstPpqPosValid | vst2::kVstTempoValid | vst2::kVstBarsValid | cyclePositionsValid
                        | vst2::kVstTimeSigValid,
     .knownParameter = {2, "temp", "20.0",
                        "\xC2\xB0"
                        "C"}}, // degrees Celsius, in UTF-8
};

void PrintTo (const ThirdPartyPlugin& plugin, std::ostream* out)
{
    *out << plugin.label;
}

/** Terminated inside the interface's bound, and printable: no control bytes. Bytes from
    0x80 up are allowed, since some plug-ins write UTF-8 (LSP's "°C"). */
testing::AssertionResult isReadableText (const StringReply& reply, bool mayBeEmpty)
{
    if (! reply.terminated)
        return testing::AssertionFailure() << "no terminating zero, " << reply.bytesWritten << " bytes written";
    if (reply.bytesWritten > longestText)
        return testing::AssertionFailure() << "'" << reply.text << "' wrote " << reply.bytesWritten << " bytes";
    if (reply.text.empty() && ! mayBeEmpty)
        return testing::AssertionFailure() << "empty";
    for (char c : reply.text)
        if (const auto byte = static_cast<unsigned char> (c); byte < 0x20 || byte == 0x7f)
            return testing::AssertionFailure() << "'" << reply.text << "' holds control byte " << int (byte);
    return testing::AssertionSuccess();
}

bool allFinite (const Channels& channels)
{
    for (const auto& channel : channels)
        for (float sample : channel)
            if (! std::isfinite (sample))
                return false;
    return true;
}

//==============================================================================
class ThirdPartyPluginTest : public testing::TestWithParam<ThirdPartyPlugin>
{
protected:
    void SetUp() override
    {
        const ThirdPartyPlugin& plugin = GetParam();
        if (! std::filesystem::exists (plugin.path))
            GTEST_SKIP() << plugin.path << " is missing: install Debian's " << plugin.package;

        library = std::make_unique<PluginLibrary> (plugin.path);
        ASSERT_TRUE (library->isLoaded()) << library->getError();
        effect = std::make_unique<HostedEffect> (*library);
        ASSERT_TRUE (effect->isValid()) << plugin.label << " refused to be built";
        effect->open();
    }

    void TearDown() override
    {
        effect.reset(); // before the library that holds its code
        library.reset();
    }

    std::unique_ptr<PluginLibrary> library;
    std::unique_ptr<HostedEffect> effect;
};

TEST_P (ThirdPartyPluginTest, EffectRecordHoldsTheFiguresTheVendorBuiltIn)
{
    const ThirdPartyPlugin& plugin = GetParam();
    const vst2::AEffect& record = *effect->get();

    EXPECT_EQ (library->getEntryName(), plugin.entryName);
    EXPECT_EQ (record.magic, vst2::effectMagic);
    EXPECT_EQ (record.numPrograms, plugin.numPrograms);
    EXPECT_EQ (record.numParams, plugin.numParams);
    EXPECT_EQ (record.numInputs, plugin.numInputs);
    EXPECT_EQ (record.numOutputs, plugin.numOutputs);
    EXPECT_EQ (record.flags, plugin.flags);
    EXPECT_EQ (record.uniqueID, plugin.uniqueId);
    EXPECT_EQ (record.version, plugin.version);

    // The same figures by other routes: the dispatcher, and the function pointers the flags promise.
    EXPECT_EQ (effect->dispatch (vst2::effGetVendorVersion), record.version);
    EXPECT_EQ (effect->dispatch (vst2::effGetVstVersion), vst2::vstVersion);
    EXPECT_NE (record.processReplacing, nullptr);
    EXPECT_EQ (record.processDoubleReplacing != nullptr, (record.flags & vst2::effFlagsCanDoubleReplacing) != 0);

    // The plug-in asked our version before it returned its record: the entry call was routed to us.
    const std::vector<HostCall> calls = effect->getCalls();
    ASSERT_FALSE (calls.empty());
    EXPECT_EQ (calls.front().opcode, vst2::audioMasterVersion);
}

TEST_P (ThirdPartyPluginTest, IdentityReadsAsItsVendorWroteIt)
{
    const ThirdPartyPlugin& plugin = GetParam();
    const struct
    {
        const char* what;
        StringReply reply;
        const char* expected;
    } identity[] = {
        {"effect name", effect->getEffectName(), plugin.effectName},
        {"vendor", effect->getVendorString(), plugin.vendor},
        {"product", effect->getProductString(), plugin.product},
    };

    for (const auto& [what, reply, expected] : identity)
    {
        SCOPED_TRACE (what);
        EXPECT_TRUE (isReadableText (reply, false));
        EXPECT_EQ (reply.text, expected);
    }
}

TEST_P (ThirdPartyPluginTest, EveryParameterHasAReadableNameDisplayAndLabel)
{
    // One known parameter tells the three text requests apart.
    const ParameterText& known = GetParam().knownParameter;
    EXPECT_EQ (effect->getParamName (known.index).text, known.name);
    EXPECT_EQ (effect->getParamDisplay (known.index).text, known.display);
    EXPECT_EQ (effect->getParamLabel (known.index).text, known.label);

    for (int32_t index = 0; index < effect->get()->numParams; ++index)
    {
        SCOPED_TRACE ("parameter " + std::to_string (index));
        EXPECT_TRUE (isReadableText (effect->getParamName (index), false));
        EXPECT_TRUE (isReadableText (effect->getParamDisplay (index), false));
        EXPECT_TRUE (isReadableText (effect->getParamLabel (index), true));
    }
}

TEST_P (ThirdPartyPluginTest, NormalisedValuesRoundTripThroughSetAndGetParameter)
{
    // Both ends and the current value: every parameter keeps them, stepped ones too.
    for (int32_t index = 0; index < effect->get()->numParams; ++index)
    {
        SCOPED_TRACE ("parameter " + std::to_string (index));
        const float current = effect->getParameter (index);
        ASSERT_GE (current, 0.0f);
        ASSERT_LE (current, 1.0f);

        for (float value : {0.0f, 1.0f, current})
        {
            effect->setParameter (index, value);
            EXPECT_NEAR (effect->getParameter (index), value, 1.0e-6f);
        }
    }
}

TEST_P (ThirdPartyPluginTest, CanDoAnswersYesNoOrDontKnow)
{
    // Only an answer to the text we sent can be this one: effCanDo passed our string.
    EXPECT_EQ (effect->canDo ("receiveVstTimeInfo"), GetParam().canDoTimeInfo);

    for (const char* text : {"receiveVstEvents", "receiveVstMidiEvent", "sendVstEvents", "sendVstMidiEvent", "bypass",
                             "no such capability"})
    {
        SCOPED_TRACE (text);
        const intptr_t answer = effect->canDo (text);
        EXPECT_TRUE (answer == -1 || answer == 0 || answer == 1) << answer;
    }
}

TEST_P (ThirdPartyPluginTest, SilenceInGivesFiniteOutputWithAndWithoutTimeInfo)
{
    constexpr int32_t blockSize = 512;
    constexpr int blocks = 20;
    const vst2::AEffect& record = *effect->get();

    Channels inputs = makeChannels (static_cast<std::size_t> (record.numInputs), blockSize);
    Channels outputs;
    effect->resume (48000.0, blockSize);

    for (const bool withTimeInfo : {true, false})
    {
        SCOPED_TRACE (withTimeInfo ? "with time info" : "without time info");
        effect->setTimeInfo (withTimeInfo ? std::optional (makeTimeInfo (120.0, 48000.0)) : std::nullopt);
        effect->clearRecords();

        // NaN first: a replacing process must write every sample.
        outputs = makeChannels (static_cast<std::size_t> (record.numOutputs), blockSize,
                                std::numeric_limits<float>::quiet_NaN());
        for (int block = 0; block < blocks; ++block)
            effect->processReplacing (inputs, outputs);
        EXPECT_TRUE (allFinite (outputs));

        outputs = makeChannels (static_cast<std::size_t> (record.numOutputs), blockSize);
        for (int block = 0; block < blocks; ++block)
            effect->process (inputs, outputs);
        EXPECT_TRUE (allFinite (outputs));

        // The fields asked for are the flag bits we declare, under the opcode we declare.
        EXPECT_EQ (effect->getTimeRequests(), effect->countCalls (vst2::audioMasterGetTime));
        EXPECT_GT (effect->getTimeRequests(), 0u);
        for (const HostCall& call : effect->getCalls())
        {
            if (call.opcode == vst2::audioMasterGetTime)
            {
                EXPECT_EQ (call.value, GetParam().timeFieldsAsked);
            }
        }
    }
    effect->suspend();
}

TEST_P (ThirdPartyPluginTest, InstancesAnswerApartAndCloseOnce)
{
    HostedEffect second (*library);
    ASSERT_TRUE (second.isValid());
    ASSERT_NE (second.get(), effect->get());
    second.open();
    const std::size_t unroutedBefore = HostedEffect::getUnroutedCalls();

    // Each instance hears its own entry call; then each processes on its own record.
    EXPECT_EQ (second.countCalls (vst2::audioMasterVersion), effect->countCalls (vst2::audioMasterVersion));
    effect->clearRecords();
    second.resume (44100.0, 64);
    Channels inputs = makeChannels (static_cast<std::size_t> (second->numInputs), 64);
    Channels outputs = makeChannels (static_cast<std::size_t> (second->numOutputs), 64);
    second.processReplacing (inputs, outputs);
    EXPECT_GT (second.getTimeRequests(), 0u);
    EXPECT_EQ (effect->getTimeRequests(), 0u);

    second.close();
    second.close();
    EXPECT_EQ (second.get(), nullptr);
    EXPECT_EQ (second.dispatch (vst2::effGetVendorVersion), 0);

    // The first instance outlives the second one's close.
    effect->resume (44100.0, 64);
    inputs = makeChannels (static_cast<std::size_t> (effect->get()->numInputs), 64);
    outputs = makeChannels (static_cast<std::size_t> (effect->get()->numOutputs), 64);
    effect->processReplacing (inputs, outputs);
    EXPECT_TRUE (allFinite (outputs));
    EXPECT_EQ (HostedEffect::getUnroutedCalls(), unroutedBefore);
}

INSTANTIATE_TEST_SUITE_P (DebianPlugins, ThirdPartyPluginTest, testing::ValuesIn (thirdPartyPlugins),
                          [] (const testing::TestParamInfo<ThirdPartyPlugin>& info) { return info.param.label; });

} // namespace
