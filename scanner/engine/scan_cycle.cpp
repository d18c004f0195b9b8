#include "scanner/engine/scan_cycle.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/system/language.h"
#include "common/timers.h"
#include "platform/clock.h"
#include "scanner/devices/device_layer.h"
#include "scanner/engine/port_threads.h"
#include "scanner/engine/protocol_dispatch.h"
#include "scanner/engine/write_commands.h"
#include "scanner/host/last_message.h"
#include "scanner/host/port_system_words.h"
#include "scanner/host/port_table.h"
#include "scanner/host/result_texts.h"
#include "scanner/host/scan_file.h"
#include "scanner/host/scan_memory.h"
#include "scanner/host/scan_options.h"
#include "scanner/host/scan_port.h"
#include "scanner/host/shared_cells.h"
#include "scanner/host/statistics.h"
#include "scanner/host/system_status_memory.h"
#include "scanner/host/write_queue.h"
#include "scanner/netserver/computer_dual.h"

namespace {

constexpr int kRunCap = 100;
constexpr uint32_t kMaxPeriodBacklogMs = 3600000;
constexpr uint16_t kSystemPortTimedOutBit = 32;

const char* Pick(const char* english, const char* korean) { return LangIsKorean() ? korean : english; }

void RaiseCapped(int32_t& run) {
    if (run < kRunCap) ++run;
}

void RaiseCapped(int16_t& run) {
    if (run < kRunCap) ++run;
}

// The shared logic of the two period gates.
int PeriodElapsed(int32_t period, uint32_t& accumulated, uint32_t& lastTick) {
    if (period == 0) return 1;
    const uint32_t now = plat::TickCount();
    // A tick that went backwards (the 32-bit wrap) adds nothing.
    accumulated += now >= lastTick ? now - lastTick : 0;
    lastTick = now;
    if (static_cast<int32_t>(accumulated) < period) return 0;
    accumulated -= static_cast<uint32_t>(period);
    if (accumulated > kMaxPeriodBacklogMs) accumulated = kMaxPeriodBacklogMs;
    return 1;
}

int8_t LoadI8(int8_t& field) { return std::atomic_ref<int8_t>(field).load(std::memory_order_relaxed); }
void StoreI8(int8_t& field, int8_t value) { std::atomic_ref<int8_t>(field).store(value, std::memory_order_relaxed); }

// Step 8's gates for a read that is not pending: false when this step reads nothing of M.
bool MethodDueNow(SCAN_METHOD_STRUCT& m) {
    // "#DO#" station commands switch methods from the write queue (same thread) and ArmVipRescan
    // reads the flag from other threads.
    if (!std::atomic_ref<uint8_t>(m.enabled).load(std::memory_order_relaxed)) return false;

    const int skip = ScanOptions.nSkipTimeOnTimeOut.load();
    if (skip > 0 && m.timeoutCount > 4) {
        const uint8_t second = static_cast<uint8_t>(plat::GetLocalTime().second);
        if (second == m.lastSkipSecond) return false;
        m.lastSkipSecond = second;
        ++m.skipSecondCount;
        if (m.skipSecondCount <= skip) return false;
        m.skipSecondCount = 0;
    }

    // The divider may be set from another thread (kind-100 writes) while the step advances it.
    const int8_t phase = LoadI8(m.dividerPhase);
    if (phase < LoadI8(m.readDivider)) {
        StoreI8(m.dividerPhase, static_cast<int8_t>(phase + 1));
        return false;
    }
    StoreI8(m.dividerPhase, 0);
    return true;
}

// Step 10: the read method of the next step.
void ChooseNextMethod(ScanPort* port) {
    LOCAL_PORT_STRUCT& lp = port->localPort;
    const int count = lp.readMethodCount;
    std::atomic_ref<int16_t> vipCount(port->vipRescanCount);
    int16_t vip = vipCount.load(std::memory_order_acquire);
    if (vip > 0) {
        if (port->vipResumeIndex == -1) port->vipResumeIndex = lp.currentMethod;
        const int16_t index = std::atomic_ref<int16_t>(port->vipMethodIndex).load(std::memory_order_relaxed);
        lp.currentMethod = (index >= 0 && index < count) ? index : 0;
        // A new arming between the load and this store starts over; losing one count of an old
        // rescan to it is harmless.
        vipCount.compare_exchange_strong(vip, static_cast<int16_t>(vip - 1));
    } else {
        if (port->vipResumeIndex != -1) {
            lp.currentMethod = port->vipResumeIndex;
            port->vipResumeIndex = -1;
        }
        // Round robin to the next enabled method. At most one lap: with no other method enabled
        // the index comes back to where it started, and an index outside the list (a protocol may
        // write it) cannot send the search round for ever.
        int index = lp.currentMethod;
        for (int step = 0; step < count; ++step) {
            if (index < 0) index = 0;
            index = (index + 1) % count;
            if (index == lp.currentMethod) break;
            if (std::atomic_ref<uint8_t>(lp.readMethods[index].enabled).load(std::memory_order_relaxed)) break;
        }
        lp.currentMethod = index;
    }
    lp.readPending = 0;
}

// The read method's type text: a fixed field that need not end in a zero byte.
std::string TypeTextOf(const SCAN_METHOD_STRUCT& m) { return std::string(m.typeText, strnlen(m.typeText, sizeof m.typeText)); }

// The read's messages end with the driver's reason for the result, when it gave one.
void ReportRead(const char* english, const char* korean, const ScanPort* port, const SCAN_METHOD_STRUCT& m) {
    char text[1000];
    std::snprintf(text, sizeof text, Pick(english, korean), port->localPort.portNumber, m.station,
                  TypeTextOf(m).c_str(), m.startAddress);
    std::string message = text;
    AppendFailureReason(message, port->failureText);
    MessageDisplay(message.c_str());
}

void ReportCommErrorOf(const ScanPort* port, const SCAN_METHOD_STRUCT& m, int result) {
    ReportCommError(port->localPort.portNumber, m.station, TypeTextOf(m).c_str(), m.startAddress, result,
                    port->failureText);
}

void HandleReadResult(ScanPort* port, SCAN_METHOD_STRUCT& m, int r) {
    switch (r) {
        case PROTOCOL_OK:
            for (uint16_t bit = 0; bit <= 4; ++bit) SetPortStatusBit(port, bit, 1);
            if (port->timeOutRun > 4) SetSystemStatusBit(kSystemPortTimedOutBit, 0);
            m.timeoutCount = 0;
            port->lineTimeOutRun = 0;
            port->timeOutRun = 0;
            port->lineCodeBadRun = 0;
            SaveStationReadOk(port, m.station);
            break;
        case PROTOCOL_PENDING:
            break;
        case PROTOCOL_NOT_COUNTED:
            port->countNextTry = 0;
            break;
        case PROTOCOL_TIMEOUT: {
            CountReadTimeOut(port, m.station);
            RaiseCapped(port->timeOutRun);
            RaiseCapped(m.timeoutCount);
            SetPortStatusBit(port, 0, 0);
            if (port->timeOutRun > 5) SetPortStatusBit(port, 1, 0);
            if (port->timeOutRun > 10) SetPortStatusBit(port, 2, 0);
            if (port->timeOutRun > 20) SetPortStatusBit(port, 3, 0);
            if (port->timeOutRun > 30) SetPortStatusBit(port, 4, 0);
            const int itemCount = ScanOptions.nItemTimeoutCount.load();
            if (itemCount > 0 && m.timeoutCount >= itemCount) ClearItemBufferOnTimeOut(port, &m);
            if (port->timeOutRun > 4) SetSystemStatusBit(kSystemPortTimedOutBit, 1);
            if (ScanOptions.bMessageBoxTimeOut.load()) {
                ReportRead("Read Communication Time Over-port:%d, station:%d, type:%s, address:%d",
                           "읽기 통신시간 초과-port:%d, station:%d, type:%s, address:%d", port, m);
            }
            RaiseCapped(port->lineTimeOutRun);
            CheckDualLineSwitch(port);
            ApplyOnPortTimeOut(port);
            break;
        }
        case PROTOCOL_CODE_BAD:
            CountReadCodeBad(port, m.station);
            if (ScanOptions.bMessageBoxCodeBad.load()) {
                ReportRead("Read Communication Code Bad-port:%d, station:%d, type:%s, address:%d",
                           "읽기 통신코드 불량-port:%d, station:%d, type:%s, address:%d", port, m);
            }
            RaiseCapped(port->lineCodeBadRun);
            CheckDualLineSwitch(port);
            break;
        case PROTOCOL_REPLY_REJECTED:
            CountReadCodeBad(port, m.station);
            ReportCommErrorOf(port, m, r);
            RaiseCapped(port->lineCodeBadRun);
            CheckDualLineSwitch(port);
            break;
        case PROTOCOL_REPLY_TIMEOUT:
            CountReadTimeOut(port, m.station);
            ReportCommErrorOf(port, m, r);
            break;
        default:
            ReportCommErrorOf(port, m, r);
            break;
    }
}

const char* LineDeviceText(ScanPort* port, int line) { return line == 1 ? port->dualDeviceText : port->deviceText; }

}  // namespace

