/*
 * Checks what a host learns from a freshly built effect: its record, its exported entry names, and
 * its answers to identity, capability and malformed requests. Most tests build a HostedEffect on
 * the library from orvanelLibrary(), send opcodes through dispatch() or a wrapper, and compare the
 * replies with fixed figures. The effect's own calls to the host are recorded by the HostedEffect,
 * so a test can count them afterwards. The last two tests cover lifetime: two effects at once, and
 * a library opened afresh after its effect has gone.
 */
#include "OrvanelPlugin.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <memory>
#include <string>

using namespace testhost;

namespace
{
TEST (EffectRecord, CarriesTheIdentityAndCountsAHostReads)
{
    ASSERT_TRUE (orvanelLibrary().isLoaded()) << orvanelLibrary().getError();
    HostedEffect effect (orvanelLibrary());
    ASSERT_TRUE (effect.isValid());

    EXPECT_EQ (effect->magic, 0x56737450);
    EXPECT_EQ (effect->numParams, 26);
    EXPECT_EQ (effect->numPrograms, 3);
    EXPECT_EQ (effect->numInputs, 2);
    EXPECT_EQ (effect->numOutputs, 2);
    // The whole word is compared, so an extra flag fails here just as a missing one does.
    EXPECT_EQ (effect->flags, 0x31);
    EXPECT_EQ (effect->uniqueID, 0x515A5434);
    EXPECT_EQ (effect->initialDelay, 0);
    EXPECT_EQ (effect->version, 1);
    EXPECT_NE (effect->dispatcher, nullptr);
    EXPECT_NE (effect->process, nullptr);
    EXPECT_NE (effect->processReplacing, nullptr);
    EXPECT_NE (effect->setParameter, nullptr);
    EXPECT_NE (effect->getParameter, nullptr);
}

TEST (EffectRecord, BothEntryNamesAreExportedAndNothingElse)
{
    void* handle = dlopen (ORVANEL_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (handle, nullptr) << dlerror();
    EXPECT_NE (dlsym (handle, "VSTPluginMain"), nullptr);
    EXPECT_NE (dlsym (handle, "main"), nullptr);
    dlclose (handle);

    // nm prints address, type letter and name. awk keeps the third column only where the type is
    // one of the listed capitals, so a line ending in "T main" yields "main".
    const std::string command =
        "nm -D --defined-only '" ORVANEL_PLUGIN_PATH "' | awk '$2 ~ /[TDBRVW]/ {print $3}' | sort";
    // The deleter closes the pipe on the early return of the ASSERT below too, and is not called
    // when popen gave null.
    std::unique_ptr<FILE, int (*) (FILE*)> pipe (popen (command.c_str(), "r"), pclose);
    ASSERT_NE (pipe, nullptr);
    std::string symbols;
    char line[512];
    // fgets keeps the newline and splits a line longer than 511 characters, so plain appending
    // rebuilds the text exactly.
    while (fgets (line, sizeof (line), pipe.get()) != nullptr)
        symbols += line;

    EXPECT_EQ (symbols, "VSTPluginMain\nmain\n");
}

TEST (EffectRecord, IdentityAnswers)
{
    HostedEffect effect (orvanelLibrary());

    const auto name = effect.getEffectName();
    EXPECT_EQ (name.text, "Orvanel Delay");
    EXPECT_EQ (name.result, 1);
    const auto product = effect.getProductString();
    EXPECT_EQ (product.text, "Orvanel Delay");
    EXPECT_EQ (product.result, 1);
    const auto vendor = effect.getVendorString();
    EXPECT_EQ (vendor.text, "Vessamor Music");
    EXPECT_EQ (vendor.result, 1);

    EXPECT_EQ (effect.dispatch (vst2::effGetVendorVersion), 1000);
    EXPECT_EQ (effect.dispatch (vst2::effGetPlugCategory), vst2::kPlugCategEffect);
    EXPECT_EQ (effect.dispatch (vst2::effKeysRequired), 0);
    EXPECT_EQ (effect.dispatch (vst2::effGetVstVersion), 2400);
}

TEST (EffectRecord, CanDoAnswers)
{
    HostedEffect effect (orvanelLibrary());

    struct Case
    {
        const char* text;
        intptr_t answer;
    };

    // The match is on the whole text: "receiveVstEvents" gets 1, but "receiveVstEvent", one letter
    // shorter, gets 0. By VST convention -1 is a firm no and 0 means don't know.
    for (auto c : {Case{"receiveVstEvents", 1}, Case{"receiveVstMidiEvents", 1}, Case{"receiveVstTimeInfo", 1},
                   Case{"conformsToWindowRules", 1}, Case{"sendVstEvents", -1}, Case{"sendVstMidiEvent", -1},
                   Case{"bypass", 0}, Case{"receiveVstEvent", 0}, Case{"", 0}, Case{"sizeWindow", 0}})
        EXPECT_EQ (effect.canDo (c.text), c.answer) << c.text;

    EXPECT_EQ (effect.dispatch (vst2::effCanDo, 0, 0, nullptr), 0);
}

TEST (EffectRecord, AskesForMidiWhenBuiltAndAtEveryResume)
{
    HostedEffect effect (orvanelLibrary());
    // This first request was made during construction, before the test sent anything.
    ASSERT_EQ (effect.countCalls (vst2::audioMasterWantMidi), 1u);
    for (const auto& call : effect.getCalls())
        if (call.opcode == vst2::audioMasterWantMidi)
            EXPECT_EQ (call.value, 1);

    effect.resume (44100.0, 512);
    effect.suspend();
    effect.resume (48000.0, 256);
    // One request from construction plus one for each of the two resumes; the suspend between them
    // adds none.
    EXPECT_EQ (effect.countCalls (vst2::audioMasterWantMidi), 3u);
}

TEST (EffectRecord, AHostReportingVersionZeroGetsNoEffect)
{
    HostSettings settings;
    settings.version = 0;
    HostedEffect effect (orvanelLibrary(), settings);
    EXPECT_FALSE (effect.isValid());
}

TEST (EffectRecord, ConstructionReportsNoAutomation)
{
    HostedEffect effect (orvanelLibrary());
    EXPECT_TRUE (effect.getAutomation().empty());
}

TEST (EffectRecord, UnknownOpcodesAndNullPointersAreAnsweredWithZero)
{
    HostedEffect effect (orvanelLibrary());

    for (int32_t opcode : {-1, 9, 16, 20, 31, 42, 59, 77, 1000, 0x7fffffff})
        EXPECT_EQ (effect.dispatch (opcode, 3, 7, nullptr, 0.5f), 0) << opcode;

    // The value of 10 is a plausible size or length, which leaves the null pointer as the reason
    // for answering zero.
    for (int32_t opcode : {vst2::effGetProgramName, vst2::effSetProgramName, vst2::effGetParamLabel,
                           vst2::effGetParamDisplay, vst2::effGetParamName, vst2::effEditGetRect, vst2::effGetChunk,
                           vst2::effSetChunk, vst2::effProcessEvents, vst2::effGetProgramNameIndexed,
                           vst2::effGetEffectName, vst2::effGetVendorString, vst2::effGetProductString, vst2::effCanDo})
        EXPECT_EQ (effect.dispatch (opcode, 0, 10, nullptr), 0) << opcode;
}

TEST (EffectRecord, TwoInstancesLiveSideBySideIndependently)
{
    HostedEffect first (orvanelLibrary());
    HostedEffect second (orvanelLibrary());
    ASSERT_TRUE (first.isValid() && second.isValid());

    first.setParameter (0, 0.75f);
    // Selecting program 2 replaces the live values, so the 0.75 just set is gone from parameter 0.
    // The comparison below is between the delays of "Short" (40) and "Long" (110).
    first.dispatch (vst2::effSetProgram, 0, 2);
    EXPECT_EQ (second.dispatch (vst2::effGetProgram), 0);
    EXPECT_NE (first.getParameter (0), second.getParameter (0));

    first.close();
    EXPECT_EQ (second.getParamDisplay (0).text, "110");
    EXPECT_EQ (second.getEffectName().text, "Orvanel Delay");
}

TEST (EffectRecord, TheLibraryCanBeUsedAgainAfterItsLastEffectClosed)
{
    for (int round = 0; round < 3; ++round)
    {
        // Locals are destroyed in reverse order, so the effect goes before the library that holds
        // its code, in each round.
        PluginLibrary library (ORVANEL_PLUGIN_PATH);
        HostedEffect effect (library);
        ASSERT_TRUE (effect.isValid()) << round;
        EXPECT_EQ (effect.getEffectName().text, "Orvanel Delay");
    }
}
} // namespace
