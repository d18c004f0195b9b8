#pragma once
// BL-2300 (protocol type 5): a controller of up to 281 measuring points polled over a serial line
// with CR-ended text lines. Each read polls the module once and handles what it answers: point
// states and values, blocks of set values, or a request to be initialised, which downloads the
// point settings, a calibration table and group contact outputs from side files in the project's
// SCAN folder. It fills a fixed layout of WORD scan memory (at least 2320 cells) and writes nothing.
//
// The module's state (failed, values changed, value file loaded, calibration table) is kept per
// port: each port talks to its own module and reads its own LLT file.
#include <cstdint>

#include "drivers/framework/abi/draw_context.h"
#include "drivers/framework/abi/port_records.h"

inline constexpr int kBl2300MinWords = 2320;

enum Bl2300Reply {
    kBl2300None = 0,  // no line within 3 seconds
    kBl2300Other,     // a line whose code is not in the table
    kBl2300DI,
    kBl2300D0,
    kBl2300D1, kBl2300D2, kBl2300D3, kBl2300D4, kBl2300D5, kBl2300D6, kBl2300D7,
    kBl2300AC,
    kBl2300BC,
    kBl2300CC,
};

void Bl2300DrawMethodTitle(VlDrawContext* dc, int x, int y);
void Bl2300DrawMethod(VlDrawContext* dc, int x, int y, const SCAN_METHOD_STRUCT* method);
int Bl2300Read(LOCAL_PORT_STRUCT* port, int methodIndex);
int Bl2300WriteBit(LOCAL_PORT_STRUCT* port, int station, uint16_t bitAddress, uint16_t value);
int Bl2300WriteWord(LOCAL_PORT_STRUCT* port, int station, uint16_t address, float value);

int Bl2300ReadLine(LOCAL_PORT_STRUCT* port);
Bl2300Reply Bl2300ReadReply(LOCAL_PORT_STRUCT* port);
void Bl2300SendAck(LOCAL_PORT_STRUCT* port);
void Bl2300InitializeModule(LOCAL_PORT_STRUCT* port);
void Bl2300ReadGroupBlock(LOCAL_PORT_STRUCT* port, int k);

// Side files "SCAN\group<g>.<port>", "SCAN\value.<port>", "SCAN\LLT.<port>" of the project.
int Bl2300LoadGroupFile(int port, int group, int out[250]);
int Bl2300LoadValueFile(LOCAL_PORT_STRUCT* port);
int Bl2300SaveValueFile(LOCAL_PORT_STRUCT* port);
int Bl2300LoadLltFile(int port, int out[256]);
// Entry index (0..255) of the port's calibration table, loaded from its LLT file on first use;
// 0 when the table could not be loaded.
int Bl2300LltLookup(LOCAL_PORT_STRUCT* port, int index);

// Waits until the clock's second has changed once.
void PumpMessagesOneSecond();

// The module state of every port back to program start (tests).
void Bl2300ResetState();
