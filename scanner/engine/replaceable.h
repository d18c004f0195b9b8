#pragma once
// Functions the engine calls in subsystems that are built separately (network server and duplex
// link, views and dialogs, shell windows). The engine carries a small default of each in its own
// library, vl_engine_defaults, which the link puts after every subsystem library: an archive
// member is only taken for a symbol still undefined, so the real implementation, wherever it is
// linked in, is found first. The defaults are also weak, so one that is pulled in beside a real
// definition (for another symbol of its file) gives way to it.
#define VL_REPLACEABLE __attribute__((weak))
