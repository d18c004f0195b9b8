/*
 * Sets the panel's clock and swaps the protocol and device lines of a scan file, for times and
 * settings the device sends. Neither function keeps state between calls.
 */
#include "drivers/energy/pdrv010_bams_dc/panel_services.h"

#include <dlfcn.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "drivers/energy/pdrv010_bams_dc/report_archives.h"

namespace bams {

void SetPanelClock(const plat::LocalTime& t) {
    // The host's hook is looked up by name at run time; when present it does the whole job and the
    // system clock stays untouched.
    if (auto hook = reinterpret_cast<PFN_VlHostClockSetLocal>(dlsym(RTLD_DEFAULT, VL_HOST_CLOCK_SET_LOCAL_SYMBOL))) {
        hook(&t);
        return;
    }
    std::tm local{};
    local.tm_year = t.year - 1900;
    local.tm_mon = t.month - 1;
    local.tm_mday = t.day;
    local.tm_hour = t.hour;
    local.tm_min = t.minute;
    local.tm_sec = t.second;
    // Lets mktime work out daylight saving for that date; 0 would read a summer time as standard
    // time.
    local.tm_isdst = -1;
    const std::time_t seconds = std::mktime(&local);
    if (seconds == static_cast<std::time_t>(-1)) return;
    const timespec now{seconds, static_cast<long>(t.millisecond) * 1000000L};
    clock_settime(CLOCK_REALTIME, &now);
}

bool RewriteScanFile(const std::string& hostPath, const std::string& oldCopyPath, const ScanFileLines& lines) {
    std::ifstream in(hostPath, std::ios::binary);
    if (!in) return false;
    std::stringstream whole;
    whole << in.rdbuf();
    in.close();
    const std::string text = whole.str();
    std::string out;
    out.reserve(text.size() + 256);
    // Lines end at LF, CR LF or a lone CR; a last line without an end is a line too.
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        if (line.size() >= 8 && strncasecmp(line.c_str(), "PROTOCOL", 8) == 0) {
            out += lines.protocol;
        } else if (line.rfind("DEVICE, TCP/IP", 0) == 0) {
            // Device lines must match exactly from the first column, while PROTOCOL matches in
            // either case.
            out += lines.tcpDevice;
        } else if (line.rfind("DEVICE, UDP/IP", 0) == 0) {
            out += lines.udpDevice;
        } else {
            out += line;
        }
        out += "\r\n";
        at = end;
        // With "A\r\nB", end is 1 and the next line starts at 3.
        if (at < text.size()) at += text.compare(at, 2, "\r\n") == 0 ? 2 : 1;
    }
    // The old text is saved first; if that fails, the scan file is not replaced.
    return bams::ReplaceFile(oldCopyPath, text.data(), text.size()) &&
           bams::ReplaceFile(hostPath, out.data(), out.size());
}

}  // namespace bams
