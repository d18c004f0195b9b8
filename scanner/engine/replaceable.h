#pragma once
// Functions the engine calls in subsystems that are built separately (device layer, scan cycle,
// network server, views, shell). The engine carries a small default of each so it links and runs on
// its own; the default is a weak symbol, so the real implementation, wherever it is linked in,
// takes its place without touching the engine.
#define VL_REPLACEABLE __attribute__((weak))
