#pragma once

#include "parameters/PluginParameterManager.h"
#include "parameters/ProgramBank.h"
#include "vst2/AudioFilterBase.h"

#include <memory>
#include <optional>

/** The plug-in base: answers the wrapper's parameter, program and state calls from
    its parameter manager and program bank.

    What depends on the processor itself (configuration, preparation, block
    processing, the editor and the message handler) is left to the subclass.
*/
class VesFilterBase : public AudioFilterBase, public juce::MessageListener
{
public:
    VesFilterBase();
    ~VesFilterBase() override;

    //==============================================================================
    int getNumParameters() override;
    const juce::String getParameterName (int index) override;
    float getParameter (int index) override;
    const juce::String getParameterText (int index) override;
    void setParameter (int index, float normalised) override;

    //==============================================================================
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    //==============================================================================
    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==============================================================================
    PluginParameterManager& getParameterManager() noexcept { return *parameterManager; }
    ProgramBank& getProgramBank() noexcept { return programBank; }

protected:
    // Destroyed after the manager, so declared before it.
    ProgramBank programBank;
    int32_t currentProgram = -1;
    std::unique_ptr<PluginParameterManager> parameterManager;

private:
    /** A copy of a program's values, taken before a change so that it cannot run out of
        memory half-way; nothing when there is no such program. */
    static std::optional<juce::MemoryBlock> copyOfValues (const ProgramBank& bank, int index);

    /** Loads a copy of a program's values into the parameters, reporting each to the host. */
    void loadValues (const juce::MemoryBlock& values);

    // Set while a program change or a state load stores and reports its values, during
    // which the host may call us from inside those reports.
    bool bankChangeUnderWay = false;

    JUCE_DECLARE_NON_COPYABLE (VesFilterBase)
};