int ReadPeriodElapsed(ScanPort* port) {
    return PeriodElapsed(port->localPort.readPeriodMs, port->readPeriodAccumMs, port->lastReadTick);
}

int WritePeriodElapsed(ScanPort* port) {
    return PeriodElapsed(port->localPort.writePeriodMs, port->writePeriodAccumMs, port->lastWriteTick);
}

void CountReadTry(ScanPort* port, int station) {
    CountPortStat(port, kStatRead, kFieldTries, 1);
    CountStationReadTry(port, station);
}

void CountReadTimeOut(ScanPort* port, int station) {
    CountPortStat(port, kStatRead, kFieldTimeOuts, 1);
    CountStationReadTimeOut(port, station);
}

void CountReadCodeBad(ScanPort* port, int station) {
    CountPortStat(port, kStatRead, kFieldCodeBads, 1);
    CountStationReadCodeBad(port, station);
}

void ClearItemBufferOnTimeOut(ScanPort* port, const SCAN_METHOD_STRUCT* m) {
    if (port == nullptr || m == nullptr) return;
    if (!ScanOptions.bBufClearOnTimeOut5.load() || port->protocolType == PROTOCOL_TYPE_NET_CLIENT_MULTI) return;
    const double value = ScanOptions.fBufClearValueOnTimeOut5.load();
    // The range stops at the last 16-bit cell rather than wrapping onto cell 0 and up, which
    // belong to other read methods.
    // A driver's row may set the read size from the user-interface thread meanwhile.
    const uint32_t end = static_cast<uint32_t>(m->bufferAddress) + LoadShared(m->readSize);
    for (uint32_t cell = m->bufferAddress; cell < end && cell <= 0xFFFFu; ++cell) {
        PokeByMethodType(&port->localPort, m, static_cast<uint16_t>(cell), value);
    }
}

