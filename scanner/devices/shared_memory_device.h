#pragma once
// The SharedMemory kind: a placeholder port that accepts every write and never delivers a byte.
#include <cstdint>

struct SharedMemoryDevice {
    int32_t portNumber = 0;
};

inline int SharedMemoryDeviceOpen(SharedMemoryDevice&) { return 1; }
inline int SharedMemoryDeviceRead(SharedMemoryDevice&) { return 0; }
inline int SharedMemoryDeviceWrite(SharedMemoryDevice&) { return 1; }  // nothing sent, nothing shown
inline int SharedMemoryDeviceClear(SharedMemoryDevice&) { return 1; }
inline int SharedMemoryDeviceClose(SharedMemoryDevice&) { return 1; }
