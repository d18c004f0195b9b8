#pragma once
// The driver test kit: a real plug-in .so bound through the real loader to a port the kit plays
// the host of.
//
//   KitPort          the port record, its read methods and an in-memory scan memory; the host
//                    functions the plug-in is handed store into it and record every store, code
//                    display, message and queued write.
//   ScriptedDevice   the port's device: the requests it expects and the reply it answers to each,
//                    in chunks (one chunk per poll: the driver sees "nothing yet" between chunks),
//                    a chunk optionally only after some milliseconds, or silence.
//   DriverUnderTest  binds the plug-in (version, exports, setters, structure check, ProtocolInit)
//                    and steps it the way the scan step does (readPending cleared after every
//                    result other than 2).
//   RecordingDraw    a drawing context that records what a driver draws.
//
// Time: the kit lends the test's clock to the plug-in (platform/clock.h), so a test that installs
// a plat::ScopedFakeClock drives the plug-in's time-outs too. The table runners install one.
//
// A driver test is a table:
//   const vl::testkit::ReadCase kCases[] = {
//       {"one number", Method().Station(5).Type("3").Buffer(10),
//        "E0 01 00 05 00 00 00 03 07 E1", {"F0 01 02 2A F1"}, PROTOCOL_OK,
//        {WordDwordFloat(10, 42)}},
//   };
//   for (const auto& c : kCases) RunReadCase("pdrv086", c);
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/timers.h"
#include "drivers/framework/abi/plugin_interface.h"
#include "scanner/engine/driver_function_table.h"
#include "scanner/engine/loader/protocol_loader.h"

namespace vl::testkit {

using Bytes = std::vector<uint8_t>;

// "E0 11 00 0A", "E0110A" or "'ABC' 0D": hexadecimal byte pairs, blanks ignored; a part in single
// quotes is taken as ASCII text.
Bytes Hex(const std::string& text);
std::string ToHex(const Bytes& bytes);  // "E0 11 00"

// ---- The device --------------------------------------------------------------------------------

struct Chunk {
    Bytes bytes;
    uint32_t afterMs = 0;  // available this long after the request was written
};

class ScriptedDevice {
public:
    // The next write must equal request; then the reply's chunks become available in turn.
    // No chunks: the device stays silent.
    void Expect(const Bytes& request, std::vector<Chunk> reply = {});
    void Expect(const Bytes& request, const std::vector<Bytes>& chunks);
    // Bytes the device sends without being asked (available at once).
    void Feed(const Bytes& bytes);
    // Writes are taken without comparing (for drivers whose requests a test does not pin down).
    void AcceptAnyRequest(bool on) { acceptAny_ = on; }

    // What the driver wrote, one entry per write call.
    const std::vector<Bytes>& Writes() const { return writes_; }
    // Everything that did not go by the script ("write 2: expected ..., got ...").
    const std::vector<std::string>& Faults() const { return faults_; }
    // True when every scripted request was written and every reply byte taken.
    bool Done() const;
    void Clear();

    // The device functions the kit hands the plug-in.
    int32_t Write(const uint8_t* data, int32_t length);
    int32_t Read(uint8_t* buffer, int32_t maxBytes);
    // PlcDeviceClear: drops the input that has arrived.
    void DiscardInput();
    int32_t clears = 0;  // PlcDeviceClear calls

private:
    struct Step {
        Bytes request;
        std::vector<Chunk> reply;
    };
    struct Pending {
        Chunk chunk;
        uint32_t readyAt;
        size_t taken = 0;
    };
    std::vector<Step> script_;
    size_t nextStep_ = 0;
    std::vector<Pending> pending_;
    bool gap_ = false;
    bool acceptAny_ = false;
    std::vector<Bytes> writes_;
    std::vector<std::string> faults_;
};

// ---- The port ----------------------------------------------------------------------------------

enum class StoreVia { Record, Port };

struct Store {
    int dataType;        // enum DataType
    int32_t address;
    double number = 0;   // WORD, DWORD, FLOAT, DOUBLE (as stored)
    int64_t integer = 0; // WORD, DWORD, INT64 as integers
    std::string text;    // STRING
    StoreVia via = StoreVia::Record;
};

struct CodeEvent {
    enum Kind { SentByte, RecvByte, SentLineEnd, RecvLineEnd } kind;
    uint8_t byte = 0;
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

