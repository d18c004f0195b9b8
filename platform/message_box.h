#pragma once
// Message boxes and the audible alarm. The operator interface installs a handler that shows a
// real box; until then (and with no display) a box is written to the diagnostic sink and
// answers its default button, so nothing ever blocks waiting for an operator who is not there.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace plat {

// Button sets and flags (values as the panel's message box styles).
constexpr uint32_t kMbOk = 0x0;
constexpr uint32_t kMbOkCancel = 0x1;
constexpr uint32_t kMbYesNoCancel = 0x3;
constexpr uint32_t kMbYesNo = 0x4;
constexpr uint32_t kMbIconError = 0x10;
constexpr uint32_t kMbIconQuestion = 0x20;
constexpr uint32_t kMbIconWarning = 0x30;
constexpr uint32_t kMbIconInformation = 0x40;
constexpr uint32_t kMbDefButton2 = 0x100;
constexpr uint32_t kMbDefButton3 = 0x200;

// Answers.
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
constexpr int kIdYes = 6;
constexpr int kIdNo = 7;

struct MessageBoxRequest {
    void* owner = nullptr;      // the host's window object, or null
    std::string text;           // UTF-8
    std::string caption;        // UTF-8
    uint32_t style = kMbOk;
    int defaultAnswer = kIdOk;  // the answer of the default button of this style
};

using MessageBoxHandler = std::function<int(const MessageBoxRequest&)>;

// Installs the handler (an empty one restores the default). Thread-safe.
void SetMessageBoxHandler(MessageBoxHandler handler);
// Shows a box and returns the operator's answer (the default button's without a handler).
int ShowMessageBox(void* owner, const std::string& text, const std::string& caption,
                   uint32_t style = kMbOk);
// The answer of the default button of a style.
int DefaultAnswer(uint32_t style);

// A worker thread that may be stopped while it waits for an answer names its run flag here (null
// when it ends). Once the flag is cleared, a box it asks for is answered with the default at once,
// and a handler that waits for another thread to show the box gives up (ThreadAskedToStop): the
// thread that would show it may be the one waiting for this thread to end.
void SetThreadRunFlag(const std::atomic<uint8_t>* run);
bool ThreadAskedToStop();

// The window messages waiting for the calling thread, dispatched: a long wait on the thread that
// runs the user interface (a protocol's one-second pause on a port stepped from the main timer)
// keeps the windows alive this way. The operator interface installs the pump at start; without
// it, and on any other thread, nothing happens.
void SetMessagePump(void (*pump)());
void PumpPendingMessages();

// One short alarm: the terminal bell when stderr is a terminal, otherwise nothing.
void Beep();

}  // namespace plat
