#pragma once

/** The test host: load a VST 2 library (PluginLibrary) and drive one of its effects
    through the binary interface only (HostedEffect), as a real host does. */

#include "HostedEffect.h"
#include "PluginLibrary.h"