void ApplyOnPortTimeOut(ScanPort* port) {
    if (port == nullptr) return;
    const int32_t after = ScanOptions.OnPortTimeOut_SetValue_TimeOut.load();
    if (after < 1 || port->timeOutRun < after) return;
    const int32_t value = ScanOptions.OnPortTimeOut_SetValue_Value.load();
    LOCAL_PORT_STRUCT* lp = &port->localPort;
    // Full cell indexes: an area may hold more cells than a 16-bit index reaches.
    for (int32_t i = 0; i < lp->wordCount; ++i) PokeMemoryWORD(lp, i, static_cast<uint16_t>(value));
    for (int32_t i = 0; i < lp->dwordCount; ++i) PokeMemoryDWORD(lp, i, static_cast<uint32_t>(value));
    for (int32_t i = 0; i < lp->floatCount; ++i) PokeMemoryFLOAT(lp, i, static_cast<float>(value));
}

int SwitchDualLine(ScanPort* port, int line) {
    if (port == nullptr || !port->dualActive) return 0;
    port->lineTimeOutRun = 0;
    port->lineCodeBadRun = 0;

    // Draws of the port's read methods stay out until the new binding is complete; the library
    // being released is never one a draw is still inside.
    WaitDriverIdle(port, false);
    UnbindPortProtocolHeld(port);
    ClosePortDevice(&port->localPort.device);
    const char* deviceText = LineDeviceText(port, line);
    port->deviceOpen = OpenPortDevice(PortTableMainWindow(), &port->localPort.device, deviceText, port);
    BindPortProtocol(PortTableMainWindow(), port, line);
    ReleaseDriverBusy(port);

    char text[1000];
    const int n = port->localPort.portNumber;
    if (!port->deviceOpen) {
        const char* format =
            line == 1 ? Pick("Port:%03d Dual Line Change\nUnknown Secondary DEVICE Type.\n%.80s\nCan't change device.",
                             "Port:%03d의 선로 이중화 절체 중 오류\n알 수 없는 예비 DEVICE 종류입니다.\n%.80s\n디바이스를 바꿀 수 없습니다.")
                      : Pick("Port:%03d Dual Line Change\nUnknown Primary DEVICE Type.\n%.80s\nCan't change device.",
                             "Port:%03d의 선로 이중화 절체 중 오류\n알 수 없는 기본 DEVICE 종류입니다.\n%.80s\n디바이스를 바꿀 수 없습니다.");
        std::snprintf(text, sizeof text, format, n, deviceText);
        MessageDisplay(text);
        return 0;
    }
    const char* format = line == 1 ? Pick("Port:%03d Changed to Secondary DEVICE.\n%.80s",
                                          "Port:%03d의 Device를 예비 DEVICE로 절체 했습니다.\n%.80s")
                                   : Pick("Port:%03d Changed to Primary DEVICE.\n%.80s",
                                          "Port:%03d의 Device를 기본 DEVICE로 절체 했습니다.\n%.80s");
    std::snprintf(text, sizeof text, format, n, deviceText);
    MessageDisplay(text);
    SelectPortLine(port, line);
    return 1;
}

