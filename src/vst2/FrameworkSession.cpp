#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "vst2/FrameworkSession.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>

#include <memory>
#include <mutex>

namespace
{
std::mutex sessionMutex;
int activeSessions = 0;
std::unique_ptr<juce::SharedResourcePointer<juce::MessageThread>> messageThread;
} // namespace

FrameworkSession::FrameworkSession()
{
    const std::lock_guard<std::mutex> lock (sessionMutex);

    if (activeSessions++ == 0)
    {
        juce::initialiseJuce_GUI();
        messageThread = std::make_unique<juce::SharedResourcePointer<juce::MessageThread>>();
    }
}

FrameworkSession::~FrameworkSession()
{
    const std::lock_guard<std::mutex> lock (sessionMutex);

    if (--activeSessions == 0)
    {
        messageThread.reset();
        juce::shutdownJuce_GUI();
    }
}

int FrameworkSession::getNumActiveSessions()
{
    const std::lock_guard<std::mutex> lock (sessionMutex);
    return activeSessions;
}