    // Scan memory (0 / empty outside the memory) and the written marks.
    uint16_t Word(int32_t i) const;
    float Float(int32_t i) const;
    uint32_t Dword(int32_t i) const;
    std::string String(int32_t i) const;
    double Double(int32_t i) const;
    int64_t Int64(int32_t i) const;
    bool Written(int dataType, int32_t i) const;

    const std::vector<Store>& Stores() const { return stores_; }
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
    std::vector<CodeEvent> code_;
};

// Messages (MessageDisplay) and queued writes (AddWaitWrite...) of every port, in order.
std::vector<std::string> Messages();
std::vector<QueuedWrite> QueuedWrites();
void ClearHostLogs();

// ---- The host functions --------------------------------------------------------------------------

// Which host functions the kit hands over; the optional ones can be withheld to play an older
// host (for example without the by-port stores).
struct HostOptions {
    bool byPortStores = true;    // PokeValuePort*, PeekValuePort* (rows 21-32)
    bool commBreak = true;       // rows 19-20
    bool deviceInfo = true;      // rows 33-34
    bool pokeString = true;      // row 18
};
HostCallbackTable KitHostCallbacks(const HostOptions& options = HostOptions{});

// ---- Drawing -------------------------------------------------------------------------------------

class RecordingDraw {
public:
    struct Call {
        enum Kind { TextOut, DrawText } kind;
        std::string text;
        int32_t x = 0, y = 0;
        VL_RECT rect{};
        uint32_t format = 0;
    };
    explicit RecordingDraw(VL_TEXT_METRICS metrics = DefaultMetrics());
    VlDrawContext* Context() { return &context_.base; }
    const std::vector<Call>& Calls() const { return calls_; }
    static VL_TEXT_METRICS DefaultMetrics();  // height 16, external leading 2: unit 9

private:
    struct Context_ {
        VlDrawContext base;
        RecordingDraw* owner;
    } context_;
    VL_TEXT_METRICS metrics_;
    std::vector<Call> calls_;
    static const VlDrawOps kOps;
    friend struct DrawOpsAccess;
};

// ---- Binding a plug-in -------------------------------------------------------------------------

// A private copy of the program's protocol folder: <temp>/protocol/ with links to plug-ins of the
// build's bin/protocol (VL_TEST_BIN_DIR), so each test process scans and writes its own
// "protocol.lst". Removed at destruction.
class ProtocolFolder {
public:
    ProtocolFolder();
    ~ProtocolFolder();
    ProtocolFolder(const ProtocolFolder&) = delete;
    ProtocolFolder& operator=(const ProtocolFolder&) = delete;
    const std::string& ProgramFolder() const { return program_; }
    std::string Path() const;  // <program folder>/protocol
    // Links bin/protocol/<file> ("pdrv086" or "pdrv086.so") in; false when the build has no such file.
    bool Add(const std::string& plugin);
    // Links every plug-in the build produced; answers their file names.
    std::vector<std::string> AddAllBuilt();
    // Copies any file in under a name (for fixtures built elsewhere).
    bool AddFile(const std::string& sourcePath, const std::string& name);

private:
    std::string program_;
};

// The build's bin/ folder (VL_TEST_BIN_DIR).
std::string BinDir();

struct BindOptions {
    HostOptions host;
    const char* optionText = "";
};

class DriverUnderTest {
public:
    // Binds the plug-in file ("pdrv086") to the port: scans a private protocol folder holding it,
    // binds its title through the loader and calls ProtocolInit. Check Bound() (a failed binding
    // leaves a gtest failure too).
    DriverUnderTest(const std::string& plugin, KitPort& port, const BindOptions& options = BindOptions{});
    ~DriverUnderTest();  // ProtocolUnInit and unload
    DriverUnderTest(const DriverUnderTest&) = delete;
    DriverUnderTest& operator=(const DriverUnderTest&) = delete;

