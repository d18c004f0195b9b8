#include "drivers/process/common/text_fields.h"

#include <cctype>
#include <cstring>

#include "drivers/framework/support/port_texts.h"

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

std::string CapitaliseTypeText(SCAN_METHOD_STRUCT* method) {
    std::string text = drv::TypeText(method).c_str();
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::memcpy(method->typeText, text.data(), text.size());
    return text;
}

}  // namespace proc
