#include "scanner/host/tests/code_view_recorder.h"

#include <mutex>

namespace codeview {
namespace {

std::mutex g_mutex;
Entry g_ring[kRingEntries];
std::size_t g_start = 0;  // oldest entry
std::size_t g_count = 0;

void Record(uint8_t kind, uint8_t byte) {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::size_t slot = (g_start + g_count) % kRingEntries;
    g_ring[slot] = Entry{kind, byte};
    if (g_count < kRingEntries) {
        ++g_count;
    } else {
        g_start = (g_start + 1) % kRingEntries;
    }
}

// One pane of the view: a byte, or the end of a line.
class RecordingPane : public ui::CodePaneSink {
public:
    RecordingPane(uint8_t byteKind, uint8_t lineEndKind) : byteKind_(byteKind), lineEndKind_(lineEndKind) {}
    void OnCodeCommand(uint32_t param) override {
        if (param == ui::kCodeLineEndParam) {
            Record(lineEndKind_, 0);
        } else {
            Record(byteKind_, static_cast<uint8_t>(param));
        }
    }

private:
    uint8_t byteKind_;
    uint8_t lineEndKind_;
};

RecordingPane g_sendPane(kSent, kSentLineEnd);
RecordingPane g_recvPane(kReceived, kReceivedLineEnd);

}  // namespace

void Open(int port) {
    ui::DropCodeRing();
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_start = 0;
        g_count = 0;
    }
    ui::CodeCapture& capture = ui::TheCodeCapture();
    capture.selectedPort.store(port);
    capture.paused.store(0);
    ui::RegisterCodePanes(&g_sendPane, &g_recvPane);
}

void Close() {
    ui::RegisterCodePanes(nullptr, nullptr);
    ui::DropCodeRing();
    std::lock_guard<std::mutex> lock(g_mutex);
    g_count = 0;
}

void SetPaused(bool paused) { ui::TheCodeCapture().paused.store(paused ? 1 : 0); }

std::vector<Entry> Take() {
    // Bytes of a port stepped on another thread wait in the capture's ring, as for the real view.
    ui::CodeEntry waiting;
    while (ui::PopCodeRing(waiting)) Record(waiting.kind, waiting.value);
    std::lock_guard<std::mutex> lock(g_mutex);
    std::vector<Entry> out;
    out.reserve(g_count);
    for (std::size_t i = 0; i < g_count; ++i) out.push_back(g_ring[(g_start + i) % kRingEntries]);
    g_start = 0;
    g_count = 0;
    return out;
}

}  // namespace codeview
