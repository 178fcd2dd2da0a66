#include "delay/VesDelay.h"

namespace
{
struct FactoryProgram
{
    const char* name;
    float values[VesDelay::numParameters];
};

// Raw values in parameter index order: Delay 0-3 (ms), Tempo 0-3 (whole notes),
// Tone 0-3, Pan 0-3, Feedback 0-3, Wet Mix 0-3, DryMix, Sync.
const FactoryProgram factoryPrograms[] = {
    {"Long", {110.0f, 310.0f, 850.0f, 1100.0f, 0.125f, 0.15625f, 0.34375f, 0.0625f, 0.25f, 0.25f, 0.15f, 0.15f, -0.78f,
              0.75f,  -0.23f, 0.3f,   0.65f,   0.65f,  0.45f,    0.35f,    0.4f,    0.4f,  0.4f,  0.4f,  0.1f,  0.0f}},
    {"Medium (sync)",
     {70.0f, 120.0f, 362.0f, 800.0f, 0.125f, 0.15625f, 0.34375f, 0.0625f, 0.25f, 0.25f, 0.15f, 0.15f, -0.78f,
      0.75f, -0.23f, 0.3f,   0.65f,  0.65f,  0.52f,    0.52f,    0.4f,    0.4f,  0.4f,  0.4f,  0.3f,  1.0f}},
    {"Short", {40.0f, 74.0f,  102.0f, 130.0f, 0.0625f, 0.09375f, 0.0625f, 0.03125f, 0.25f, 0.25f, 0.15f, 0.15f, -0.78f,
               0.75f, -0.23f, 0.3f,   0.65f,  0.65f,   0.65f,    0.65f,   0.4f,     0.4f,  0.4f,  0.4f,  0.4f,  0.0f}},
};
} // namespace

void VesDelay::createFactoryPrograms()
{
    // Each program is captured the way a user's is: written through the manager,
    // so it holds the values' round trip through their normalised form.
    for (const auto& program : factoryPrograms)
    {
        for (int i = 0; i < numParameters; ++i)
            parameterManager->setRawValue (i, program.values[i]);

        programBank.addProgram (*parameterManager, program.name);
    }

    setCurrentProgram (0);
}
