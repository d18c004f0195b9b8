#include "scanner/host/code_capture.h"

#include "drivers/framework/abi/plugin_interface.h"
#include "scanner/host/port_table.h"

#include "drivers/framework/abi/code_view_hide.h"
#include "scanner/host/port_table.h"

std::atomic<uint8_t> CodeExchangeMark{0};

namespace ui {

CodeCapture& TheCodeCapture() {
    static CodeCapture capture;
    return capture;
}

void PushCodeRing(uint8_t kind, uint8_t value) {
    CodeCapture& c = TheCodeCapture();
    const int32_t next = (c.ringWrite.load(std::memory_order_relaxed) + 1) % kCodeRingEntries;
    // The entry is in place before the index moves to it, so the reader never takes a slot that
    // is still being written.
    c.codeRing[next].store(static_cast<uint16_t>((kind << 8) | value), std::memory_order_relaxed);
    c.ringWrite.store(next, std::memory_order_release);
}

bool PopCodeRing(CodeEntry& out) {
    CodeCapture& c = TheCodeCapture();
    const int32_t read = c.ringRead.load(std::memory_order_relaxed);
    if (read == c.ringWrite.load(std::memory_order_acquire)) return false;
    const int32_t next = (read + 1) % kCodeRingEntries;
    const uint16_t entry = c.codeRing[next].load(std::memory_order_relaxed);
    c.ringRead.store(next, std::memory_order_relaxed);
    out.kind = static_cast<uint8_t>(entry >> 8);
    out.value = static_cast<uint8_t>(entry & 0xFF);
    return true;
}

void DropCodeRing() {
    CodeCapture& c = TheCodeCapture();
    c.ringRead.store(c.ringWrite.load(std::memory_order_acquire), std::memory_order_relaxed);
}

void RegisterCodePanes(CodePaneSink* sendPane, CodePaneSink* recvPane) {
    CodeCapture& c = TheCodeCapture();
    c.paneThread.store(std::this_thread::get_id());
    c.sendPane.store(sendPane);
    c.recvPane.store(recvPane);
}

namespace {

// The capture rule shared by the four byte and line-end operations.
void Capture(int port, bool send, uint8_t kind, uint32_t param) {
    CodeCapture& c = TheCodeCapture();
    CodePaneSink* pane = (send ? c.sendPane : c.recvPane).load(std::memory_order_acquire);
    if (pane == nullptr || c.paused.load(std::memory_order_relaxed) != 0 ||
        port != c.selectedPort.load(std::memory_order_relaxed)) {
        return;
    }
    const ScanPort* record = GetScanPort(port);
    const bool ownThread = record != nullptr && record->ownThread != 0;
    // A port stepped on the user-interface thread hands the byte to the pane at once. Any other
    // caller goes through the ring: a pane is a window of the user-interface thread and must not
    // be touched from another one.
    if (!ownThread && std::this_thread::get_id() == c.paneThread.load(std::memory_order_relaxed)) {
        pane->OnCodeCommand(param);
        return;
    }
    PushCodeRing(kind, static_cast<uint8_t>(param & 0xFF));
}

}  // namespace
}  // namespace ui

namespace {

std::atomic<uint32_t>* HiddenOf(int port) {
    if (port < 0 || port >= 256) return nullptr;
    return &ui::TheCodeCapture().hidden[port];
}

// A byte of a hidden span is shown as '*'; the span moves on with every byte sent.
uint8_t ShownSentByte(int port, uint8_t byte) {
    std::atomic<uint32_t>* hidden = HiddenOf(port);
    if (hidden == nullptr) return byte;
    uint32_t span = hidden->load(std::memory_order_relaxed);
    if (span == 0) return byte;
    const uint8_t shown = vl_code_view::ShownByte(span, byte);
    hidden->store(span, std::memory_order_relaxed);
    return shown;
}

}  // namespace

void DisplaySendCode(int port, uint8_t byte) {
    ui::Capture(port, true, ui::kCodeSent, ShownSentByte(port, byte));
}

void DisplaySendCodeNextLine(int port) {
    if (std::atomic<uint32_t>* hidden = HiddenOf(port)) hidden->store(0, std::memory_order_relaxed);
    ui::Capture(port, true, ui::kCodeSentLineEnd, ui::kCodeLineEndParam);
}

void DisplayRecvCode(int port, uint8_t byte) {
    ui::Capture(port, false, ui::kCodeReceived, byte);
}

void DisplayRecvCodeNextLine(int port) {
    ui::Capture(port, false, ui::kCodeReceivedLineEnd, ui::kCodeLineEndParam);
}

void DisplaySendText(int port, const char* text) {
    if (text == nullptr) return;
    for (const char* p = text; *p != '\0'; ++p) DisplaySendCode(port, static_cast<uint8_t>(*p));
}

void DisplayRecvText(int port, const char* text) {
    if (text == nullptr) return;
    for (const char* p = text; *p != '\0'; ++p) DisplayRecvCode(port, static_cast<uint8_t>(*p));
}

void CodeStartEnd(int32_t a, int32_t b, int32_t c) {
    // The one thing the call carries: a driver's request to restart a port (the panel's drivers
    // posted the main window its port-reset command).
    if (static_cast<uint32_t>(a) == VL_CODE_POST_COMMAND && b == VL_COMMAND_PORT_RESET) PostPortResetCommand(c);
}

void CodeMode(int32_t port, int32_t mode) {
    if (std::atomic<uint32_t>* hidden = HiddenOf(port)) {
        hidden->store(vl_code_view::SpanOfMode(hidden->load(std::memory_order_relaxed), mode),
                      std::memory_order_relaxed);
    }
}

void SetCodeViewAscii(int mode) {
    ui::TheCodeCapture().asciiMode.store(static_cast<uint8_t>(mode), std::memory_order_relaxed);
}
