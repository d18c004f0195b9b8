#pragma once
// Communication statistics: counts of tries, time-outs and rejected replies per port, per line and,
// with UseStationInfo, per station (station counts are also written to the registry so that other
// programs can read them).
#include <cstdint>

#include "scanner/host/statistics_records.h"

struct ScanPort;

// Which field of a block a count raises.
enum StatField : int { kFieldTries = 0, kFieldTimeOuts = 1, kFieldCodeBads = 2 };

// successRatio = (tries - timeOuts - codeBads) * 10000 / tries; 10000 without tries. A difference
// below zero (possible once a try is taken back) gives 0.
void ComputeSuccessPercent(StatBlock& block);

// One count of `field` in the kind's block and in Total, of the line in use and of the port; for
// tries also SYSTEM words 5..8; then the port's counts of the Total block and the kind's block go
// to their SYSTEM words. delta is +1, or -1 to take a try back. Used by the write counters below
// and by the scan step for reads (kStatRead). The station is not counted here.
void CountPortStat(ScanPort* port, StatKind kind, StatField field, int delta);

void CountBitWriteTry(ScanPort* port, int station);
void CountBitWriteTimeOut(ScanPort* port, int station);
void CountBitWriteCodeBad(ScanPort* port, int station);
void CountWordWriteTry(ScanPort* port, int station);
void UncountWordWriteTry(ScanPort* port, int station);
void CountWordWriteTimeOut(ScanPort* port, int station);
void CountWordWriteCodeBad(ScanPort* port, int station);

// The station table: one entry per distinct station of the read methods, ascending.
void BuildStationTable(ScanPort* port);
void FreeStationTable(ScanPort* port);
StationStats* FindStationStats(ScanPort* port, int station);

// Writes a block's values under "Software\Halvoren\Tarvisk\StationInfo\Port%03d\Station%03d\<name>".
void SaveStationStats(int port, int station, const char* name, const StatBlock& block,
                      bool withTimeOutPart, bool withCodeBadPart);

void CountStationReadTry(ScanPort* port, int station);
void CountStationReadTimeOut(ScanPort* port, int station);
void CountStationReadCodeBad(ScanPort* port, int station);
void CountStationBitWriteTry(ScanPort* port, int station);
void CountStationBitWriteTimeOut(ScanPort* port, int station);
void CountStationBitWriteCodeBad(ScanPort* port, int station);
void CountStationWordWriteTry(ScanPort* port, int station);
void UncountStationWordWriteTry(ScanPort* port, int station);
void CountStationWordWriteTimeOut(ScanPort* port, int station);
void CountStationWordWriteCodeBad(ScanPort* port, int station);

// A success: the runs and flags of the station's Total block and of the kind's block become 0.
void SaveStationReadOk(ScanPort* port, int station);
void SaveStationBitWriteOk(ScanPort* port, int station);
void SaveStationWordWriteOk(ScanPort* port, int station);