int CheckDualLineSwitch(ScanPort* port) {
    if (port == nullptr || !port->dualActive) return 0;
    const bool byTimeOut = port->dualCauseTimeOut > 0 && port->lineTimeOutRun >= port->dualCauseTimeOut;
    const bool byCodeBad = port->dualCauseCodeBad > 0 && port->lineCodeBadRun >= port->dualCauseCodeBad;
    if (!byTimeOut && !byCodeBad) return 0;
    const int from = port->lineInUse == 1 ? 1 : 0;
    if (SwitchDualLine(port, (from + 1) % 2)) return 1;
    SwitchDualLine(port, from);  // reopen the line it came from
    return 0;
}

void ApplyComputerDual(ScanPort* port) {
    if (port == nullptr || !port->computerDual) return;
    const bool thisPanelActive = port->computerDualActive.load() != 0;
    if (thisPanelActive && !port->deviceOpen) {
        port->deviceOpen = OpenPortDevice(PortTableMainWindow(), &port->localPort.device,
                                          LineDeviceText(port, port->lineInUse == 1 ? 1 : 0), port);
        if (port->localPort.responseTimer != nullptr) port->localPort.responseTimer->Reset();
    } else if (!thisPanelActive && port->deviceOpen) {
        ClosePortDevice(&port->localPort.device);
        port->deviceOpen = 0;
    }
}

int RunScanCycle(ScanPort* port) {
    if (port == nullptr || !port->active.load()) return 0;
    LOCAL_PORT_STRUCT& lp = port->localPort;
    RetryScanMemory(*port);

    if (!port->started.load()) {
        if (!port->computerDual) {
            port->deviceOpen = OpenPortDevice(PortTableMainWindow(), &lp.device, port->deviceText, port);
            if (!port->deviceOpen) {
                char text[1000];
                std::snprintf(text, sizeof text, Pick("undefined DEVICE type.\n%.80s", "알 수 없는 DEVICE 종류입니다.\n%.80s"),
                              port->deviceText);
                MessageDisplay(WithScanFileProblem(*port, text).c_str());
            }
        }
        // The binding fills the function table that draws read: keep them out meanwhile.
        WaitDriverIdle(port, false);
        BindPortProtocol(PortTableMainWindow(), port, 0);
        ReleaseDriverBusy(port);
        port->started.store(1);
        port->startRepaint.store(1);
    }
    if (port->protocolType == PROTOCOL_TYPE_NONE) return 0;

    ApplyComputerDual(port);
    if (port->computerDual) {
        if (!port->computerDualOwnThread) ComputerDualCycle(port);
        if (!port->computerDualActive.load()) return 0;
    }

    if (lp.readPending == 0 && WritePeriodElapsed(port)) RunWriteQueue(port);

    const int count = lp.readMethodCount;
    if (count <= 0 || lp.readMethods == nullptr) return 0;
    if (lp.readPending == 0 && PortDeviceDialStep(&lp.device, &port->telRecord) == 0) return 0;

    // The index is the port's own, but protocols can write it: never use one outside the list.
    if (lp.currentMethod < 0 || lp.currentMethod >= count) lp.currentMethod = 0;
    SCAN_METHOD_STRUCT& m = lp.readMethods[lp.currentMethod];

    int r = 0;
    bool readCalled = false;
    if (lp.readPending != 0) {
        r = DispatchRead(port, lp.currentMethod);
        readCalled = true;
    } else {
        if (port->paused.load() == 1) return 0;
        if (!ReadPeriodElapsed(port)) return 0;
        if (MethodDueNow(m)) {
            if (port->countNextTry) {
                CountReadTry(port, m.station);
            } else {
                port->countNextTry = 1;
            }
            SetWritePhaseFlag(0);
            r = DispatchRead(port, lp.currentMethod);
            readCalled = true;
        }
    }

    if (readCalled) {
        HandleReadResult(port, m, r);
        if (r == PROTOCOL_PENDING) return 0;
    }
    ChooseNextMethod(port);
    if (readCalled && r == PROTOCOL_OK) {
        port->readPeriodAccumMs = 0;
        return 1;
    }
    return 0;
}
