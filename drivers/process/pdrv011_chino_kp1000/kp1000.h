#pragma once
// CHINO KP1000 program controller: the per-port state the reads and the setting writes share.
//
// The reads (kp1000.cpp) select the controller, request a data block and store its fields. The
// setting and command writes (kp1000_writes.cpp) build their command frames from the numbers of
// the write's command text, read settings back where a command sends a whole group, and keep
// some values per port, which the side file "SCAN\KP1000nnn.old" carries across restarts.
#include <cstddef>
#include <cstdint>

#include "drivers/process/common/chino_exchange.h"
#include "drivers/process/common/driver_pattern.h"

namespace kp1000 {

constexpr int kPatterns = 18;
constexpr int kSteps = 10;
constexpr int kStepParameters = 12;

// The values the side file keeps, in its order.
struct KeptValues {
    float autoManValues[4] = {};  // MV1 auto/manual, MV1 setting, MV2 auto/manual, MV2 setting
    // Parameter numbers (0-99) of pattern p (1-18), step n (0-9), parameter a (0-11) at
    // ((p - 1) * 10 + n) * 12 + a.
    uint8_t patternParameters[kPatterns * kSteps * kStepParameters] = {};
    float alarmCopyValues[4] = {};  // AL1-AL4 copied to alarms 1 to 8
};
constexpr size_t kKeptBytes = sizeof(KeptValues::autoManValues) + sizeof(KeptValues::patternParameters) +
                              sizeof(KeptValues::alarmCopyValues);
static_assert(kKeptBytes == 2192, "the side file keeps 2192 bytes of values");

// Stray bytes before a reply are kept in reads (the reply then fails its checks) and dropped in
// writes.
inline constexpr chino::Link kLink{.readRule = chino::kReplyRule,
                                   .writeRule = chino::kWriteReplyRule,
                                   .checkSelect = chino::CheckSelectReply,
                                   .checkReply = chino::CheckDataReply,
                                   .clearBeforeSelect = false,
                                   .requestReplyLength = chino::kDataReplyLength};

struct PortState {
    chino::CommandNumbers numbers;     // of the last type text or command text parsed
    float executionParameters[11] = {};  // P, I, D, AL1-AL4, OL, OH, OSL, sensor compensation, as read back
    uint8_t keyLockFlags[10] = {};       // FNC key, mode 0-8 keys (1 locked), as read back
    float alarmValues[4] = {};           // AL1-AL4 of the alarm number being written, as read back
    KeptValues kept;
    // Pattern 19 passes the pattern checks but has no row in the side file's table: its
    // parameter numbers are kept for the session only.
    uint8_t pattern19Parameters[kSteps * kStepParameters] = {};
    bool dataRequestSent = false;  // false after a selection, true after the request or command
};

// One setting or command write (DriverWriteBit and DriverWriteWord): the station, the write
// address as the host hands it (its digits read as decimal), the value, the command text ("13-2", "3-2-5-10") and the Extra2 number.
int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, uint32_t address, double value,
                         const char* command, uint16_t extra2);

}  // namespace kp1000
