/*
 * Opens a plug-in library, finds its entry point and closes the library again on destruction.
 * Loading ends in one of two states: the entry point is set and the error is empty, or the entry
 * point is null and the error holds the reason. A separate static helper pins libraries already in
 * the process for the leak check.
 */
#include "PluginLibrary.h"

#include <dlfcn.h>
#include <link.h>

#include <vector>

namespace testhost
{
namespace
{
#if defined(__SANITIZE_ADDRESS__) // gcc
constexpr bool underAddressSanitizer = true;
#elif defined(__has_feature) // clang
#if __has_feature(address_sanitizer)
constexpr bool underAddressSanitizer = true;
#else
constexpr bool underAddressSanitizer = false;
#endif
#else
constexpr bool underAddressSanitizer = false;
#endif

// dlerror returns null when no error is pending, and a std::string must not be built from null.
// Reading the error also clears it.
std::string lastDlError()
{
    const char* text = dlerror();
    return text != nullptr ? text : "unknown dl error";
}
} // namespace

PluginLibrary::PluginLibrary (const std::string& libraryPath) : path (libraryPath)
{
    handle = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        error = lastDlError();
        return;
    }

    for (const char* name : {"VSTPluginMain", "main"})
    {
        dlerror();
        if (void* symbol = dlsym (handle, name); symbol != nullptr)
        {
            entryPoint = reinterpret_cast<vst2::EntryPoint> (symbol);
            entryName = name;
            return;
        }
    }
    error = path + ": exports neither VSTPluginMain nor main";
}

void PluginLibrary::keepLoadedLibrariesMapped()
{
    if constexpr (! underAddressSanitizer)
        return;

    std::vector<std::string> names;
    dl_iterate_phdr (
        [] (dl_phdr_info* info, std::size_t, void* list)
        {
            // The main program is listed with an empty name, so only entries with an absolute path
            // are kept.
            if (info->dlpi_name != nullptr && info->dlpi_name[0] == '/')
                static_cast<std::vector<std::string>*> (list)->push_back (info->dlpi_name);
            return 0;
        },
        &names);

    // After the walk, not inside it: the walk holds the loader's lock.
    for (const std::string& name : names)
        dlopen (name.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}

PluginLibrary::~PluginLibrary()
{
    if (handle != nullptr)
        dlclose (handle);
}

} // namespace testhost
