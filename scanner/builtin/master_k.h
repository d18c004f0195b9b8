#pragma once
// MASTER-K10/60/200 (protocol type 13) and MASTER-K30/50 (type 14): words of a device area read
// and written in frames of hexadecimal text between control bytes (ENQ, STX, EOT; replies ACK
// ACK STX or NAK). The two share every frame and check; only the way an area and word become the
// 16-bit frame address differs.
#include <cstdint>

#include "drivers/framework/abi/draw_context.h"
#include "drivers/framework/abi/port_records.h"

void MasterK10DrawMethodTitle(VlDrawContext* dc, int x, int y);
void MasterK10DrawMethod(VlDrawContext* dc, int x, int y, const SCAN_METHOD_STRUCT* method);
int MasterK10Read(LOCAL_PORT_STRUCT* port, int methodIndex);
int MasterK10WriteWord(LOCAL_PORT_STRUCT* port, int station, uint16_t wordAddress, uint16_t value, const char* typeText);
int MasterK10WriteBit(LOCAL_PORT_STRUCT* port, int station, uint16_t bitAddress, uint16_t value, const char* typeText);
uint16_t MasterK10DeviceAddress(const char* typeText, uint16_t b);
int MasterK10ReadWord(LOCAL_PORT_STRUCT* port, int wordAddress, const char* typeText, uint16_t* value);
int MasterK10SendWord(LOCAL_PORT_STRUCT* port, int wordAddress, uint16_t value, const char* typeText);

void MasterK30DrawMethodTitle(VlDrawContext* dc, int x, int y);
void MasterK30DrawMethod(VlDrawContext* dc, int x, int y, const SCAN_METHOD_STRUCT* method);
int MasterK30Read(LOCAL_PORT_STRUCT* port, int methodIndex);
int MasterK30WriteWord(LOCAL_PORT_STRUCT* port, int station, uint16_t wordAddress, uint16_t value, const char* typeText);
int MasterK30WriteBit(LOCAL_PORT_STRUCT* port, int station, uint16_t bitAddress, uint16_t value, const char* typeText);
uint16_t MasterK30DeviceAddress(const char* typeText, uint16_t b);
int MasterK30ReadWord(LOCAL_PORT_STRUCT* port, int wordAddress, const char* typeText, uint16_t* value);
int MasterK30SendWord(LOCAL_PORT_STRUCT* port, int wordAddress, uint16_t value, const char* typeText);
