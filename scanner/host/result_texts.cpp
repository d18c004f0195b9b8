#include "scanner/host/result_texts.h"

#include <cstdio>

#include "scanner/host/last_message.h"

const char* ProtocolResultText(int code) {
    switch (code) {
        case 2000: return "Communication Send Error- Bad command";
        case 2001: return "Communication Send Error- Bad station";
        case 2002: return "Communication Send Error- Bad address";
        case 2003: return "Communication Send Error- Size Too Big";
        case 2004: return "Communication Send Error- Bad CRC";
        case 2005: return "Communication Error- Controller RESET failed";
        case 2006:
        case 2007:
        case 2008: return "";
        case 2100: return "Communication Send Error- Bad Controller";
        case 10000: return "Communication Error- Undefined Device (Programm Error)";
        case 10001: return "Communication Error- Undefined Protocol (Programm Error)";
        case 10002: return "Communication Error- Programm Not maked (Programm Error)";
        case 10003: return "Local Protocol Memory Not Allocated";
        default: return "Communication Error- Undefined Error...";
    }
}

void AppendFailureReason(std::string& message, const char* reason) {
    if (reason == nullptr || reason[0] == '\0') return;
    message += " - ";
    message += reason;
}

std::string FormatCommError(int port, int station, const char* typeText, int address, int code,
                            const char* reason) {
    // The type text comes from a scan file or a driver: it is an argument, never the format.
    char buffer[1000];
    std::snprintf(buffer, sizeof buffer, "%s Port=%d, station=%d, type=%s, address=%X",
                  ProtocolResultText(code), port, station, typeText ? typeText : "",
                  static_cast<unsigned>(address));
    std::string message = buffer;
    AppendFailureReason(message, reason);
    return message;
}

void ReportCommError(int port, int station, const char* typeText, int address, int code, const char* reason) {
    MessageDisplay(FormatCommError(port, station, typeText, address, code, reason).c_str());
}
