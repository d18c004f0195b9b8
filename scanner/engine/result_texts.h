#pragma once
// Operator texts of protocol result codes.
#include <string>

// The code's text ("" for 2006..2008, whose drivers' own text goes to the trace only).
const char* ProtocolResultText(int code);
// Builds "<code text> Port=%d, station=%d, type=%s, address=%X" and hands it to MessageDisplay.
void ReportCommError(int port, int station, const char* typeText, int address, int code);
// The text ReportCommError shows (for callers and tests that need it without displaying).
std::string FormatCommError(int port, int station, const char* typeText, int address, int code);
