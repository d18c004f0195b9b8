#pragma once
// DC power supplies driven by SCPI-style text lines: every request is one command line ("VOLT?",
// "APPLy?"), every answer one line of comma-separated fields. A read sends its method's type text
// and stores the answer's fields from its buffer address, each as a number (WORD, DWORD, FLOAT)
// and as a text (STRING); a write sends its extra text, and a query ("...?") stores its answer
// at the cell its tag's digits name. Lines end with CR, CR LF or LF by the port's line-end mode;
// a device on a shared line may want every line prefixed with its address.
#include <cstdint>

#include "drivers/framework/abi/port_records.h"
#include "drivers/framework/support/collector.h"

namespace energy {

// 1: CR; 2: CR LF; any other value: LF.
struct TextLineSetup {
    int32_t lineEndMode = 0;
    bool waitAfterCommand = false;  // a command that is no query still waits for one line
};

// The bytes a line starts with (a station address on a shared line), at most 8.
struct LinePrefix {
    uint8_t bytes[8] = {};
    int count = 0;
};

drv::FrameRule TextLineRule(int32_t lineEndMode);

// Prefix, command (an empty one asks "VOLT?") and line end; the length, or -2003 when the line
// does not fit the room.
int32_t BuildCommandLine(uint8_t* frame, int32_t room, const LinePrefix& prefix, const char* command,
                         int32_t lineEndMode);

// 2007 with its text for an answer under 2 bytes or one that begins with NAK; else 1.
int32_t CheckTextReply(LOCAL_PORT_STRUCT* port, const uint8_t* answer, int32_t count);

// The answer's fields (its line end left off), up to 100, from cell on: the number of each (a
// keyword of the command, else the number in its text) and its text.
void StoreReplyFields(LOCAL_PORT_STRUCT* port, int32_t lineEndMode, const char* command, const uint8_t* answer,
                      int32_t count, int32_t cell);

// The number a keyword answer stands for ("CC" to "FLOW?" is 1), or -1 when the field is none.
int32_t ReplyKeywordValue(const char* command, const char* field);
// The decimal number that begins at the first digit, sign or point of the field; 0 without one.
double ParseNumberInText(const char* field);

// The read of a method: one step (2 while the answer is incomplete), the fields stored once it is
// in and checked.
int32_t ReadCommandLine(LOCAL_PORT_STRUCT* port, const TextLineSetup& setup, const SCAN_METHOD_STRUCT* method,
                        const LinePrefix& prefix);

// A write of its extra text as a command line, within the call. The address's hexadecimal
// digits name the cell of a query's answer in decimal.
int32_t WriteCommandLine(LOCAL_PORT_STRUCT* port, const TextLineSetup& setup, int32_t address, const char* command,
                         const LinePrefix& prefix);

}  // namespace energy
