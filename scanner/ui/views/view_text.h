#pragma once
// Texts of the views: captions in both languages, fixed port-record fields shown bounded, and printf
// formatting into a string.
#include <cstddef>
#include <cstdio>
#include <string>

namespace ui {

// A caption in the two languages of the interface.
struct Caption {
    const char* english;
    const char* korean;
};
// The caption in the language the interface runs in.
const char* Pick(const Caption& c);

// A narrow field of a record (at most max bytes, zero-terminated or not) as displayable UTF-8:
// a byte sequence that is not UTF-8 (a project file in the panel's code page) shows as U+FFFD
// instead of upsetting the text layout.
std::string ShownText(const char* field, std::size_t max);
// Any text made displayable the same way.
std::string ShownText(const std::string& text);

template <typename... Args>
std::string Formatted(const char* format, Args... args) {
    char text[512];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

}  // namespace ui