    bool Bound() const { return table_.module != nullptr; }
    const DriverFunctionTable& Table() const { return table_; }
    const DriverListEntry* Entry() const;  // the plug-in's line of the protocol list
    std::string Title() const;
    int MinorVersion() const;

    // One scan step of a read: ProtocolRead with the method; readPending cleared unless it
    // answered 2.
    int32_t ReadStep(int methodIndex);
    // Steps until a result other than 2 (or maxSteps): each step that answers 2 advances the
    // process clock by stepMs. Answers every result in order.
    std::vector<int32_t> Read(int methodIndex, uint32_t stepMs = 100, int maxSteps = 500);
    int32_t WriteBit(int32_t station, int32_t address, uint16_t value, const char* extra1 = "",
                     uint16_t extra2 = 0);
    int32_t WriteWord(int32_t station, int32_t address, double value, const char* extra1 = "",
                      uint16_t extra2 = 0);
    // 10002 (not implemented) when the plug-in has no ProtocolWriteBlock.
    int32_t WriteBlock(int32_t station, int32_t address, const void* block, int16_t count,
                       uint8_t blockType, const char* extra1 = "", uint16_t extra2 = 0);
    // The failure text through ProtocolGetErrMsg2.
    std::string ErrorText() const;

    void DrawTitle(RecordingDraw& draw, int32_t x = 0, int32_t y = 0);
    void DrawMethod(RecordingDraw& draw, int methodIndex, int32_t x = 0, int32_t y = 0);

private:
    KitPort& port_;
    std::unique_ptr<ProtocolFolder> folder_;
    std::unique_ptr<ProtocolLoader> loader_;
    DriverFunctionTable table_{};
    std::string file_;
};

// ---- Table runners -------------------------------------------------------------------------------

// An expected store: the memory, the cell, and the value (number for numeric memories, text for
// STRING).
struct StoreExpect {
    int dataType;
    int32_t address;
    double number = 0;
    std::string text;
};
// WORD, DWORD and FLOAT at one address, as the PokeWordDwordFloatFromDouble store writes them
// (WORD and DWORD the value truncated toward zero, 16 and 32 bits; FLOAT the value).
std::vector<StoreExpect> WordDwordFloat(int32_t address, double value);

struct ReadCase {
    std::string name;
    Method method;
    std::string request;              // expected request bytes (Hex)
    std::vector<std::string> reply;   // reply chunks (Hex), one per scan step; empty: silence
    int32_t result;                   // the final result
    std::vector<StoreExpect> stores;  // exactly these stores, in order
    std::string errorText;            // the failure text when not empty
    std::string option;               // the port's option text
};

struct WriteCase {
    std::string name;
    bool bit = false;                 // WriteBit, else WriteWord
    int32_t station = 0;
    int32_t address = 0;
    double value = 0;
    std::string extra1;
    uint16_t extra2 = 0;
    std::string request;              // expected request bytes (Hex); empty: nothing is sent
    std::vector<std::string> reply;   // reply chunks; empty: silence
    int32_t result;
    std::vector<StoreExpect> stores;
    std::string errorText;
    std::string option;
};

// Runs one case on a fresh port and a fresh binding under a fake clock, with gtest expectations
// named after the case.
void RunReadCase(const std::string& plugin, const ReadCase& c);
void RunWriteCase(const std::string& plugin, const WriteCase& c);
// Compares a port's stores with the expected ones (gtest expectations).
void ExpectStores(const KitPort& port, const std::vector<StoreExpect>& expected, const std::string& label);

}  // namespace vl::testkit
