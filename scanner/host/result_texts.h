#pragma once
// Operator texts of protocol result codes.
#include <string>

// The code's text ("" for 2006..2008: the message is then the suffix and the driver's reason).
const char* ProtocolResultText(int code);
// Builds "<code text> Port=%d, station=%d, type=%s, address=%X", followed by " - " and the
// driver's reason when there is one (ScanPort.failureText), and hands it to MessageDisplay.
void ReportCommError(int port, int station, const char* typeText, int address, int code,
                     const char* reason = nullptr);
// The text ReportCommError shows (for callers and tests that need it without displaying).
std::string FormatCommError(int port, int station, const char* typeText, int address, int code,
                            const char* reason = nullptr);
// Appends " - " and the reason to an operator message; nothing for a null or empty reason. The
// reason is text from a driver: it is copied, never used as a format.
void AppendFailureReason(std::string& message, const char* reason);
