#include "scanner/engine/duplex_stop.h"

#include <cstdio>

#include "common/system/language.h"
#include "platform/clock.h"
#include "platform/diagnostics.h"
#include "scanner/engine/port_threads.h"
#include "scanner/engine/scan_cycle.h"
#include "scanner/host/last_message.h"
#include "scanner/host/port_table.h"
#include "scanner/host/write_queue.h"
#include "scanner/netserver/computer_dual.h"

namespace {

void SayWriteLeft(const WriteEntry& entry, bool handedOver) {
    char type[kWriteTypeTextChars + 1];
    NarrowTypeText(entry.typeText, type);
    const char* format = nullptr;
    if (handedOver) {
        format = LangIsKorean() ? "종료 전에 활성 패널이 쓰기를 확인하지 않았습니다-port:%d, station:%d, addr:%04X, extra1:%s"
                                : "Write handed to the active panel, unconfirmed at the stop-port:%d, station:%d, addr:%04X, extra1:%s";
    } else {
        format = LangIsKorean() ? "종료 전에 쓰기를 수행하지 못했습니다-port:%d, station:%d, addr:%04X, extra1:%s"
                                : "Write not carried out before the stop-port:%d, station:%d, addr:%04X, extra1:%s";
    }
    char text[400];
    std::snprintf(text, sizeof text, format, entry.port, entry.station, static_cast<unsigned>(entry.address), type);
    MessageDisplay(text);
    plat::ReportPlatformError(text);
}

}  // namespace

void BeginDuplexStop(std::vector<int>& ports) {
    std::vector<int> open;
    for (int n : ports) {
        ScanPort* port = GetScanPort(n);
        if (port == nullptr || !port->active.load() || !port->computerDual || !ComputerDualLinkOpen(n)) continue;
        BeginComputerDualStop(n);
        open.push_back(n);
    }
    ports.swap(open);
}

bool DuplexStopFinished(int n) {
    ScanPort* port = GetScanPort(n);
    return port == nullptr || (WriteQueueLength(port->writeQueue) == 0 && !ComputerDualHandingOver(n));
}

void EndDuplexStop(int n) {
    ScanPort* port = GetScanPort(n);
    if (port == nullptr) return;
    // A thread that does not end is left with the port's record, which it owns from then on.
    if (!StopPortScanThread(n)) return;
    StopComputerDualThread(n);
    const bool handingOver = ComputerDualHandingOver(n);
    for (bool head = true;; head = false) {
        WriteEntry entry;
        uint32_t token = 0;
        uint32_t peerTicket = 0;
        if (!TakeWriteQueueHead(port, entry, token, &peerTicket)) break;
        ConsumeWriteQueueEntry(port, token);
        if (peerTicket == 0) SayWriteLeft(entry, head && handingOver);
    }
}

void FinishDuplexWritesBeforeStop() {
    std::vector<int> ports;
    for (int n = 0; n < kPortCount; ++n) ports.push_back(n);
    BeginDuplexStop(ports);
    if (ports.empty()) return;
    const uint32_t start = plat::TickCount();
    for (;;) {
        bool finished = true;
        for (int n : ports) finished = DuplexStopFinished(n) && finished;
        if (finished || plat::TickCount() - start >= static_cast<uint32_t>(kDuplexStopLimitMs)) break;
        // The window's thread steps the ports that have no thread of their own, as its timer did.
        for (int n : ports) {
            ScanPort* port = GetScanPort(n);
            if (port != nullptr && port->ownThread == 0) RunScanCycle(port);
        }
        plat::SleepMs(1);
    }
    for (int n : ports) EndDuplexStop(n);
}
