#include "scanner/host/statistics.h"

#include <cstdio>
#include <new>
#include <vector>

#include "common/system/registry_settings.h"
#include "platform/registry.h"
#include "scanner/host/port_system_words.h"
#include "scanner/host/scan_memory_layout.h"
#include "scanner/host/scan_port.h"

void StatBlock::Clear() {
    timeOuts.store(0, std::memory_order_relaxed);
    codeBads.store(0, std::memory_order_relaxed);
    tries.store(0, std::memory_order_relaxed);
    successRatio.store(0, std::memory_order_relaxed);
    timeOutRun.store(0, std::memory_order_relaxed);
    codeBadRun.store(0, std::memory_order_relaxed);
    timeOutFlags.store(0, std::memory_order_relaxed);
    codeBadFlags.store(0, std::memory_order_relaxed);
}

void StatSet::Clear() {
    for (StatBlock& b : block) b.Clear();
}

void ComputeSuccessPercent(StatBlock& block) {
    int64_t tries = block.tries.load(std::memory_order_relaxed);
    if (tries <= 0) {
        block.successRatio.store(10000, std::memory_order_relaxed);
        return;
    }
    int64_t good = tries - block.timeOuts.load(std::memory_order_relaxed) -
                   block.codeBads.load(std::memory_order_relaxed);
    if (good < 0) good = 0;
    block.successRatio.store(static_cast<uint16_t>(good * 10000 / tries), std::memory_order_relaxed);
}

namespace {

std::atomic<int32_t>& FieldOf(StatBlock& block, StatField field) {
    switch (field) {
        case kFieldTimeOuts: return block.timeOuts;
        case kFieldCodeBads: return block.codeBads;
        case kFieldTries: break;
    }
    return block.tries;
}

void Raise(StatSet& set, StatKind kind, StatField field, int delta) {
    FieldOf(set[kind], field).fetch_add(delta, std::memory_order_relaxed);
    FieldOf(set[kStatTotal], field).fetch_add(delta, std::memory_order_relaxed);
    ComputeSuccessPercent(set[kind]);
    ComputeSuccessPercent(set[kStatTotal]);
}

// SYSTEM words of the port's counters: Total 10/12/14, Read 16/18/20, WriteBit 22/24/26,
// WriteWord 28/30/32 (tries, time-outs, code-bads).
uint16_t SystemWordOf(StatKind kind, StatField field) {
    return static_cast<uint16_t>(kSysTotalTries + kind * 6 + field * 2);
}

// Level flag of a run counter just raised to r.
uint16_t LevelFlag(uint16_t r) {
    if (r < 5) return 1;
    if (r < 10) return 2;
    if (r < 20) return 4;
    if (r < 30) return 8;
    return 16;
}

const char* BlockName(StatKind kind) {
    switch (kind) {
        case kStatTotal: return "Total";
        case kStatRead: return "Read";
        case kStatWriteBit: return "WriteBit";
        case kStatWriteWord: return "WriteWord";
    }
    return "Total";
}

StationStats* StationFor(ScanPort* port, int station) {
    if (port == nullptr || !port->useStationInfo) return nullptr;
    return FindStationStats(port, station);
}

void StationTry(ScanPort* port, int station, StatKind kind, int delta) {
    StationStats* s = StationFor(port, station);
    if (s == nullptr) return;
    StatBlock& k = s->stats[kind];
    StatBlock& total = s->stats[kStatTotal];
    k.tries.fetch_add(delta, std::memory_order_relaxed);
    total.tries.fetch_add(delta, std::memory_order_relaxed);
    ComputeSuccessPercent(k);
    ComputeSuccessPercent(total);
    int n = port->localPort.portNumber;
    SaveStationStats(n, s->station, BlockName(kStatTotal), total, false, false);
    SaveStationStats(n, s->station, BlockName(kind), k, false, false);
}

void RaiseRun(std::atomic<uint16_t>& run, std::atomic<uint16_t>& flags) {
    uint16_t r = run.load(std::memory_order_relaxed);
    if (r < 30000) {
        ++r;
        run.store(r, std::memory_order_relaxed);
    }
    flags.fetch_or(LevelFlag(r), std::memory_order_relaxed);
}

void StationFailure(ScanPort* port, int station, StatKind kind, StatField field) {
    StationStats* s = StationFor(port, station);
    if (s == nullptr) return;
    int n = port->localPort.portNumber;
    for (StatKind which : {kStatTotal, kind}) {
        StatBlock& b = s->stats[which];
        if (field == kFieldTimeOuts) {
            b.timeOuts.fetch_add(1, std::memory_order_relaxed);
            RaiseRun(b.timeOutRun, b.timeOutFlags);
        } else {
            b.codeBads.fetch_add(1, std::memory_order_relaxed);
            RaiseRun(b.codeBadRun, b.codeBadFlags);
        }
        ComputeSuccessPercent(b);
        SaveStationStats(n, s->station, BlockName(which), b, field == kFieldTimeOuts,
                         field == kFieldCodeBads);
    }
}

void StationSuccess(ScanPort* port, int station, StatKind kind) {
    StationStats* s = StationFor(port, station);
    if (s == nullptr) return;
    int n = port->localPort.portNumber;
    for (StatKind which : {kStatTotal, kind}) {
        StatBlock& b = s->stats[which];
        b.timeOutRun.store(0, std::memory_order_relaxed);
        b.codeBadRun.store(0, std::memory_order_relaxed);
        b.timeOutFlags.store(0, std::memory_order_relaxed);
        b.codeBadFlags.store(0, std::memory_order_relaxed);
        SaveStationStats(n, s->station, BlockName(which), b, true, true);
    }
}

}  // namespace

