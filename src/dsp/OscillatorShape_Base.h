#pragma once

#include <memory>

/** A one-cycle wavetable: samples a periodic shape, given by valueAt as a function of the phase
    within one cycle, into a table of float points, one point per sample over 20 ms at the
    table's sample rate, plus a guard point that repeats the start of the cycle.

    Building a table costs one allocation and one valueAt call per point; asking again for the
    rate the table was built for costs nothing. The base shape is silent (0 everywhere).

    Shapes are never deleted through a base pointer, so the destructor is not virtual.
*/
class OscillatorShape_Base
{
public:
    OscillatorShape_Base() = default;
    ~OscillatorShape_Base() = default;

    OscillatorShape_Base (const OscillatorShape_Base&) = delete;
    OscillatorShape_Base& operator= (const OscillatorShape_Base&) = delete;

    /** Builds the table for a rate in samples per second, unless it already holds that rate's.

        A rate of 0 or below leaves the shape without a table and without a rate.
    */
    virtual void setSampleRate (int rate);

    /** Returns the shape's value at a phase in cycles: 0 at the start of the cycle, 1 at its end. */
    virtual double valueAt (float phase);

    /** Fills the existing table from valueAt; does nothing without a table or a rate. */
    void fillTable();

    //==============================================================================
    int getSampleRate() const noexcept { return sampleRate; }
    int getTableLength() const noexcept { return tableLength; }

    /** The tableLength + 1 points (the last one the guard point), or nullptr without a table. */
    const float* getTable() const noexcept { return table.get(); }

private:
    int sampleRate = 0;
    std::unique_ptr<float[]> table;
    int tableLength = 0;
};
