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

    // A host that changes programs from inside our reports of a change is refused: the
    // change under way would store its half-loaded values into the wrong program.
    if (bankChangeUnderWay)
        return;

    const juce::ScopedValueSetter<bool> underWay (bankChangeUnderWay, true);

    // Everything that allocates comes before anything changes, so a change that runs out of
    // memory leaves the bank and the parameters as they were.
    const auto loaded = copyOfValues (programBank, index);

    // The program being left keeps the edits made while it was current.
    programBank.storeProgramValues (currentProgram, *parameterManager);

    if (loaded)
    {
        loadValues (*loaded);
        currentProgram = index;
    }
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
    // Asked from inside our reports of a program change or a state load, the live values
    // are half loaded and belong to no program yet: the bank is written as it stands.
    if (! bankChangeUnderWay)
        programBank.storeProgramValues (currentProgram, *parameterManager);

    programBank.writeStateChunk (destination);
}

void VesFilterBase::setStateInformation (const void* data, int sizeInBytes)
{
    // Refused from inside our reports of a change, as a program change is.
    if (bankChangeUnderWay)
        return;

    const juce::ScopedValueSetter<bool> underWay (bankChangeUnderWay, true);

    // Read apart and swapped in whole: a load that runs out of memory changes nothing.
    ProgramBank read;
    read.readStateChunk (data, sizeInBytes);

    const auto loaded = copyOfValues (read, currentProgram);

    programBank.swapWith (read);

    if (loaded)
        loadValues (*loaded);
}

std::optional<juce::MemoryBlock> VesFilterBase::copyOfValues (const ProgramBank& bank, int index)
{
    if (auto* values = bank.getProgramValues (index))
        return *values;

    return std::nullopt;
}

void VesFilterBase::loadValues (const juce::MemoryBlock& values)
{
    // From a copy: each value is reported to the host, and a host that asks for the state
    // from inside that report must not see the program's own block change under us.
    parameterManager->loadRawValues (values.getData(), (int) values.getSize());
}
