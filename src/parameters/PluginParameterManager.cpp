#include "parameters/PluginParameterManager.h"

#include "parameters/ParameterValue.h"
#include "parameters/VesFilterBase.h"

#include <cstdio>
#include <cstring>

namespace
{
const char* const unknownParameter = "Unknown Parameter";

// Both conversions run in double precision from the float operands and round once.
float toNormalised (const ParameterRecord& record, float raw) noexcept
{
    // With a range of -1 to 1, raw 0.5 gives 1.5 / 2 = 0.75, and raw 3 gives 2, outside 0 to 1.
    const double range = (double) record.maximum - (double) record.minimum;

    // A record whose ends are equal would divide by zero; it answers 0, which fromNormalised turns
    // back into the minimum.
    if (range == 0.0)
        return 0.0f;

    return (float) (((double) raw - (double) record.minimum) / range);
}

float fromNormalised (const ParameterRecord& record, float normalised) noexcept
{
    return (float) ((double) record.minimum
                    + ((double) record.maximum - (double) record.minimum) * (double) normalised);
}
} // namespace

PluginParameterManager::PluginParameterManager (VesFilterBase& ownerToUse) : owner (ownerToUse) {}

PluginParameterManager::~PluginParameterManager()
{
    clearParameterRecords (true);
}

void PluginParameterManager::createParameters (int count)
{
    // Deletes the old records, so pointers handed out by getParameterRecord end here, also when
    // count is zero or negative and the list stays empty.
    clearParameterRecords (true);

    if (count <= 0)
        return;

    records.ensureStorageAllocated (count);

    for (int i = 0; i < count; ++i)
        records.add (new ParameterRecord());
}

void PluginParameterManager::defineParameter (int index, float* value, const juce::String& name, float minimum,
                                              float maximum)
{
    // A bad index is dropped without a sign. Only the address of the value is kept, so the float
    // must outlive its use through this manager.
    if (auto* record = getParameterRecord (index))
    {
        record->value = value;
        record->name = name;
        record->minimum = minimum;
        record->maximum = maximum;
    }
}

void PluginParameterManager::defineUnitParameter (int index, float* value, const juce::String& name)
{
    defineParameter (index, value, name, 0.0f, 1.0f);
}

void PluginParameterManager::defineRangedParameter (int index, float* value, const juce::String& name, float minimum,
                                                    float maximum)
{
    defineParameter (index, value, name, minimum, maximum);
}

ParameterRecord* PluginParameterManager::getParameterRecord (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, records.size()) ? records.getUnchecked (index) : nullptr;
}

float PluginParameterManager::getRawValue (int index) const noexcept
{
    if (auto* record = getParameterRecord (index); record != nullptr && record->value != nullptr)
        return ParameterValue::load (*record->value);

    return 0.0f;
}

float PluginParameterManager::getNormalisedValue (int index) const noexcept
{
    if (auto* record = getParameterRecord (index); record != nullptr && record->value != nullptr)
        return toNormalised (*record, ParameterValue::load (*record->value));

    return 0.0f;
}

void PluginParameterManager::setNormalisedValue (int index, float normalised)
{
    auto* record = getParameterRecord (index);

    if (record == nullptr || record->value == nullptr)
        return;

    ParameterValue::store (*record->value, fromNormalised (*record, normalised));
    sendChangeMessage();
}

void PluginParameterManager::setRawValue (int index, float raw)
{
    if (const auto reported = storeRawValue (index, raw))
        owner.reportParamChangeToHost (index, *reported);
}

std::optional<float> PluginParameterManager::storeRawValue (int index, float raw)
{
    auto* record = getParameterRecord (index);

    if (record == nullptr || record->value == nullptr)
        return std::nullopt;

    ParameterValue::store (*record->value, raw);
    sendChangeMessage();

    // The normalised value is applied once more, as the host would apply it, so what stays
    // behind is the raw value's round trip through the host's normalised form.
    const float normalised = toNormalised (*record, raw);
    owner.setParameter (index, normalised);
    return normalised;
}

juce::String PluginParameterManager::getParameterName (int index) const
{
    if (auto* record = getParameterRecord (index))
        return record->name;

    return unknownParameter;
}

juce::String PluginParameterManager::getParameterText (int index) const
{
    if (getParameterRecord (index) == nullptr)
        return unknownParameter;

    char text[64];
    // Nine significant digits tell any two floats apart, so 0.1f reads 0.100000001.
    std::snprintf (text, sizeof (text), "%.9g", (double) getRawValue (index));
    return juce::String (text);
}

void PluginParameterManager::appendRawValues (juce::MemoryBlock& block) const
{
    // A record without a value still adds its 0, which keeps parameter i at byte 4 * i of what is
    // appended.
    for (int i = 0; i < records.size(); ++i)
    {
        const float raw = getRawValue (i);
        block.append (&raw, sizeof (raw));
    }
}

void PluginParameterManager::loadRawValues (const void* data, int sizeInBytes)
{
    // Short data leaves the later parameters as they are: 10 bytes hold values 0 and 1, and index
    // 2 would need 12.
    const auto* bytes = static_cast<const char*> (data);

    // Only whole values inside the data are read; chunk data need not be aligned.
    for (int i = 0; i < records.size() && bytes != nullptr && (int64_t) i * 4 + 4 <= (int64_t) sizeInBytes; ++i)
    {
        float raw;
        std::memcpy (&raw, bytes + (size_t) i * 4, sizeof (raw));
        setRawValue (i, raw);
    }

    // Also sent when no value was read; otherwise it merges with a message still pending from the
    // loop.
    sendChangeMessage();
}

void PluginParameterManager::clearParameterRecords (bool deleteRecords)
{
    // With deleteRecords false the objects are let go undeleted, and the caller must hold them by
    // other means.
    while (! records.isEmpty())
        records.removeLast (1, deleteRecords);

    records.clear (deleteRecords);
}
