#pragma once
// The data areas of the SATEC PM296 register map: read methods and writes name an area by a
// keyword, and the start address is the register offset inside it. Each area has its first
// register and, for reads, its size in registers; the EXTEND area is one of 61 extended data
// areas chosen by a number.
#include <cstdint>

namespace satec {

// Area codes of the read and write keywords.
enum Area : int32_t {
    kData = 0, kSetup = 1, kSetupWrite = 2, kStatus = 3, kClear = 4, kReset = 5, kDirect = 6, kDirectWrite = 7,
    kDefine = 8, kDefineWrite = 9, kAlarm = 10, kAlarmWrite = 11, kAoSet = 12, kAoSetWrite = 13, kAoExp = 14,
    kAoExpWrite = 15, kDi = 16, kDiWrite = 17, kPulse = 18, kPulseWrite = 19, kRtc = 20, kRtcWrite = 21,
    kRelay = 22, kRelayWrite = 23, kMap = 24, kMapWrite = 25, kComm1 = 26, kComm1Write = 27, kComm2 = 28,
    kComm2Write = 29, kExtendWrite = 30, kEsr = 31, kAsr = 32, kAsrWrite = 33, kExtend = 34, kUserOp = 35,
    kMemSts = 36, kMemPat = 37, kTimer = 38, kTimerWrite = 39, kPCount = 40, kPCountWrite = 41,
    kEventFlgWrite = 42, kLogSet = 43, kLogSetWrite = 44, kLogMem = 45, kLogMemWrite = 46, kDataSet = 47,
    kDataSetWrite = 48, kEventLs = 49, kEventLc = 50, kDataLs = 51, kDataLc = 52, kUserOpWrite = 53,
    kUnknownWrite = 255,
};

// The area of a read method's type text: any text no keyword matches reads the DATA area.
Area LookupReadArea(const char* typeText);
// The area of a write's extra1 text, kUnknownWrite when no keyword matches.
Area LookupWriteArea(const char* extra1);
// The keyword list of the write refusal.
extern const char* const kWriteCommandError;

// The first register of an area (of the extended area for EXTEND).
uint16_t AreaBaseRegister(Area area, uint32_t extended);
// The read size of an area in registers, or -1 for an area without one (DIRECT, the writes).
int32_t AreaRegisterCount(Area area, uint32_t extended);

}  // namespace satec
