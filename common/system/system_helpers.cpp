/*
 * Turns the current errno into text held by a SystemErrorText, and wraps the platform's message
 * box and beep. GetLastErrorText and CopyLastError go through Format, which replaces the held
 * text, so a pointer from an earlier call on the same object must not be kept.
 */
#include "common/system/system_helpers.h"

#include "platform/diagnostics.h"
#include "platform/message_box.h"
#include "platform/utf.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

const char* SystemErrorText::GetLastErrorText() {
    const int code = errno;  // before anything below can change it
    const char* text = Format(code);
    return text ? text : "NULL";
}

const char* SystemErrorText::Format(int errorCode) {
    text_ = plat::ErrorText(errorCode);
    // An empty text counts as no text: Format then gives null, which GetLastErrorText turns into
    // "NULL".
    held_ = !text_.empty();
    return held_ ? text_.c_str() : nullptr;
}

void SystemErrorText::CopyLastError(char* buf, int size) {
    if (!buf || size <= 0) return;
    const char* text = GetLastErrorText();
    // One byte is kept for the terminator, so a size of 8 takes at most 7 bytes.
    const size_t n = std::min(std::strlen(text), static_cast<size_t>(size) - 1);
    std::memcpy(buf, text, n);
    buf[n] = 0;
}

namespace {

void ShowMemoryError(void* owner, const char* text, const char16_t* caption) {
    const std::string cap =
        caption ? plat::Utf16ToUtf8(std::u16string_view(caption, plat::U16Length(caption))) : std::string();
    plat::ShowMessageBox(owner, text, cap, plat::kMbOk);
}

}  // namespace

void ShowLocalMemoryError(void* ownerWindow, const char16_t* caption) {
    ShowMemoryError(ownerWindow, "Local memory Insufficient.", caption);
}

void ShowGlobalMemoryError(void* ownerWindow, const char16_t* caption) {
    ShowMemoryError(ownerWindow, "Global memory Insufficient.", caption);
}

void BeepTimes(int n) {
    for (int i = 0; i < n; ++i) plat::Beep();
}