void CountPortStat(ScanPort* port, StatKind kind, StatField field, int delta) {
    if (port == nullptr) return;
    int line = port->lineInUse == 1 ? 1 : 0;
    Raise(port->lineStats[line], kind, field, delta);
    Raise(port->portStats, kind, field, delta);
    if (field == kFieldTries) {
        uint16_t ratio = port->portStats[kStatTotal].successRatio.load(std::memory_order_relaxed);
        SetPortSystemWord(port, kSysSuccessRatio, ratio);
        SetPortSystemWord(port, kSysFailRatio, static_cast<uint16_t>(10000 - ratio));
        SetPortSystemWord(port, kSysLine0Ratio,
                          port->lineStats[0][kStatTotal].successRatio.load(std::memory_order_relaxed));
        SetPortSystemWord(port, kSysLine1Ratio,
                          port->lineStats[1][kStatTotal].successRatio.load(std::memory_order_relaxed));
    }
    SetPortSystemDword(port, SystemWordOf(kStatTotal, field),
                       static_cast<uint32_t>(FieldOf(port->portStats[kStatTotal], field).load(std::memory_order_relaxed)));
    SetPortSystemDword(port, SystemWordOf(kind, field),
                       static_cast<uint32_t>(FieldOf(port->portStats[kind], field).load(std::memory_order_relaxed)));
}

void CountBitWriteTry(ScanPort* port, int station) {
    CountPortStat(port, kStatWriteBit, kFieldTries, 1);
    CountStationBitWriteTry(port, station);
}

void CountBitWriteTimeOut(ScanPort* port, int station) {
    CountPortStat(port, kStatWriteBit, kFieldTimeOuts, 1);
    CountStationBitWriteTimeOut(port, station);
}

void CountBitWriteCodeBad(ScanPort* port, int station) {
    CountPortStat(port, kStatWriteBit, kFieldCodeBads, 1);
    CountStationBitWriteCodeBad(port, station);
}

void CountWordWriteTry(ScanPort* port, int station) {
    CountPortStat(port, kStatWriteWord, kFieldTries, 1);
    CountStationWordWriteTry(port, station);
}

void UncountWordWriteTry(ScanPort* port, int station) {
    CountPortStat(port, kStatWriteWord, kFieldTries, -1);
    UncountStationWordWriteTry(port, station);
}

void CountWordWriteTimeOut(ScanPort* port, int station) {
    CountPortStat(port, kStatWriteWord, kFieldTimeOuts, 1);
    CountStationWordWriteTimeOut(port, station);
}

void CountWordWriteCodeBad(ScanPort* port, int station) {
    CountPortStat(port, kStatWriteWord, kFieldCodeBads, 1);
    CountStationWordWriteCodeBad(port, station);
}

