#pragma once
// Host side of the send/receive code view: the functions behind the drivers' code-display
// callbacks and the devices' byte display. The view itself belongs to the operator interface;
// until it is linked in, a small recorder keeps the bytes of the port being watched, which is also
// what tests read back.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

// Records a byte sent on port's line (after transmission; with a secure channel the framed
// ciphertext).
void DisplaySendCode(int port, uint8_t byte);
// Ends the current line of sent bytes.
void DisplaySendCodeNextLine(int port);
// Records a raw byte received on port's line (before any decoding).
void DisplayRecvCode(int port, uint8_t byte);
// Ends the current line of received bytes.
void DisplayRecvCodeNextLine(int port);
// Passes each character of text to DisplaySendCode (connection notices of the TCP server device).
void DisplaySendText(int port, const char* text);
// Empty host functions handed to drivers; kept for the callback table.
void CodeStartEnd(int32_t a, int32_t b, int32_t c);
void CodeMode(int32_t a, int32_t b);
// 0 hexadecimal, 1 ASCII (process-wide).
void SetCodeViewAscii(int mode);

// Set to 1 by every device clear; the view draws the next hex byte in its second colour and clears
// it, so each exchange begins visibly.
extern std::atomic<uint8_t> CodeExchangeMark;

namespace codeview {

enum EntryKind : uint8_t { kSent = 0, kReceived = 1, kSentLineEnd = 2, kReceivedLineEnd = 3 };

struct Entry {
    uint8_t kind;
    uint8_t byte;
};

inline constexpr std::size_t kRingEntries = 20000;

// Opens the recorder on one port (the view "showing this port"); bytes of other ports are dropped.
void Open(int port);
void Close();
void SetPaused(bool paused);
bool IsOpen();
int ShownPort();
int AsciiMode();
// Takes every recorded entry out, oldest first. When more than kRingEntries arrived since the last
// take, the oldest are gone (the ring overwrote them).
std::vector<Entry> Take();

// Used by the default host functions above.
void RecordForHost(int port, uint8_t kind, uint8_t byte);
void SetAsciiMode(int mode);

}  // namespace codeview
