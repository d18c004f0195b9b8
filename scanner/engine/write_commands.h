#pragma once
// The pass over a port's write queue and the carrying out of one write entry from its scan step: to
// the device through the protocol dispatch, into scan memory for "#MEM#", or as a port control
// command for "#DO#".
#include "scanner/host/write_entry.h"

struct ScanPort;

// One pass over the port's queue from its scan step: one write, more only after results of -1;
// a time-out is tried again at later passes up to nRetryCountOnWriteTimeOut times.
void RunWriteQueue(ScanPort* port);

// By the entry's kind: bit, word or block write; any other kind gives 1 and does nothing.
int ExecuteWriteEntry(ScanPort* port, const WriteEntry& entry);
int ExecuteBitWrite(ScanPort* port, const WriteEntry& entry);
int ExecuteWordWrite(ScanPort* port, const WriteEntry& entry);
int ExecuteBlockWrite(ScanPort* port, const WriteEntry& entry);

// "#DO#" bit writes on the entry's port: modem connect/hang up (10h), automatic connection (11h),
// line switch (20h), pause (28h), station on/off (100100h). Always 1; counted as a bit-write try.
int ExecuteDoCommand(const WriteEntry& entry);
// "#MEM#" writes into the entry's port's scan memory. The cell is the address's hexadecimal digits
// read as a decimal number; an address with a digit A to F is refused with 2002 (reported), any
// other outcome is 1. Nothing is counted.
int WriteMemoryBit(const WriteEntry& entry);
int WriteMemoryWord(const WriteEntry& entry);
int WriteMemoryBlock(const WriteEntry& entry);
