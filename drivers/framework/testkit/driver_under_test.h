#pragma once
// Binding a real plug-in: a private protocol folder, the real loader, and a driver stepped the
// way the scan step and the write queue step it.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "drivers/framework/testkit/kit_port.h"
#include "drivers/framework/testkit/recording_draw.h"
#include "scanner/engine/loader/protocol_loader.h"

namespace vl::testkit {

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
    // Links bin/protocol/<file> ("pdrv086" or "pdrv086.so"), or a plug-in by its path, in; false
    // when there is no such file.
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

// Keeps bin/protocol/<plugin> loaded for the rest of the process, however often the tests bind and
// unbind it. A plug-in carries the utility library, whose allocator keeps a thread_local; a
// plug-in that touched it and was then unloaded leaves a stale dynamic-TLS entry behind, and
// LeakSanitizer (gcc 12) crashes scanning that entry at exit. DriverUnderTest does this for every
// plug-in it binds.
void KeepPluginLoaded(const std::string& plugin);  // "pdrv086" or a path

struct BindOptions {
    HostOptions host;
    const char* optionText = "";
    // Replaces the kit's host functions altogether (a device that is a real byte stream).
    const HostCallbackTable* callbacks = nullptr;
};

class DriverUnderTest {
public:
    // Binds the plug-in ("pdrv086", or a fixture's path) to the port: scans a private protocol
    // folder holding it, binds its title through the loader and calls ProtocolInit. Check Bound()
    // (a failed binding leaves a gtest failure too).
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

// Draws the caption line and the row of `methodIndex` at (0, 0) and answers, cell by cell, how far
// the left edge of each row rectangle lies right of its caption's: {0, 0, 0, 0, 0} for a row in
// the captions' cells. Empty when the two lines are not drawn as the same number of rectangles.
std::vector<int32_t> RowOffsetsFromCaptions(DriverUnderTest& driver, int methodIndex,
                                            const VL_TEXT_METRICS& metrics = RecordingDraw::DefaultMetrics());

// The left and right edges of the row's read-size cell (its fifth rectangle), the row drawn at
// (0, 0); {0, 0} when the row draws fewer than five rectangles.
std::pair<int32_t, int32_t> ReadSizeCellEdges(DriverUnderTest& driver, int methodIndex,
                                              const VL_TEXT_METRICS& metrics = RecordingDraw::DefaultMetrics());

}  // namespace vl::testkit
