#pragma once
// Driver tests as tables. A case binds the plug-in afresh to a fresh port under a fake clock, sets
// the port up, scripts the device with the case's exchanges, makes one read (stepped until its
// result is not 2) or one write, and checks what it was told to, named after the case:
//
//   const Case kCases[] = {
//       {.name = "one number",
//        .call = Method().Station(5).Type("3").Buffer(10),
//        .exchanges = {{"E0 01 00 05 00 00 00 03 07 E1", {"F0 01", "02 2A F1"}}},
//        .stores = WordDwordFloat(10, 42),
//        .results = {2, 2, 1},
//        .lineEnds = "SR"},
//       {.name = "station 0 echo",
//        .call = WriteWord(0, 0x10, 258, "7"),
//        .exchanges = {{"E0 12 00 00 01 02 11 E1", {After(300, "F0 12 00 00 01 02 F1")}}},
//        .result = PROTOCOL_OK,
//        .stores = WordDwordFloat(10, 1)},
//   };
//   for (const Case& c : kCases) RunCase("pdrv086", c);
//
// Always checked: the result, that every scripted request was sent (and nothing else), that no
// reply byte is left unread (unless `unread` says how many the protocol leaves) and that the stores
// are exactly `stores`. Checked when given: the rest. Designated fields keep the order of the
// declaration below; its first seven may also be given by position.
#include <climits>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "drivers/framework/testkit/kit_port.h"

namespace vl::testkit {

// ---- Expected values ---------------------------------------------------------------------------

using StoreExpect = CellValue;
// WORD, DWORD and FLOAT at one address, as the PokeWordDwordFloatFromDouble store writes them
// (WORD and DWORD the value with its fraction dropped, its low 16 and 32 bits; FLOAT the value).
std::vector<StoreExpect> WordDwordFloat(int32_t address, double value);
// Values of one memory at consecutive cells from `first`.
std::vector<StoreExpect> Values(int dataType, int32_t first, std::initializer_list<double> values);
// `count` cells of one memory from `first`, all holding one value.
std::vector<StoreExpect> SameValues(int dataType, int32_t first, int count, double value);
// Compares a port's stores with the expected ones (gtest expectations).
void ExpectStores(const KitPort& port, const std::vector<StoreExpect>& expected, const std::string& label);

// A write the driver queues to the host (AddWaitWrite...). port -1: the case's own port.
struct QueuedExpect {
    bool bit;
    int32_t station;
    int32_t address;
    std::string extra1;
    uint16_t extra2 = 0;
    double value = 0;
    int32_t port = -1;
};

// ---- The device's part -------------------------------------------------------------------------

// One reply chunk (Hex() text), available `afterMs` after its request went out.
struct ReplyChunk {
    std::string hex;
    uint32_t afterMs = 0;
    ReplyChunk(const char* text) : hex(text) {}
    ReplyChunk(std::string text) : hex(std::move(text)) {}
    ReplyChunk(std::string text, uint32_t ms) : hex(std::move(text)), afterMs(ms) {}
};
// A chunk that comes some milliseconds after the request: After(500, "06").
inline ReplyChunk After(uint32_t ms, std::string hex) { return ReplyChunk(std::move(hex), ms); }

// What the driver must send and what the device answers, one chunk per scan step. No request: the
// device speaks unasked (a listening driver, a second frame of a reply). No chunks: silence.
struct Exchange {
    std::string request;
    std::vector<ReplyChunk> reply;
};

// ---- The driver's part -------------------------------------------------------------------------

// The call a case makes: a read with its method (a Method converts), or a write made by one of the
// functions below; extra1 is the write's type text.
struct Call {
    enum class Kind { Read, WriteBit, WriteWord, WriteBlock } kind = Kind::Read;
    Method method;
    int32_t station = 0;
    int32_t address = 0;
    double value = 0;
    std::string extra1;
    uint16_t extra2 = 0;
    Bytes block;
    uint8_t blockType = 0;

    Call() = default;
    Call(const Method& m) : method(m) {}
};
Call WriteBit(int32_t station, int32_t address, uint16_t value, std::string extra1 = "", uint16_t extra2 = 0);
Call WriteWord(int32_t station, int32_t address, double value, std::string extra1 = "", uint16_t extra2 = 0);
// The block's bytes as the host hands them (the count is their number).
Call WriteBlock(int32_t station, int32_t address, Bytes block, uint8_t blockType, std::string extra1 = "",
                uint16_t extra2 = 0);

inline constexpr int32_t kAnyResult = INT32_MIN;

struct Case {
    std::string name;
    Call call;
    std::vector<Exchange> exchanges;
    int32_t result = kAnyResult;       // the final result (may be left out when `results` is given)
    std::vector<StoreExpect> stores;   // exactly these stores, in order (none: no store)
    std::string errorText;             // the failure text (ProtocolGetErrMsg2); empty: not checked
    std::string option;                // the port's option text

    // The port before the driver binds.
    std::vector<CellValue> preload;    // scan memory (any memory, STRING too), not marked written
    PortSizes sizes;
    Timeouts timeouts;

    // Checked when given.
    std::vector<int32_t> results;      // every scan step's result of a read: {2, 2, 1}
    bool noErrorText = false;          // the failure text must be empty
    std::vector<std::string> messages; // the MessageDisplay texts of the case, in order
    std::vector<QueuedExpect> queued;  // the writes queued to the host, in order
    std::string lineEnds;              // code-view line ends in order: 'S' sent, 'R' received
    // Checked always: reply bytes the protocol leaves unread by design (a reply it stops reading
    // at a decision, a trailer it never takes).
    size_t unread = 0;
};

// Scripts a port's device with a case's exchanges (for tests that step a driver by hand).
void ScriptExchanges(KitPort& port, const std::vector<Exchange>& exchanges);

// Runs one case (gtest expectations named after it).
void RunCase(const std::string& plugin, const Case& c);

}  // namespace vl::testkit
