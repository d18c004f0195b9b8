#pragma once
// The reply wait shared by gates and the COM setting: read a byte at a time until a line that
// begins with the expected text ends (CR or LF), for at most 3 seconds.
#include <cstdint>
#include <cstring>

#include "common/timers.h"
#include "platform/clock.h"

namespace gate_detail {

// readByte(uint8_t&) answers 1 when a byte came. A line keeps at most 99 bytes; a line that does
// not match is dropped. Between empty reads the thread sleeps a millisecond instead of spinning.
template <class ReadByte>
int WaitReply(const char* expected, ReadByte readByte) {
    if (!expected) return 0;
    const size_t want = std::strlen(expected);
    char line[100];
    size_t length = 0;
    SecondTimer timer;
    timer.Start(0);
    while (!timer.IsExpired(3)) {
        uint8_t b = 0;
        if (readByte(b) != 1) {
            plat::SleepMs(1);
            continue;
        }
        if (b == '\r' || b == '\n') {
            if (length >= want && std::memcmp(line, expected, want) == 0) return 1;
            length = 0;
        } else if (length < sizeof line - 1) {
            line[length++] = static_cast<char>(b);
        }
    }
    return 0;
}

}  // namespace gate_detail
