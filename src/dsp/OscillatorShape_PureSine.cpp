#include "dsp/OscillatorShape_PureSine.h"

#include <cmath>

OscillatorShape_PureSine::OscillatorShape_PureSine()
{
    // Here, not in the base, so that the table is filled with this class's valueAt.
    setSampleRate (192000);
}

double OscillatorShape_PureSine::valueAt (float phase)
{
    // 2 pi to 15 significant digits, a little below the nearest double to 2 pi.
    return std::sin (static_cast<double> (phase) * 6.28318530717958);
}
