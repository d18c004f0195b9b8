#pragma once
// Code capture: the raw bytes every port sends and receives, taken for the send/receive code view.
//
// Devices, built-in protocols and drivers report every byte through the host functions below.
// Only the port selected in the code view is captured, and only while the view is open and not
// paused; in every other case a call costs a few loads and returns.
//
// A port scanned on its own thread appends to a single-writer ring that the view drains on the
// user-interface thread; a port stepped on the user-interface thread hands the byte straight to the
// view's pane. A port thread therefore never waits for the user-interface thread.
//
// The capture sits with the host services so that the devices, the built-in protocols and the
// drivers can report bytes without knowing the operator interface; the code view registers its
// panes here (the capture's names keep the view's namespace, ui).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

// Host functions handed to drivers and called by the devices (port numbers 0..255).
void DisplaySendCode(int port, uint8_t byte);
void DisplaySendCodeNextLine(int port);
void DisplayRecvCode(int port, uint8_t byte);
void DisplayRecvCodeNextLine(int port);
// Each character of the zero-terminated text, in order, as a sent (received) byte.
void DisplaySendText(int port, const char* text);
void DisplayRecvText(int port, const char* text);
// Empty host functions; the drivers need them in their callback table.
void CodeStartEnd(int32_t a, int32_t b, int32_t c);
void CodeMode(int32_t a, int32_t b);
// 0 hexadecimal, 1 characters (process-wide).
void SetCodeViewAscii(int mode);

// Set to 1 by every device clear; the hexadecimal display draws its next byte on its second
// colour and clears it, so each exchange begins visibly.
extern std::atomic<uint8_t> CodeExchangeMark;

namespace ui {

// Entry kinds of the capture ring.
enum CodeEntryKind : uint8_t {
    kCodeSent = 0,
    kCodeReceived = 1,
    kCodeSentLineEnd = 2,
    kCodeReceivedLineEnd = 3,
};

// Command ids of the panes and the parameter of a line end.
inline constexpr int kSendPaneCommand = 50201;
inline constexpr int kRecvPaneCommand = 50202;
inline constexpr uint32_t kCodeLineEndParam = 0x10000;

// A pane of the code view: receives one byte (0..255) or kCodeLineEndParam. Called on the
// user-interface thread only.
class CodePaneSink {
public:
    virtual ~CodePaneSink() = default;
    virtual void OnCodeCommand(uint32_t param) = 0;
};

inline constexpr int kCodeRingEntries = 20000;

struct CodeEntry {
    uint8_t kind;
    uint8_t value;
};

// The process-wide capture state. Written on the user-interface thread (except ringWrite, which
// belongs to the capturing port thread), read by port threads; every field is an atomic so those
// reads are plain loads without tearing.
struct CodeCapture {
    std::atomic<CodePaneSink*> sendPane{nullptr};
    std::atomic<CodePaneSink*> recvPane{nullptr};
    std::atomic<int32_t> selectedPort{0};
    std::atomic<uint8_t> paused{0};
    std::atomic<uint8_t> asciiMode{0};
    // One entry per slot: kind in the high byte, value in the low byte, so a slot the writer
    // overwrites while the reader takes it is read whole, old or new.
    std::atomic<uint16_t> codeRing[kCodeRingEntries];
    std::atomic<int32_t> ringWrite{0};
    std::atomic<int32_t> ringRead{0};
    // The thread the panes live on; only that thread may call a pane.
    std::atomic<std::thread::id> paneThread{};
    // Per port: the bytes of the frame being sent that are shown as '*' (a driver's secrets),
    // packed as (bytes still to show << 12 | bytes to hide after them); 0 when none. Only the
    // port's own scan thread sets and consumes it.
    std::atomic<uint32_t> hidden[256] = {};
};

CodeCapture& TheCodeCapture();

// Appends one entry (the writer side). Never refuses: 20000 entries ahead of the reader, the
// oldest unread ones are overwritten.
void PushCodeRing(uint8_t kind, uint8_t value);
// Takes the next entry (the reader side); false when the ring is empty.
bool PopCodeRing(CodeEntry& out);
// Drops every unread entry (a change of the selected port).
void DropCodeRing();

// Registers the code view's panes (the calling thread is their thread) or, with nulls, ends
// capture. The ring is left as it is.
void RegisterCodePanes(CodePaneSink* sendPane, CodePaneSink* recvPane);

}  // namespace ui
