#include "drivers/framework/support/alarming_tokenizer.h"

#include "common/system/system_helpers.h"

int AlarmingCommaBlockString::SetWithAlarm(const char* text) {
    const int copied = Set(text);
    // Set answers 0 for an empty text too; that one needs no copy to be read, so only a text
    // with characters that came out empty means the copy failed.
    if (text && *text && copied == 0) BeepTimes(50);
    return copied;
}
