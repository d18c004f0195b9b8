#pragma once
// What the BAMS DC system may change on the panel itself when it sends new settings: the panel's
// clock, the port's scan file and a restart of the port.
#include <cstdint>
#include <string>

#include "platform/clock.h"

// A host program that keeps the panel's clock itself exports this from its executable: the driver
// test kit's tests do, so a test never sets the machine's clock. Without it the system clock is
// set (which needs the right to set it; without the right nothing changes).
extern "C" {
typedef void (*PFN_VlHostClockSetLocal)(const plat::LocalTime* time);
}
#define VL_HOST_CLOCK_SET_LOCAL_SYMBOL "VlHostClockSetLocal"

namespace bams {

// Sets the panel's local clock.
void SetPanelClock(const plat::LocalTime& time);

// The lines of the new scan file in place of the PROTOCOL line and of a TCP/IP or UDP/IP DEVICE
// line (each without its line end).
struct ScanFileLines {
    std::string protocol;
    std::string tcpDevice;
    std::string udpDevice;
};

// Rewrites the scan file at hostPath: every line is kept (CR LF after each), the PROTOCOL line
// (letter case ignored) and a DEVICE line of the TCP/IP or UDP/IP kind replaced. The file before
// is kept at oldCopyPath, and the new one is written beside it and then put in its place. False
// (nothing changed) when the scan file is missing or a file cannot be written.
bool RewriteScanFile(const std::string& hostPath, const std::string& oldCopyPath, const ScanFileLines& lines);


}  // namespace bams
