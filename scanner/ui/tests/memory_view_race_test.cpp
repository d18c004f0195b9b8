// The scan memory view draws a port's read methods on the user-interface thread while the port's
// own thread reads them, and a protocol may write a field of the method back in the middle of its
// read: a read size of 0 made 1 or lowered to what one request carries, a start address of 0 made
// 1, a type text upper-cased. Here the real view paints its list again and again on one thread,
// through the real dispatch and the protocol's own row, while the other thread starts the
// method's read again and again through the real dispatch, the field set back before each read so
// that every read writes it back. Under ThreadSanitizer a store or a load of the field that is not
// atomic on either side is reported.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/testsupport/scoped_env.h"
#include "scanner/engine/host_callbacks.h"
#include "scanner/engine/loader/protocol_loader.h"
#include "scanner/engine/protocol_dispatch.h"
#include "scanner/host/port_table.h"
#include "scanner/host/write_queue.h"
#include "scanner/ui/tests/ui_test_support.h"
#include "scanner/ui/views/memory_view.h"

namespace {

template <typename T>
void Store(T& field, T value) {
    std::atomic_ref<T>(field).store(value, std::memory_order_relaxed);
}
template <typename T>
T Load(const T& field) {
    return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_relaxed);
}
void StoreText(char (&field)[40], const char* text) {
    for (size_t i = 0; i < sizeof field; ++i) Store(field[i], i < std::strlen(text) ? text[i] : '\0');
}
std::string LoadText(const char (&field)[40]) {
    std::string text;
    for (size_t i = 0; i < sizeof field && Load(field[i]) != '\0'; ++i) text.push_back(Load(field[i]));
    return text;
}

// What a protocol writes back: the field set back before each read, and the field as the read
// leaves it.
struct WriteBack {
    void (*setBack)(SCAN_METHOD_STRUCT& m);
    bool (*written)(const SCAN_METHOD_STRUCT& m);
};

// Port 0 with one read method on no device, bound to the protocol (a driver from a protocol folder
// of the test's own when library is given); the view paints its list, and alsoOnTheView looks at
// the methods too, while the port's thread reads the method again and again.
void DrawWhileReading(const char* library, const char* protocol, const char* readLine, const WriteBack& back,
                      void (*alsoOnTheView)() = nullptr) {
    uitest::TestProject project;
    uitest::MessageBoxRecorder boxes;
    project.WriteScanFile(0, std::string("DEVICE, NONE\nPROTOCOL, ") + protocol + "\nBUF_LENGTH, 40\n" + readLine + "\n");
    project.LoadPorts();
    ScanPort* port = GetScanPort(0);
    ASSERT_NE(port, nullptr);
    ASSERT_EQ(port->localPort.readMethodCount, 1);

    // Bound as the port's first scan step binds it.
    vltest::TempDir folder;
    namespace fs = std::filesystem;
    fs::create_directories(fs::path(folder.path()) / "protocol");
    if (library) fs::copy_file(fs::path(VL_PROTOCOL_BIN_DIR) / library, fs::path(folder.path()) / "protocol" / library);
    ProtocolLoader loader(folder.path());
    loader.SetHostCallbacks(EngineHostCallbacks());
    loader.LoadProtocolList(nullptr);
    loader.BindPortProtocol(nullptr, *port, false);
    ASSERT_NE(port->protocolType, PROTOCOL_TYPE_NONE);
    port->started = 1;
    port->acceptWrites = 1;

    uitest::TestViewSite site;
    MemoryViewPort = 0;
    ui::MemoryViewPage() = ui::kPageWord;
    ui::MemoryView view;
    ASSERT_TRUE(site.Open(view, 1000, 700));
    // The drawing stays on the thread that made the view's surfaces, as in the program.
    // Each side goes on until the other has done its share too, so that they overlap.
    SCAN_METHOD_STRUCT& method = port->localPort.readMethods[0];
    std::atomic<bool> done{false};
    std::atomic<int> paints{0};
    int reads = 0;
    int writtenBack = 0;
    std::thread portThread([&] {
        for (; reads < 200 || paints.load() < 50; ++reads) {
            back.setBack(method);
            port->localPort.readPending = 0;
            DispatchRead(port, 0);  // nothing answers on no device: the request is what counts
            if (back.written(method)) ++writtenBack;
        }
        done = true;
    });
    for (; !done.load(); ++paints) {
        site.InvalidateList(nullptr);
        if (alsoOnTheView) alsoOnTheView();
    }
    portThread.join();
    EXPECT_EQ(writtenBack, reads);
    site.Close();
    UnbindPortProtocol(port);
}

// PUMPCON reads one value for a read size of 0, and the method shows 1 from then on.
TEST(MemoryViewRace, AReadSizeADriverWritesBackIsDrawnWithoutARace) {
    DrawWhileReading("pdrv141.so", "DLL-S.D PUMPCON", "READ, 1, R01, 0, 0, 0",
                     {[](SCAN_METHOD_STRUCT& m) { Store<uint16_t>(m.readSize, 0); },
                      [](const SCAN_METHOD_STRUCT& m) { return Load(m.readSize) == 1; }});
}

// The built-in PCD protocol lowers a register read to the 16 registers one request carries.
TEST(MemoryViewRace, AReadSizeABuiltInProtocolLowersIsDrawnWithoutARace) {
    DrawWhileReading(nullptr, "PCD", "READ, 1, R, 0, 0, 40",
                     {[](SCAN_METHOD_STRUCT& m) { Store<uint16_t>(m.readSize, 40); },
                      [](const SCAN_METHOD_STRUCT& m) { return Load(m.readSize) == 16; }});
}

// The FA-M3 Ethernet library numbers word devices from 1 and keeps 1 in place of a start of 0.
TEST(MemoryViewRace, AStartAddressADriverWritesBackIsDrawnWithoutARace) {
    DrawWhileReading("pdrv090.so", "DLL-YOKOGAWA FA-M3 Ethernet2", "READ, 1, D, 0, 0, 2",
                     {[](SCAN_METHOD_STRUCT& m) { Store<int32_t>(m.startAddress, 0); },
                      [](const SCAN_METHOD_STRUCT& m) { return Load(m.startAddress) == 1; }});
}

// Master-K Ethernet upper-cases the device text in the method before it sends it. The host's
// write queue matches read dividers by the type text meanwhile.
TEST(MemoryViewRace, ATypeTextADriverWritesBackIsDrawnAndMatchedWithoutARace) {
    DrawWhileReading("pdrv063.so", "DLL-Master-K Ethernet", "READ, 1, mw, 0, 0, 2",
                     {[](SCAN_METHOD_STRUCT& m) { StoreText(m.typeText, "mw"); },
                      [](const SCAN_METHOD_STRUCT& m) { return LoadText(m.typeText) == "MW"; }},
                     [] { SetReadDivider(0, -1, "MW", -1, 0); });
}

}  // namespace
