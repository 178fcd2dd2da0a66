// Hosts that call the plug-in from inside its reports: an undo history that snapshots the state
// at every automation report, a host that reads or changes programs there. Each is compared with
// a host that makes the same requests without calling back.

#include "OrvanelPlugin.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace testhost;

namespace
{
/** Runs what the host does inside each automation report, but not inside those it causes. */
void onEveryReport (HostedEffect& effect, std::function<void()> action)
{
    auto inside = std::make_shared<bool> (false);
    effect.setCallHandler (
        [inside, action] (const HostCall& call)
        {
            if (call.opcode != vst2::audioMasterAutomate || *inside)
                return;
            *inside = true;
            action();
            *inside = false;
        });
}

/** The four taps' delays, as the host displays them. */
std::vector<std::string> delays (HostedEffect& effect)
{
    std::vector<std::string> shown;
    for (int tap = 0; tap < 4; ++tap)
        shown.push_back (effect.getParamDisplay (tap).text);
    return shown;
}

/** Steps a host takes, with or without calling back from inside the reports. */
struct Session
{
    const char* name;
    std::function<void (HostedEffect&)> steps;
};

std::vector<uint8_t> shortWithEditedDelay()
{
    HostedEffect source (orvanelLibrary());
    source.dispatch (vst2::effSetProgram, 0, 2);
    source.setParameter (0, 0.25f);
    return source.getChunk();
}

const Session sessions[] = {
    {"Short, then Long again",
     [] (HostedEffect& e)
     {
         e.dispatch (vst2::effSetProgram, 0, 2);
         e.dispatch (vst2::effSetProgram, 0, 0);
     }},
    {"an edit, Medium, Short, Medium",
     [] (HostedEffect& e)
     {
         e.setParameter (5, 0.75f);
         e.dispatch (vst2::effSetProgram, 0, 1);
         e.dispatch (vst2::effSetProgram, 0, 2);
         e.dispatch (vst2::effSetProgram, 0, 1);
     }},
    {"a state load, then Long",
     [] (HostedEffect& e)
     {
         e.dispatch (vst2::effSetProgram, 0, 2);
         e.setChunk (shortWithEditedDelay());
         e.dispatch (vst2::effSetProgram, 0, 0);
     }},
};

struct CallBack
{
    const char* name;
    std::function<void (HostedEffect&)> inside;
};

const CallBack callBacks[] = {
    {"snapshots the state", [] (HostedEffect& e) { (void) e.getChunk(); }},
    {"reads every parameter and the program",
     [] (HostedEffect& e)
     {
         for (int i = 0; i < 26; ++i)
             (void) e.getParameter (i);
         (void) e.dispatch (vst2::effGetProgram);
         (void) e.getProgramName();
     }},
    {"selects another program", [] (HostedEffect& e) { e.dispatch (vst2::effSetProgram, 0, 1); }},
    {"loads a state", [] (HostedEffect& e) { e.setChunk (shortWithEditedDelay()); }},
};

TEST (ReentrantHost, WhatAHostDoesInsideTheReportsOfAChangeLeavesTheBankAsWithout)
{
    for (const auto& session : sessions)
    {
        HostedEffect undisturbed (orvanelLibrary());
        session.steps (undisturbed);
        const auto expectedChunk = undisturbed.getChunk();
        const auto expectedDelays = delays (undisturbed);
        const auto expectedReports = undisturbed.getAutomation().size();

        for (const auto& callBack : callBacks)
        {
            SCOPED_TRACE (std::string (session.name) + ", a host that " + callBack.name);

            HostedEffect effect (orvanelLibrary());
            onEveryReport (effect, [&effect, &callBack] { callBack.inside (effect); });
            session.steps (effect);
            effect.setCallHandler ({});

            EXPECT_EQ (effect.getChunk(), expectedChunk);
            EXPECT_EQ (delays (effect), expectedDelays);
            EXPECT_EQ (effect.dispatch (vst2::effGetProgram), undisturbed.dispatch (vst2::effGetProgram));

            // What it asked for inside was answered or refused; ours were all reported.
            EXPECT_EQ (effect.getAutomation().size(), expectedReports);
        }
    }
}

TEST (ReentrantHost, AnUndoHistoryAcrossProgramChangesKeepsEveryProgramsDelays)
{
    // The fault as a user met it: Long showed Short's delays after Short, then Long.
    HostedEffect effect (orvanelLibrary());
    std::vector<std::vector<uint8_t>> history;
    onEveryReport (effect, [&] { history.push_back (effect.getChunk()); });

    effect.dispatch (vst2::effSetProgram, 0, 2);
    effect.dispatch (vst2::effSetProgram, 0, 0);

    EXPECT_EQ (history.size(), 52u);
    EXPECT_EQ (delays (effect), (std::vector<std::string>{"110", "310", "850", "1100"}));
    effect.dispatch (vst2::effSetProgram, 0, 2);
    EXPECT_EQ (delays (effect), (std::vector<std::string>{"40", "74", "102", "130"}));
}
} // namespace