void BuildStationTable(ScanPort* port) {
    if (port == nullptr || !port->useStationInfo) return;
    port->stationTable = nullptr;
    port->stationCount = 0;
    std::vector<bool> seen(65536, false);
    int count = 0;
    const LOCAL_PORT_STRUCT& lp = port->localPort;
    for (int i = 0; lp.readMethods != nullptr && i < lp.readMethodCount; ++i) {
        uint16_t station = lp.readMethods[i].station;
        if (!seen[station]) {
            seen[station] = true;
            ++count;
        }
    }
    if (count == 0) return;
    StationStats* table = new (std::nothrow) StationStats[count];
    if (table == nullptr) return;
    int next = 0;
    for (int s = 0; s < 65536 && next < count; ++s) {
        if (seen[s]) table[next++].station = static_cast<uint16_t>(s);
    }
    port->stationTable = table;
    port->stationCount = static_cast<int16_t>(count > 32767 ? 32767 : count);
}

void FreeStationTable(ScanPort* port) {
    if (port == nullptr) return;
    delete[] port->stationTable;
    port->stationTable = nullptr;
    port->stationCount = 0;
}

StationStats* FindStationStats(ScanPort* port, int station) {
    if (port == nullptr || port->stationTable == nullptr) return nullptr;
    for (int i = 0; i < port->stationCount; ++i) {
        if (port->stationTable[i].station == station) return &port->stationTable[i];
    }
    return nullptr;
}

void SaveStationStats(int port, int station, const char* name, const StatBlock& block,
                      bool withTimeOutPart, bool withCodeBadPart) {
    char section[96];
    std::snprintf(section, sizeof section, "StationInfo\\Port%03d\\Station%03d\\%s", port, station, name);
    const std::string key = RegKeyPath("Tarvisk", section);
    // The store keeps the values in memory and persists them in batches, so counting on every
    // exchange costs no disk write per value.
    plat::RegistryStore& reg = plat::Registry();
    auto value = [](const auto& field) { return static_cast<uint32_t>(field.load(std::memory_order_relaxed)); };
    reg.SetDword(key, "TotalCommTry", value(block.tries));
    reg.SetDword(key, "SeccessPercent", value(block.successRatio));
    if (withTimeOutPart) {
        reg.SetDword(key, "TotalTimeOut", value(block.timeOuts));
        reg.SetDword(key, "ContinedTimeOut", value(block.timeOutRun));
        reg.SetDword(key, "FlagsTimeOut", value(block.timeOutFlags));
    }
    if (withCodeBadPart) {
        reg.SetDword(key, "TotalCodeBad", value(block.codeBads));
        reg.SetDword(key, "ContinedCodeBad", value(block.codeBadRun));
        reg.SetDword(key, "FlagsCodeBad", value(block.codeBadFlags));
    }
}

void CountStationReadTry(ScanPort* port, int station) { StationTry(port, station, kStatRead, 1); }
void CountStationReadTimeOut(ScanPort* port, int station) { StationFailure(port, station, kStatRead, kFieldTimeOuts); }
void CountStationReadCodeBad(ScanPort* port, int station) { StationFailure(port, station, kStatRead, kFieldCodeBads); }
void CountStationBitWriteTry(ScanPort* port, int station) { StationTry(port, station, kStatWriteBit, 1); }
void CountStationBitWriteTimeOut(ScanPort* port, int station) { StationFailure(port, station, kStatWriteBit, kFieldTimeOuts); }
void CountStationBitWriteCodeBad(ScanPort* port, int station) { StationFailure(port, station, kStatWriteBit, kFieldCodeBads); }
void CountStationWordWriteTry(ScanPort* port, int station) { StationTry(port, station, kStatWriteWord, 1); }
void UncountStationWordWriteTry(ScanPort* port, int station) { StationTry(port, station, kStatWriteWord, -1); }
void CountStationWordWriteTimeOut(ScanPort* port, int station) { StationFailure(port, station, kStatWriteWord, kFieldTimeOuts); }
void CountStationWordWriteCodeBad(ScanPort* port, int station) { StationFailure(port, station, kStatWriteWord, kFieldCodeBads); }
void SaveStationReadOk(ScanPort* port, int station) { StationSuccess(port, station, kStatRead); }
void SaveStationBitWriteOk(ScanPort* port, int station) { StationSuccess(port, station, kStatWriteBit); }
void SaveStationWordWriteOk(ScanPort* port, int station) { StationSuccess(port, station, kStatWriteWord); }
