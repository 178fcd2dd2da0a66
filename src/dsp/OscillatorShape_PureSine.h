#pragma once

#include "dsp/OscillatorShape_Base.h"

/** The sine shape. A new one holds its table for 192000 samples per second (3839 points and
    the guard point), which costs one allocation and 3840 sines in the constructor.
*/
class OscillatorShape_PureSine final : public OscillatorShape_Base
{
public:
    OscillatorShape_PureSine();

    /** Returns sin (2 pi phase). */
    double valueAt (float phase) override;
};
