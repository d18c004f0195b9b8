#pragma once
// A stand-in for the send/receive code view in the tests of the libraries below the operator
// interface: it registers itself with the code capture as the view's two panes, shows one port and
// keeps what reaches it in a ring of its own, which the tests read back.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "scanner/host/code_capture.h"

namespace codeview {

enum EntryKind : uint8_t { kSent = 0, kReceived = 1, kSentLineEnd = 2, kReceivedLineEnd = 3 };

struct Entry {
    uint8_t kind;
    uint8_t byte;
};

inline constexpr std::size_t kRingEntries = 20000;

// Opens the recorder on one port (the view "showing this port") from the calling thread; bytes of
// other ports are not captured.
void Open(int port);
void Close();
void SetPaused(bool paused);
// Takes every recorded entry out, oldest first. When more than kRingEntries arrived since the last
// take, the oldest are gone (the ring overwrote them).
std::vector<Entry> Take();

}  // namespace codeview
