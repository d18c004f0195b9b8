#include "drivers/process/common/answer_characters.h"

namespace proc {

bool CheckAnswerCharacters(const uint8_t* bytes, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t c = bytes[i];
        const bool letterOrDigit = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (letterOrDigit) continue;
        switch (c) {
            case '+': case '-': case ' ': case '.': case '/': case ':': case '\r': case '\n': continue;
            default: return false;
        }
    }
    return true;
}

}  // namespace proc
