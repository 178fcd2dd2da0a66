#pragma once

#include <juce_core/juce_core.h>

/** One program: a name and its raw parameter values as little-endian 32-bit
    floats in parameter index order.

    A program read from a state chunk keeps the value bytes the chunk gave it,
    whatever their number, until its values are next stored from the parameters.
*/
struct ProgramRecord
{
    juce::String name;
    juce::MemoryBlock values;
};
