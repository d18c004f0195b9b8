#pragma once
// Small system helpers: the text of a system error, the two memory-shortage message boxes, the
// audible alarm and a critical section.
#include <mutex>
#include <string>

// Keeps the text of one system error so callers can append it to their messages.
class SystemErrorText {
public:
    SystemErrorText() = default;
    SystemErrorText(const SystemErrorText&) = delete;
    SystemErrorText& operator=(const SystemErrorText&) = delete;

    // Text of the calling thread's last system error (errno), or "NULL" when there is none.
    // The text stays valid until the next call on this object.
    const char* GetLastErrorText();
    // Text of the given error code, or null when the system has none.
    const char* Format(int errorCode);
    // GetLastErrorText, copied into buf and cut to size - 1 characters.
    void CopyLastError(char* buf, int size);

private:
    std::string text_;
    bool held_ = false;
};

// Message boxes with the fixed texts "Local memory Insufficient." and "Global memory
// Insufficient.", the given caption and an OK button; they return when the box is closed.
void ShowLocalMemoryError(void* ownerWindow, const char16_t* caption);
void ShowGlobalMemoryError(void* ownerWindow, const char16_t* caption);

// n beeps one after the other.
void BeepTimes(int n);

// A critical section the same thread may enter again.
class CriticalSection {
public:
    void Lock() { mutex_.lock(); }
    void Unlock() { mutex_.unlock(); }

private:
    std::recursive_mutex mutex_;
};
