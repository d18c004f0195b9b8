#pragma once
// The host's record of one port and the table of all 256. A record holds the port's scan-file
// settings, its protocol binding, statistics, write queue, scan-memory handles and duplex-link
// state, with the port's LOCAL_PORT_STRUCT embedded (the record that crosses the plug-in boundary).
//
// Fields that other threads read or write while the port runs (the write ring, the network server,
// the views, the daily clear) are atomics; the rest belong to the port's own scan step or to the
// user-interface thread while the port is stopped.
#include <atomic>
#include <cstdint>

#include "drivers/framework/abi/port_records.h"
#include "platform/shared_memory.h"
#include "scanner/host/driver_function_table.h"
#include "scanner/host/scan_memory_layout.h"
#include "scanner/host/statistics_records.h"

struct WriteQueue;     // the port's write queue
struct CryptoChannel;  // the port's secure channel

inline constexpr int kPortCount = 256;
inline constexpr int kPortTextChars = 80;
// A driver's failure text as the host fetches it (ProtocolGetErrMsg2): 999 characters and the zero.
inline constexpr int kFailureTextBytes = 1000;
// What is wrong with the port's scan file, as the load reported it: "Port %03d: scan file ..."
inline constexpr int kScanFileProblemBytes = 600;

// The modem's call settings, read from the scan file.
struct TelNumberRecord {
    char telNumber[20];          // TELNUMBER
    uint32_t telConnectCicle;    // TelConnectCicle
    uint32_t telConnectingTime;  // TelConnectingTime
    uint8_t telAutoConnection;   // TelAutoConnection
};

// Duplex-link state, owned and used only by the duplex link.
struct ComputerDualState {
    void* thread;
    uint32_t threadId;
    std::atomic<uint8_t> stopped{0};
    std::atomic<uint8_t> run{0};
    void* socket;
    uint8_t open;
    void* timers[3];
    std::atomic<uint8_t> status[5];  // the sixth status byte is ScanPort.computerDualActive
    void* copies[6];                 // per-type copies (WORD, DWORD, FLOAT, STRING, DOUBLE, INT64)
};

struct ScanPort {
    std::atomic<uint8_t> active{0};
    char title[40];
    uint16_t* systemMemory;  // the port's 1000 SYSTEM words, null without scan memory
    StatSet portStats;       // the whole port
    StatSet lineStats[2];    // primary (0) and secondary (1) line
    char deviceText[kPortTextChars];
    char protocolName[kPortTextChars];
    char protocolOptionText[kPortTextChars];
    char dualProtocolOptionText[kPortTextChars];
    int32_t protocolType;    // enum ProtocolType of the bound protocol, 0 = none
    int32_t deviceOpen;
    uint32_t readPeriodAccumMs;
    uint32_t writePeriodAccumMs;
    DriverFunctionTable driver;
    LOCAL_PORT_STRUCT localPort;
    TelNumberRecord telRecord;
    int32_t telConnectingTimeOnManual;
    int16_t vipRescanCount;
    int16_t vipMethodIndex;
    uint8_t dualActive;
    char dualDeviceText[kPortTextChars];
    int32_t dualCauseTimeOut;
    uint8_t dualUseProtocol;
    char dualProtocolName[kPortTextChars];
    int32_t lineTimeOutRun;
    int8_t lineInUse;        // 0 primary, 1 secondary
    int32_t dualCauseCodeBad;
    int32_t lineCodeBadRun;
    int16_t timeOutRun;
    WriteQueue* writeQueue;
    uint8_t ownThread;       // ActiveThread
    int16_t threadCycleMs;
    std::atomic<uint8_t> driverBusy{0};
    uint8_t countNextTry;
    // WORD, DWORD, FLOAT, STRING, SYSTEM, DOUBLE, INT64 (enum ScanArea)
    plat::SharedMemory memoryMappings[kScanAreaCount];
    char16_t computerDualPeer[kPortTextChars];
    int32_t computerDualUdpPort;
    uint8_t computerDualOwnThread;
    uint8_t computerDual;
    int32_t computerDualTimeOutCount;
    ComputerDualState computerDualState;
    std::atomic<uint8_t> computerDualActive{0};
    std::atomic<uint8_t> acceptWrites{0};
    std::atomic<uint8_t> started{0};
    std::atomic<uint8_t> startRepaint{0};
    int32_t writeRetryCount;
    std::atomic<uint8_t> paused{0};
    // Write requests of a kind that does nothing (from other programs through the write ring):
    // dropped when they arrive, counted here, so they never take a queue slot or a scan step.
    std::atomic<uint32_t> droppedWrites{0};
    uint8_t useStationInfo;
    int16_t stationCount;
    StationStats* stationTable;
    uint32_t lastReadTick;
    uint32_t lastWriteTick;
    CryptoChannel* cryptoChannel;
    int32_t vipResumeIndex;
    // The driver's own failure text for the result of the port's last protocol call (empty when
    // the driver set none, and for every other kind of protocol); the scan step and the write
    // queue append it to the message that reports that result. Touched only by the port's step.
    char failureText[kFailureTextBytes];
    // The load's report of a scan file the port cannot work from (empty when the file is sound).
    // The port's start goes on to report the device or protocol it then cannot use, a message
    // that names neither the port nor the file; it carries this text behind it.
    char scanFileProblem[kScanFileProblemBytes];

    // All fields zero (the value-initialisation of the record is its "every byte zero").
    ScanPort() : title{}, systemMemory(nullptr), deviceText{}, protocolName{}, protocolOptionText{},
                 dualProtocolOptionText{}, protocolType(0), deviceOpen(0), readPeriodAccumMs(0),
                 writePeriodAccumMs(0), driver{}, localPort{}, telRecord{},
                 telConnectingTimeOnManual(0), vipRescanCount(0), vipMethodIndex(0), dualActive(0),
                 dualDeviceText{}, dualCauseTimeOut(0), dualUseProtocol(0), dualProtocolName{},
                 lineTimeOutRun(0), lineInUse(0), dualCauseCodeBad(0), lineCodeBadRun(0),
                 timeOutRun(0), writeQueue(nullptr), ownThread(0), threadCycleMs(0),
                 countNextTry(0), computerDualPeer{}, computerDualUdpPort(0),
                 computerDualOwnThread(0), computerDual(0), computerDualTimeOutCount(0),
                 computerDualState{}, writeRetryCount(0), useStationInfo(0), stationCount(0),
                 stationTable(nullptr), lastReadTick(0), lastWriteTick(0), cryptoChannel(nullptr),
                 vipResumeIndex(0), failureText{}, scanFileProblem{} {}
    ScanPort(const ScanPort&) = delete;
    ScanPort& operator=(const ScanPort&) = delete;
};

// The port record that embeds a LOCAL_PORT_STRUCT (every LOCAL_PORT_STRUCT the host hands out is
// the one inside a ScanPort).
inline ScanPort* PortFromLocal(LOCAL_PORT_STRUCT* local) {
    if (local == nullptr) return nullptr;
    return reinterpret_cast<ScanPort*>(reinterpret_cast<char*>(local) - offsetof(ScanPort, localPort));
}
