#pragma once
// The line tokenizer of the drivers that sound an alarm when a line cannot be copied:
//
//   AlarmingCommaBlockString line(text);   // 50 beeps when the copy cannot be had
//   line.GetShort(network);
//
// It is CommaBlockString in every other respect: without a copy it stays empty, every getter
// yields an empty field and IsEnd() is true. Constructed without a text it holds nothing and
// allocates nothing.
#include "common/comma_block_string.h"

class AlarmingCommaBlockString : public CommaBlockString {
public:
    AlarmingCommaBlockString() = default;
    explicit AlarmingCommaBlockString(const char* text) { SetWithAlarm(text); }
    // Set, then 50 beeps when a text was given and its copy could not be had. Answers Set's result.
    int SetWithAlarm(const char* text);
};
