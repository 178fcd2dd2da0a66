#include "parameters/VesFilterBase.h"

VesFilterBase::VesFilterBase() : parameterManager (std::make_unique<PluginParameterManager> (*this)) {}

VesFilterBase::~VesFilterBase()
{
    // The records go first; a change message still pending is dropped with them.
    parameterManager.reset();
}

//==============================================================================
int VesFilterBase::getNumParameters()
{
    return parameterManager->getNumParameters();
}

const juce::String VesFilterBase::getParameterName (int index)
{
    return parameterManager->getParameterName (index);
}

float VesFilterBase::getParameter (int index)
{
    return parameterManager->getNormalisedValue (index);
}

const juce::String VesFilterBase::getParameterText (int index)
{
    return parameterManager->getParameterText (index);
}

void VesFilterBase::setParameter (int index, float normalised)
{
    parameterManager->setNormalisedValue (index, normalised);
}

//==============================================================================
int VesFilterBase::getNumPrograms()
{
    return programBank.size();
}

int VesFilterBase::getCurrentProgram()
{
    return currentProgram;
}

void VesFilterBase::setCurrentProgram (int index)
{
    if (index >= programBank.size() || index == currentProgram)
        return;

    // The program being left keeps the edits made while it was current.
    programBank.storeProgramValues (currentProgram, *parameterManager);

    if (loadProgramValues (index))
        currentProgram = index;
}

const juce::String VesFilterBase::getProgramName (int index)
{
    return programBank.getProgramName (index);
}

void VesFilterBase::changeProgramName (int index, const juce::String& newName)
{
    programBank.setProgramName (index, newName);
}

//==============================================================================
void VesFilterBase::getStateInformation (juce::MemoryBlock& destination)
{
    programBank.storeProgramValues (currentProgram, *parameterManager);
    programBank.writeStateChunk (destination);
}

void VesFilterBase::setStateInformation (const void* data, int sizeInBytes)
{
    programBank.readStateChunk (data, sizeInBytes);
    loadProgramValues (currentProgram);
}

bool VesFilterBase::loadProgramValues (int index)
{
    auto* values = programBank.getProgramValues (index);

    if (values == nullptr)
        return false;

    // Loaded from a copy: each value is reported to the host, and a host that asks for
    // or sets the state from inside that report rewrites or frees the program's block.
    const juce::MemoryBlock loaded (*values);
    parameterManager->loadRawValues (loaded.getData(), (int) loaded.getSize());
    return true;
}
