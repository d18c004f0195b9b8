#include "drivers/framework/testkit/driver_under_test.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>

#include "platform/clock.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

namespace vl::testkit {

namespace {

// "pdrv086", "pdrv086.so" or a path to a plug-in built elsewhere (a fixture).
std::string PluginPath(const std::string& plugin) {
    std::string path = plugin.size() > 3 && plugin.compare(plugin.size() - 3, 3, ".so") == 0 ? plugin : plugin + ".so";
    return path.find('/') == std::string::npos ? BinDir() + "/protocol/" + path : path;
}

std::string PluginFile(const std::string& plugin) { return fs::path(PluginPath(plugin)).filename().string(); }

}  // namespace

std::string BinDir() {
    if (const char* dir = std::getenv("VL_TEST_BIN_DIR"); dir && *dir) return dir;
    // Run by hand from build/tests: the program and plug-ins are in build/bin.
    return plat::JoinPath(plat::FolderPart(plat::ProgramFolder()), "bin");
}

ProtocolFolder::ProtocolFolder() {
    std::string templ = (fs::temp_directory_path() / "vl-kit-XXXXXX").string();
    if (char* made = mkdtemp(templ.data())) program_ = made;
    std::error_code ec;
    fs::create_directories(Path(), ec);
}

ProtocolFolder::~ProtocolFolder() {
    std::error_code ec;
    if (!program_.empty()) fs::remove_all(program_, ec);
}

std::string ProtocolFolder::Path() const { return plat::JoinPath(program_, "protocol"); }

bool ProtocolFolder::Add(const std::string& plugin) {
    fs::path source = PluginPath(plugin);
    std::error_code ec;
    if (!fs::is_regular_file(source, ec)) return false;
    fs::create_symlink(source, fs::path(Path()) / source.filename(), ec);
    return !ec;
}

std::vector<std::string> ProtocolFolder::AddAllBuilt() {
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fs::path(BinDir()) / "protocol", ec)) {
        std::string name = e.path().filename().string();
        if (e.is_regular_file() && name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0 &&
            Add(name)) {
            files.push_back(name);
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

bool ProtocolFolder::AddFile(const std::string& sourcePath, const std::string& name) {
    std::error_code ec;
    fs::copy_file(sourcePath, fs::path(Path()) / name, fs::copy_options::overwrite_existing, ec);
    return !ec;
}

void KeepPluginLoaded(const std::string& plugin) {
    static std::mutex mutex;
    static std::set<std::string> kept;
    std::string path = PluginPath(plugin);
    std::lock_guard lock(mutex);
    if (kept.count(path)) return;
    // Never closed: the handle is what keeps the library mapped.
    if (dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)) kept.insert(path);
}

DriverUnderTest::DriverUnderTest(const std::string& plugin, KitPort& port, const BindOptions& options)
    : port_(port) {
    file_ = PluginFile(plugin);
    folder_ = std::make_unique<ProtocolFolder>();
    if (!folder_->Add(plugin)) {
        ADD_FAILURE() << PluginPath(plugin) << " is not built";
        return;
    }
    KeepPluginLoaded(plugin);
    loader_ = std::make_unique<ProtocolLoader>(folder_->ProgramFolder());
    loader_->SetHostCallbacks(options.callbacks ? *options.callbacks : KitHostCallbacks(options.host));
    loader_->RefreshProtocolList(nullptr, false);
    const DriverListEntry* entry = Entry();
    if (!entry || !entry->usable) {
        ADD_FAILURE() << file_ << " is not a usable driver";
        return;
    }
    port_.SetOption(options.optionText);
    if (!loader_->BindDriver(nullptr, entry->title.c_str(), table_)) {
        ADD_FAILURE() << file_ << " did not bind";
        return;
    }
    table_.init(nullptr, &port_.Record());
}

DriverUnderTest::~DriverUnderTest() {
    if (!Bound()) return;
    table_.unInit(&port_.Record());
    ProtocolLoader::UnloadDriver(table_);
}

const DriverListEntry* DriverUnderTest::Entry() const {
    static thread_local DriverListEntry copy;
    if (!loader_) return nullptr;
    for (const DriverListEntry& e : loader_->DriverList()) {
        if (e.fileName == file_) {
            copy = e;
            return &copy;
        }
    }
    return nullptr;
}

std::string DriverUnderTest::Title() const {
    const DriverListEntry* e = Entry();
    return e ? e->title : std::string();
}

int DriverUnderTest::MinorVersion() const {
    const DriverListEntry* e = Entry();
    return e ? e->versionMinor : 0;
}

int32_t DriverUnderTest::ReadStep(int methodIndex) {
    if (!Bound()) return -1;
    LOCAL_PORT_STRUCT& rec = port_.Record();
    rec.currentMethod = methodIndex;
    int32_t r = table_.read(&rec, methodIndex);
    // The scan step clears the flag after every result but "in progress".
    if (r != PROTOCOL_PENDING) rec.readPending = 0;
    return r;
}

std::vector<int32_t> DriverUnderTest::Read(int methodIndex, uint32_t stepMs, int maxSteps) {
    std::vector<int32_t> results;
    for (int i = 0; i < maxSteps; ++i) {
        int32_t r = ReadStep(methodIndex);
        results.push_back(r);
        if (r != PROTOCOL_PENDING) break;
        plat::SleepMs(stepMs);
    }
    return results;
}

namespace {
std::string AddressHex(int32_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(address));
    return text;
}
}  // namespace

