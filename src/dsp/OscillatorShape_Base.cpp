#include "dsp/OscillatorShape_Base.h"

void OscillatorShape_Base::setSampleRate (int rate)
{
    if (rate == sampleRate && table != nullptr)
        return;

    // Release first, so that the old and the new table are never held at once.
    table.reset();

    // No rate gives no points to fill, and a negative one no length at all.
    if (rate <= 0)
    {
        sampleRate = 0;
        tableLength = 0;
        return;
    }

    sampleRate = rate;

    // 20 ms of points. The constant is a float just below 0.02, so a rate that is a multiple
    // of 50 gets one point fewer than rate / 50 (192000 gives 3839).
    tableLength = static_cast<int> (static_cast<double> (rate) * static_cast<double> (0.02f));

    table = std::make_unique_for_overwrite<float[]> (static_cast<size_t> (tableLength) + 1);
    fillTable();
}

double OscillatorShape_Base::valueAt (float)
{
    return 0.0;
}

void OscillatorShape_Base::fillTable()
{
    if (sampleRate == 0 || table == nullptr)
        return;

    // The phase is a running float sum, not i / tableLength: the last points lag slightly.
    float phase = 0.0f;
    const float step = tableLength > 0 ? static_cast<float> (1.0 / static_cast<double> (tableLength)) : 0.0f;

    for (int i = 0; i < tableLength; ++i)
    {
        table[i] = static_cast<float> (valueAt (phase));
        phase += step;
    }

    table[tableLength] = static_cast<float> (valueAt (0.0f));
}
