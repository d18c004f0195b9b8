#include "scanner/app/command_line.h"

#include <cctype>
#include <cstring>
#include <strings.h>

#include "scanner/app/command_ids.h"

namespace app {

std::string JoinCommandLine(int argc, char** argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += ' ';
        line += argv[i];
    }
    return line;
}

StartFlags ParseStartFlags(const std::string& commandLine) {
    StartFlags flags;
    if (strcasecmp(commandLine.c_str(), "Minimized=true") == 0) {
        flags.minimizedToTray = true;
    } else if (strcasecmp(commandLine.c_str(), "Hide=true") == 0) {
        flags.hidden = true;
    }
    return flags;
}

int32_t LeadingDecimal(const char* text) {
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    int64_t value = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        value = value * 10 + (*p++ - '0');
        if (value > 0x80000000LL) value = 0x80000000LL;  // saturate, never overflow
    }
    if (negative) value = -value;
    if (value > INT32_MAX) value = INT32_MAX;
    return static_cast<int32_t>(value);
}

SecondStartRequest ParseSecondStart(const std::string& commandLine, const StartFlags& flags,
                                    uint32_t guardValue) {
    static constexpr char kPortReset[] = "PortReset=";
    static constexpr char kServerReset[] = "ScanServerReset=";
    SecondStartRequest request;
    if (commandLine.compare(0, sizeof kPortReset - 1, kPortReset) == 0) {
        request.command = kCmdPortReset;
        request.value = LeadingDecimal(commandLine.c_str() + sizeof kPortReset - 1);
    } else if (commandLine.compare(0, sizeof kServerReset - 1, kServerReset) == 0) {
        request.command = kCmdScanServerReset;
        request.value = LeadingDecimal(commandLine.c_str() + sizeof kServerReset - 1);
    } else if (commandLine == "ProtocolListReLoad") {
        request.command = kCmdProtocolListReload;
        request.value = static_cast<int32_t>(guardValue);
    } else if (flags.hidden) {
        request.action = SecondStartRequest::Action::kQuiet;
    }
    return request;
}

}  // namespace app
