#pragma once

#include "HostedEffect.h"
#include "PluginLibrary.h"

namespace testhost
{
/** The built OrvanelDelay.so, loaded once for the whole test run. */
inline const PluginLibrary& orvanelLibrary()
{
    static PluginLibrary library (ORVANEL_PLUGIN_PATH);
    return library;
}
} // namespace testhost
