#include "drivers/process/common/text_fields.h"

namespace proc {

size_t RemoveSpaces(char* text) {
    if (!text) return 0;
    size_t read = 0, write = 0;
    for (; text[read]; ++read) {
        if (text[read] != ' ') text[write++] = text[read];
    }
    text[write] = '\0';
    return read;
}

}  // namespace proc
