#pragma once

#include "parameters/VesFilterBase.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <utility>
#include <vector>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

/** Runs the framework's pending messages on this (the message) thread. */
inline void dispatchPendingMessages()
{
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
}

/** The plug-in base alone, with a few parameters of its own. */
class BareFilter : public VesFilterBase
{
public:
    void getFilterConfig (FilterConfig&) override {}
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::AudioBuffer<float>&, bool, juce::MidiBuffer&) override {}
    using AudioFilterBase::processBlock;
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    void handleMessage (const juce::Message&) override {}

    using VesFilterBase::currentProgram;
    using VesFilterBase::programBank;
};

/** Stands in for the wrapper: hears what the plug-in reports to the host. */
class AutomationRecorder : public juce::AudioProcessorListener
{
public:
    explicit AutomationRecorder (juce::AudioProcessor& processorToWatch) : processor (processorToWatch)
    {
        processor.addListener (this);
    }

    ~AutomationRecorder() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        reports.emplace_back (index, value);
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    std::vector<std::pair<int, float>> reports;

private:
    juce::AudioProcessor& processor;
};

/** Counts change callbacks from one broadcaster. */
class ChangeCounter : public juce::ChangeListener
{
public:
    explicit ChangeCounter (juce::ChangeBroadcaster& source) : broadcaster (source)
    {
        broadcaster.addChangeListener (this);
    }

    ~ChangeCounter() override { broadcaster.removeChangeListener (this); }

    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++callbacks; }

    int callbacks = 0;

private:
    juce::ChangeBroadcaster& broadcaster;
};
