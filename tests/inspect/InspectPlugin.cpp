// Loads a VST 2 plug-in as a host does and prints what a host sees of it.
//   orvanel_inspect PATH

#include "HostedEffect.h"
#include "PluginLibrary.h"

#include <cstdio>
#include <string>

using namespace testhost;

namespace
{
// Takes the id's bytes from the highest down, so 0x41420043 becomes "AB?C". Bytes outside
// printable ASCII turn into question marks, which keeps control characters out of the terminal.
std::string fourCharacters (int32_t id)
{
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        const char c = (char) ((id >> shift) & 0xff);
        text += (c >= 32 && c < 127) ? c : '?';
    }
    return text;
}

// Joins the names of the set bits with commas. Bits not in the table are dropped without a trace,
// which is why main prints the whole value in hex beside the names.
std::string flagNames (int32_t flags)
{
    struct Flag
    {
        int32_t bit;
        const char* name;
    };

    const Flag known[] = {
        {vst2::effFlagsHasEditor, "has editor"},           {vst2::effFlagsCanReplacing, "can replace"},
        {vst2::effFlagsProgramChunks, "program chunks"},   {vst2::effFlagsIsSynth, "synth"},
        {vst2::effFlagsNoSoundInStop, "no sound in stop"}, {vst2::effFlagsCanDoubleReplacing, "can double replace"}};
    std::string text;
    for (const auto& flag : known)
        if ((flags & flag.bit) != 0)
            text += (text.empty() ? "" : ", ") + std::string (flag.name);
    return text;
}
} // namespace

// Exits with 2 for wrong usage, 1 when the library or its effect cannot be had, and 0 after a full
// report. Errors go to standard error, so standard output holds the report alone.
int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s PLUGIN.so\n", argv[0]);
        return 2;
    }

    PluginLibrary library (argv[1]);
    if (! library.isLoaded())
    {
        std::fprintf (stderr, "cannot load %s: %s\n", argv[1], library.getError().c_str());
        return 1;
    }

    // Declared after the library so that it is destroyed first: the effect's code lives in the
    // library, which is unloaded when its own object goes.
    HostedEffect effect (library);
    if (! effect.isValid())
    {
        std::fprintf (stderr, "%s gave no effect\n", argv[1]);
        return 1;
    }

    effect.open();
    std::printf ("Loaded %s through %s\n", argv[1], library.getEntryName().c_str());
    std::printf ("Name:        %s\n", effect.getEffectName().text.c_str());
    std::printf ("Product:     %s\n", effect.getProductString().text.c_str());
    std::printf ("Vendor:      %s\n", effect.getVendorString().text.c_str());
    // Prints the version the plug-in reports when asked next to the one in its effect record, so a
    // mismatch is easy to see.
    std::printf ("Version:     %ld (effect record: %d)\n", (long) effect.dispatch (vst2::effGetVendorVersion),
                 effect->version);
    std::printf ("Unique ID:   0x%08X \"%s\"\n", (unsigned) effect->uniqueID,
                 fourCharacters (effect->uniqueID).c_str());
    std::printf ("Inputs:      %d\n", effect->numInputs);
    std::printf ("Outputs:     %d\n", effect->numOutputs);
    std::printf ("Flags:       0x%X (%s)\n", (unsigned) effect->flags, flagNames (effect->flags).c_str());
    std::printf ("Parameters:  %d\n", effect->numParams);
    // No parameter or program is set before this point, so the values shown are those the effect
    // starts with.
    for (int i = 0; i < effect->numParams; ++i)
        std::printf ("  %2d  %-8s  %s\n", i, effect.getParamName (i).text.c_str(),
                     effect.getParamDisplay (i).text.c_str());
    std::printf ("Programs:    %d (current %ld)\n", effect->numPrograms, (long) effect.dispatch (vst2::effGetProgram));
    for (int i = 0; i < effect->numPrograms; ++i)
        std::printf ("  %2d  %s\n", i, effect.getProgramNameIndexed (i).text.c_str());
    return 0;
}
