#pragma once
// The port the kit plays the host of: the port record, its read methods, an in-memory scan memory
// and the scripted device; the host functions handed to a plug-in store into it and record every
// store, code display, message and queued write.
#include <cstdint>
#include <string>
#include <vector>

#include "common/timers.h"
#include "drivers/framework/abi/plugin_interface.h"
#include "drivers/framework/testkit/scripted_device.h"
#include "scanner/engine/driver_function_table.h"

namespace vl::testkit {

enum class StoreVia { Record, Port };

struct Store {
    int dataType;        // enum DataType
    int32_t address;
    double number = 0;   // WORD, DWORD, FLOAT, DOUBLE (as stored)
    int64_t integer = 0; // WORD, DWORD, INT64 as integers
    std::string text;    // STRING
    StoreVia via = StoreVia::Record;
};

// One scan-memory cell and its value: the memory (enum DataType), the cell, the number for the
// numeric memories or the text for STRING. Tables use it for preloaded cells and expected stores.
struct CellValue {
    int dataType;
    int32_t address;
    double number = 0;
    std::string text;
};

struct CodeEvent {
    enum Kind { SentByte, RecvByte, SentLineEnd, RecvLineEnd } kind;
    uint8_t byte = 0;
};

// A line setting a driver asked for (PlcDeviceSetCommState; VL_COMM_KEEP keeps the line's own).
struct LineSetting {
    int32_t baud;
    int8_t parity, byteSize, stopBits;
};

// A command a driver posted to the host's main window (CodeStartEnd with VL_CODE_POST_COMMAND).
struct PostedCommand {
    int32_t command, value;
};

struct QueuedWrite {
    bool bit;
    int32_t port, station, address;
    std::string extra1;
    uint16_t extra2;
    double value;
};

// Read methods, built fluently: Method().Station(5).Type("3").Buffer(10).Size(1)
struct Method {
    SCAN_METHOD_STRUCT m{};
    Method();
    Method& Station(int station, const char* text = nullptr);
    Method& Type(const char* typeText);
    Method& Start(int32_t address, bool writtenInHex = false);
    Method& Buffer(int address);
    Method& Size(int readSize);
    Method& Data(int dataType);
};

struct PortSizes {
    int32_t words = 1000, floats = 1000, dwords = 1000, strings = 100, doubles = 1000, int64s = 1000;
};

// The port's time-outs as the host sets them before ProtocolInit (which may raise the
// millisecond ones of the newer generations).
struct Timeouts {
    int32_t readSec = 3, writeSec = 3, readMs = 3000, writeMs = 3000;
};

class KitPort {
public:
    explicit KitPort(int portNumber = -1, PortSizes sizes = PortSizes{});  // -1: a free number
    ~KitPort();
    KitPort(const KitPort&) = delete;
    KitPort& operator=(const KitPort&) = delete;

    LOCAL_PORT_STRUCT& Record() { return record_; }
    int Number() const { return record_.portNumber; }
    ScriptedDevice& Device() { return device_; }
    // Appends a read method (the record's method array follows); answers its index.
    int AddMethod(const Method& method);
    void SetOption(const char* optionText);
    void SetTimeouts(int32_t readSec, int32_t writeSec);
    void SetTimeouts(const Timeouts& t);
    // Puts a value into scan memory the way an earlier store or the operator left it: neither
    // recorded as a store nor marked written. False outside the memory.
    bool Preload(const CellValue& cell);

    // Scan memory (0 / empty outside the memory) and the written marks.
    uint16_t Word(int32_t i) const;
    float Float(int32_t i) const;
    uint32_t Dword(int32_t i) const;
    std::string String(int32_t i) const;
    double Double(int32_t i) const;
    int64_t Int64(int32_t i) const;
    bool Written(int dataType, int32_t i) const;

    const std::vector<Store>& Stores() const { return stores_; }
    // The stores that fell outside the port's memory of their type. The host ignores such a
    // store, but a driver that makes one was computing a cell from something it was not given (a
    // count taken from the reply, an address past its read method).
    const std::vector<Store>& StoresOutsideMemory() const { return outside_; }
    bool InsideMemory(int dataType, int32_t address) const;
    const std::vector<CodeEvent>& Code() const { return code_; }
    void ClearLogs();

    // Used by the kit's host functions.
    void RecordStore(const Store& s);
    void RecordCode(CodeEvent e);
    bool StoreWord(int32_t i, uint16_t v);
    bool StoreFloat(int32_t i, float v);
    bool StoreDword(int32_t i, uint32_t v);
    bool StoreString(int32_t i, const char* text);
    bool StoreDouble(int32_t i, double v);
    bool StoreInt64(int32_t i, int64_t v);
    // The span of the next frame the driver asked to hide in the code view (CodeMode).
    uint32_t hiddenSpan = 0;
    // Every line setting the driver asked for on this port, in order.
    std::vector<LineSetting> lineSettings;

private:
    void Attach();
    LOCAL_PORT_STRUCT record_{};
    std::vector<SCAN_METHOD_STRUCT> methods_;
    std::vector<WordCell> words_;
    std::vector<FloatCell> floats_;
    std::vector<DwordCell> dwords_;
    std::vector<StringCell> strings_;
    std::vector<DoubleCell> doubles_;
    std::vector<Int64Cell> int64s_;
    SecondTimer timer_;
    ScriptedDevice device_;
    std::vector<Store> stores_;
    std::vector<Store> outside_;
    std::vector<CodeEvent> code_;
};

// Messages (MessageDisplay) and queued writes (AddWaitWrite...) of every port, in order.
std::vector<std::string> Messages();
std::vector<QueuedWrite> QueuedWrites();
std::vector<PostedCommand> PostedCommands();
void ClearHostLogs();

// Which host functions the kit hands over; the optional ones can be withheld to play an older
// host (for example without the by-port stores).
struct HostOptions {
    bool byPortStores = true;    // PokeValuePort*, PeekValuePort* (rows 21-32)
    bool commBreak = true;       // rows 19-20
    bool deviceInfo = true;      // rows 33-34
    bool pokeString = true;      // row 18
};
HostCallbackTable KitHostCallbacks(const HostOptions& options = HostOptions{});

}  // namespace vl::testkit
