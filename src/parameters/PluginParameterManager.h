#pragma once

#include "parameters/ParameterRecord.h"

#include <juce_events/juce_events.h>

#include <optional>

class VesFilterBase;

/** The plug-in's parameters: records with names and ranges that point at the
    processor's raw values.

    Converts between raw values and the host's normalised 0..1 values without ever
    clamping, formats display texts, moves all raw values into and out of byte
    blocks, and announces changes: to its listeners through the (coalescing)
    change broadcaster, and, for writes made inside the plug-in, to the host
    through its owner.

    The record list is filled once during construction and never changes after,
    so lookups need no lock; each value is read and written as one whole float.
*/
class PluginParameterManager : public juce::ChangeBroadcaster
{
public:
    explicit PluginParameterManager (VesFilterBase& owner);
    ~PluginParameterManager() override;

    int getNumParameters() const noexcept { return records.size(); }

    void createParameters (int count);
    void defineParameter (int index, float* value, const juce::String& name, float minimum, float maximum);
    void defineUnitParameter (int index, float* value, const juce::String& name);
    void defineRangedParameter (int index, float* value, const juce::String& name, float minimum, float maximum);

    ParameterRecord* getParameterRecord (int index) const noexcept;

    float getRawValue (int index) const noexcept;
    float getNormalisedValue (int index) const noexcept;
    void setNormalisedValue (int index, float normalised);
    void setRawValue (int index, float raw);

    /** What setRawValue does, but for the report to the host: stores the raw value's round
        trip and announces it to the listeners, and returns the normalised value to report
        (through the owner's reportParamChangeToHost), or nothing for a bad index. */
    std::optional<float> storeRawValue (int index, float raw);

    juce::String getParameterName (int index) const;
    juce::String getParameterText (int index) const;

    void appendRawValues (juce::MemoryBlock& block) const;
    void loadRawValues (const void* data, int sizeInBytes);

    void clearParameterRecords (bool deleteRecords);

private:
    VesFilterBase& owner;
    juce::OwnedArray<ParameterRecord> records;

    JUCE_DECLARE_NON_COPYABLE (PluginParameterManager)
};
