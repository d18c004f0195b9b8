#pragma once
// The three back-ends of the gate library, one file each; gate.cpp dispatches on the kind.
#include <cstdint>
#include <string>

#include "scanner/devices/gate/gate.h"

namespace gate_detail {

// With the report flag set, an open failure is described on the diagnostic output.
void Report(int report, const std::string& text);

int ComRead(GateComSetting* s, uint8_t* buffer, int capacity);
void ComClose(GateComSetting* s);
void ComPurge(GateComSetting* s);

int TcpWrite(GateTcpSetting* s, const uint8_t* data, int length);
int TcpRead(GateTcpSetting* s, uint8_t* buffer, int capacity);
void TcpClose(GateTcpSetting* s);

int UdpWrite(GateUdpSetting* s, const uint8_t* data, int length);
int UdpRead(GateUdpSetting* s, uint8_t* buffer, int capacity, uint32_t& dropped);
void UdpClose(GateUdpSetting* s);

// Copies text into a fixed host field, cut and terminated.
void SetHostText(char (&host)[kGateHostChars], const char* text);

}  // namespace gate_detail
