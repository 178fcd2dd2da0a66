#pragma once

#include "vst2/Vst2Abi.h"

#include <string>

namespace testhost
{
/** A VST 2 shared library, loaded as a host loads it.

    dlopen with RTLD_NOW | RTLD_LOCAL, so a missing symbol fails here and not in the
    middle of a test, and the plug-in's symbols cannot clash with ours. The entry point
    is VSTPluginMain, or the old name main when that is all the library exports.
    Unloads on destruction: every effect made from the library must be gone by then.
*/
class PluginLibrary
{
public:
    explicit PluginLibrary (const std::string& path);
    ~PluginLibrary();

    PluginLibrary (const PluginLibrary&) = delete;
    PluginLibrary& operator= (const PluginLibrary&) = delete;

    /** True when the library loaded and exports an entry point. */
    bool isLoaded() const { return entryPoint != nullptr; }

    /** Why loading failed; empty when it did not. */
    const std::string& getError() const { return error; }

    const std::string& getPath() const { return path; }

    /** "VSTPluginMain" or "main": the symbol the entry point was found under. */
    const std::string& getEntryName() const { return entryName; }

    vst2::EntryPoint getEntryPoint() const { return entryPoint; }

    /** Under AddressSanitizer, keeps every library now in the process mapped until exit;
        elsewhere does nothing. Plug-ins load helper libraries of their own and unload them
        at exit, before the leak check: their blocks would then show as lost from an unknown
        module. Mapped, a block a library still holds is not lost, and a real leak is
        reported with the library's name, where a suppression can match it. */
    static void keepLoadedLibrariesMapped();

private:
    std::string path;
    std::string error;
    std::string entryName;
    void* handle = nullptr;
    vst2::EntryPoint entryPoint = nullptr;
};

} // namespace testhost
