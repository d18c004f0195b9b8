#pragma once
// The last message: one text that every part of the system (drivers included, through the
// MessageDisplay callback) overwrites with its latest report; the main window shows it with a time
// prefix when the counter changes.
#include <cstdint>
#include <string>

inline constexpr std::size_t kLastMessageBytes = 1024;  // 1023 characters and the zero byte

// Keeps text as the last message (cut to 1023 bytes) and raises the counter, unless the option
// bMessageBoxAllMessage is off. Any thread.
void MessageDisplay(const char* text);
// out = "hh:mm:ss - " (time of the call) + the last message; out is left alone while there is none.
void GetLastMessageText(std::string& out);
// Raised by 1 for every message kept.
int32_t LastMessageCounter();
// Empties the buffer (start-up state; tests).
void ClearLastMessage();
