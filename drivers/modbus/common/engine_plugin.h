#pragma once
// A plug-in that is the master engine under a configuration of its own (MODBUS2, PVZ108, iEOCR,
// GR100) defines only this: its title and its EngineConfig. engine_plugin.cpp, which such a
// plug-in lists among its SOURCES (${VL_MODBUS_ENGINE_HOOKS}), gives every hook: the engine's read
// and writes, the one-line caption "station,  type,  address,  buf address,  read size (<title>)"
// and its row. It is not part of the family library: the hooks are a plug-in's own, and the
// plug-ins that link the library for its pieces define theirs.
#include "drivers/modbus/common/master_engine.h"

namespace mb {

struct EnginePlugin {
    const char* title;
    const EngineConfig& config;
};

// Defined by the plug-in.
extern const EnginePlugin kEnginePlugin;

}  // namespace mb