int32_t DriverUnderTest::WriteBit(int32_t station, int32_t address, uint16_t value, const char* extra1,
                                  uint16_t extra2) {
    if (!Bound()) return -1;
    return table_.writeBit(&port_.Record(), station, address, value, extra1, extra2, AddressHex(address).c_str());
}

int32_t DriverUnderTest::WriteWord(int32_t station, int32_t address, double value, const char* extra1,
                                   uint16_t extra2) {
    if (!Bound()) return -1;
    return table_.writeWord(&port_.Record(), station, address, value, extra1, extra2,
                            AddressHex(address).c_str());
}

int32_t DriverUnderTest::WriteBlock(int32_t station, int32_t address, const void* block, int16_t count,
                                    uint8_t blockType, const char* extra1, uint16_t extra2) {
    if (!Bound()) return -1;
    if (!table_.writeBlock) return PROTOCOL_NOT_IMPLEMENTED;
    return table_.writeBlock(&port_.Record(), station, address, block, extra1, extra2,
                             AddressHex(address).c_str(), count, blockType);
}

std::string DriverUnderTest::ErrorText() const {
    if (!Bound() || !table_.getErrMsg2) return std::string();
    char text[VL_DRIVER_ERROR_TEXT_SIZE] = {};
    table_.getErrMsg2(&port_.Record(), text);
    text[sizeof text - 1] = '\0';
    return text;
}

void DriverUnderTest::DrawTitle(RecordingDraw& draw, int32_t x, int32_t y) {
    if (Bound()) table_.drawMethodTitle(draw.Context(), x, y);
}

void DriverUnderTest::DrawMethod(RecordingDraw& draw, int methodIndex, int32_t x, int32_t y) {
    LOCAL_PORT_STRUCT& rec = port_.Record();
    if (!Bound() || methodIndex < 0 || methodIndex >= rec.readMethodCount) return;
    table_.drawMethod(&rec, draw.Context(), x, y, &rec.readMethods[methodIndex]);
}

std::vector<int32_t> RowOffsetsFromCaptions(DriverUnderTest& driver, int methodIndex,
                                            const VL_TEXT_METRICS& metrics) {
    RecordingDraw title(metrics), row(metrics);
    driver.DrawTitle(title, 0, 0);
    driver.DrawMethod(row, methodIndex, 0, 0);
    const auto& captions = title.Calls();
    const auto& cells = row.Calls();
    std::vector<int32_t> offsets;
    if (captions.size() != cells.size()) return offsets;
    for (size_t i = 0; i < cells.size(); ++i) {
        const bool rectangles =
            captions[i].kind == RecordingDraw::Call::DrawText && cells[i].kind == RecordingDraw::Call::DrawText;
        if (!rectangles) return {};
        offsets.push_back(cells[i].rect.left - captions[i].rect.left);
    }
    return offsets;
}

std::pair<int32_t, int32_t> ReadSizeCellEdges(DriverUnderTest& driver, int methodIndex,
                                              const VL_TEXT_METRICS& metrics) {
    RecordingDraw row(metrics);
    driver.DrawMethod(row, methodIndex, 0, 0);
    const auto& cells = row.Calls();
    if (cells.size() < 5 || cells[4].kind != RecordingDraw::Call::DrawText) return {0, 0};
    return {cells[4].rect.left, cells[4].rect.right};
}

}  // namespace vl::testkit
