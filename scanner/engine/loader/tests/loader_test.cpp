// The protocol list and the binding, on private protocol folders with stand-in driver libraries
// (one defect each) and the reference driver.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

#include "drivers/framework/testkit/kit.h"
#include "platform/message_box.h"
#include "scanner/engine/loader/protocol_loader.h"
#include "scanner/host/scan_port.h"

namespace fs = std::filesystem;

namespace {

using namespace vl::testkit;

struct Box {
    std::string text, caption;
};

// Records the loader's message boxes.
class Boxes {
public:
    Boxes() {
        plat::SetMessageBoxHandler([this](const plat::MessageBoxRequest& r) {
            std::lock_guard lock(mutex_);
            boxes_.push_back({r.text, r.caption});
            return plat::kIdOk;
        });
    }
    ~Boxes() { plat::SetMessageBoxHandler(nullptr); }
    std::vector<Box> Take() {
        std::lock_guard lock(mutex_);
        return std::exchange(boxes_, {});
    }

private:
    std::mutex mutex_;
    std::vector<Box> boxes_;
};

std::string Fixture(const std::string& name) { return std::string(VL_LOADER_FIXTURE_DIR) + "/" + name + ".so"; }

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

void Touch(const std::string& path, int secondsLater) {
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    struct utimbuf t {st.st_atime, st.st_mtime + secondsLater};
    ASSERT_EQ(utime(path.c_str(), &t), 0);
}

const DriverListEntry* Find(const std::vector<DriverListEntry>& list, const std::string& file) {
    for (const DriverListEntry& e : list) {
        if (e.fileName == file) return &e;
    }
    return nullptr;
}

class LoaderTest : public ::testing::Test {
protected:
    void Add(const std::string& fixture, const std::string& as = "") {
        ASSERT_TRUE(folder_.AddFile(Fixture(fixture), as.empty() ? fixture + ".so" : as));
    }
    std::unique_ptr<ProtocolLoader> NewLoader() {
        auto l = std::make_unique<ProtocolLoader>(folder_.ProgramFolder());
        l->SetHostCallbacks(KitHostCallbacks());
        return l;
    }
    ProtocolFolder folder_;
    Boxes boxes_;
};

TEST_F(LoaderTest, EmptyFolderGivesAnEmptyListAndWritesNothing) {
    auto loader = NewLoader();
    loader->LoadProtocolList(nullptr);
    EXPECT_TRUE(loader->DriverList().empty());
    EXPECT_FALSE(fs::exists(loader->ListPath()));
    EXPECT_TRUE(boxes_.Take().empty());
}

TEST_F(LoaderTest, ScanListsEveryLibraryAndReportsVersionFaults) {
    Add("fake_good");
    Add("fake_empty");
    Add("fake_major9");
    Add("fake_no_major");
    Add("fake_no_minor");
    fs::create_directories(folder_.Path() + "/folder.so");          // not a file
    fs::create_directories(folder_.Path() + "/sub");
    folder_.AddFile(Fixture("fake_good"), "sub/deeper.so");           // not in the folder itself
    fs::copy_file(Fixture("fake_good"), folder_.ProgramFolder() + "/beside.so");  // not in protocol/
    WriteFile(folder_.Path() + "/readme.txt", "not a library");

    auto loader = NewLoader();
    loader->LoadProtocolList(nullptr);
    std::vector<DriverListEntry> list = loader->DriverList();
    ASSERT_EQ(list.size(), 5u);

    struct Expect {
        const char* file;
        uint8_t usable;
        const char* title;
        int16_t major, minor;
    } expected[] = {
        {"fake_empty.so", 0, "Not protocol file", 0, 0},
        {"fake_good.so", 1, "FAKE GOOD", 8, 9},
        {"fake_major9.so", 0, "FAKE GOOD", 9, 0},
        {"fake_no_major.so", 0, "FAKE GOOD", 0, 0},
        {"fake_no_minor.so", 0, "FAKE GOOD", 8, 0},
    };
    for (const Expect& x : expected) {
        const DriverListEntry* e = Find(list, x.file);
        ASSERT_NE(e, nullptr) << x.file;
        EXPECT_EQ(e->usable, x.usable) << x.file;
        EXPECT_EQ(e->title, x.title) << x.file;
        EXPECT_EQ(e->versionMajor, x.major) << x.file;
        EXPECT_EQ(e->versionMinor, x.minor) << x.file;
        EXPECT_EQ(e->fileSize, static_cast<int32_t>(fs::file_size(folder_.Path() + "/" + x.file)));
    }
    std::vector<Box> boxes = boxes_.Take();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].text, "DLL Major Version mismatched.\nTARVISK Version = 8\nfake_major9.so file Version = 9");
    EXPECT_EQ(boxes[0].caption, "Major Version Mismatched");
    EXPECT_EQ(boxes[1].text, "DLL Major Version information not found.\nfilename=fake_no_major.so");
    EXPECT_EQ(boxes[1].caption, "Unknown Version");
    EXPECT_EQ(boxes[2].text, "DLL Minor Version information not found.\nfilename=fake_no_minor.so");

    // One line per library: name right-aligned in 20, times in 8 hex digits, size in 10.
    const DriverListEntry* good = Find(list, "fake_good.so");
    char line[256];
    std::snprintf(line, sizeof line, "        fake_good.so,%08X,%08X,%10d,1,FAKE GOOD,8,9,\n", good->fileTimeLow,
                  good->fileTimeHigh, good->fileSize);
    EXPECT_NE(ReadFile(loader->ListPath()).find(line), std::string::npos) << ReadFile(loader->ListPath());

    // A library that is not usable cannot be bound, and says nothing.
    DriverFunctionTable t{};
    EXPECT_EQ(loader->ResolveProtocolType(nullptr, "DLL-NOTHING", t), PROTOCOL_TYPE_NONE);
    EXPECT_TRUE(boxes_.Take().empty());

    // The mismatch is reported again at the next scan that loads the library.
    loader->RefreshProtocolList(nullptr, true);
    EXPECT_EQ(boxes_.Take().size(), 3u);
}

TEST_F(LoaderTest, UnchangedLibrariesAreNotLoadedAgain) {
    Add("fake_good");
    Add("fake_good", "second.so");
    NewLoader()->LoadProtocolList(nullptr);

    // Titles that only the list file knows prove which libraries a later start asks again.
    std::string list = NewLoader()->ListPath();
    std::string text = ReadFile(list);
    for (size_t at; (at = text.find("FAKE GOOD")) != std::string::npos;) text.replace(at, 9, "FROM LIST");
    // The file's names compare without letter case.
    text.replace(text.find("fake_good.so"), 12, "FAKE_GOOD.SO");
    WriteFile(list, text);

    auto second = NewLoader();
    second->LoadProtocolList(nullptr);
    EXPECT_EQ(Find(second->DriverList(), "fake_good.so")->title, "FROM LIST");
    EXPECT_EQ(Find(second->DriverList(), "second.so")->title, "FROM LIST");
    EXPECT_EQ(ReadFile(list), text);  // nothing loaded, nothing rewritten

    Touch(folder_.Path() + "/second.so", 10);
    auto third = NewLoader();
    third->LoadProtocolList(nullptr);
    EXPECT_EQ(Find(third->DriverList(), "fake_good.so")->title, "FROM LIST");
    EXPECT_EQ(Find(third->DriverList(), "second.so")->title, "FAKE GOOD");
    EXPECT_NE(ReadFile(list), text);

    third->RefreshProtocolList(nullptr, true);  // the reload command asks every library
    EXPECT_EQ(Find(third->DriverList(), "fake_good.so")->title, "FAKE GOOD");
}

TEST_F(LoaderTest, BindsByTitleWithoutLetterCaseAndBuiltInsExactly) {
    Add("fake_good");
    auto loader = NewLoader();
    loader->LoadProtocolList(nullptr);
    DriverFunctionTable t{};
    EXPECT_EQ(loader->ResolveProtocolType(nullptr, "DLL-fake good", t), PROTOCOL_TYPE_DRIVER);
    ASSERT_NE(t.module, nullptr);
    EXPECT_NE(t.writeWord, nullptr);
    EXPECT_EQ(t.writeBlock, nullptr);  // optional, this one has none
    EXPECT_EQ(t.getErrMsg, nullptr);
    ProtocolLoader::UnloadDriver(t);
    EXPECT_EQ(t.module, nullptr);

    EXPECT_EQ(loader->ResolveProtocolType(nullptr, "GANTNER", t), PROTOCOL_TYPE_GANTNER);
    EXPECT_EQ(loader->ResolveProtocolType(nullptr, "gantner", t), PROTOCOL_TYPE_NONE);
    EXPECT_EQ(loader->ResolveProtocolType(nullptr, "MASTER-K30/50", t), PROTOCOL_TYPE_MASTER_K30);
    EXPECT_EQ(loader->ResolveProtocolType(nullptr, "Network Client Virtual", t), PROTOCOL_TYPE_NET_CLIENT_VIRTUAL);
    EXPECT_EQ(loader->ResolveProtocolType(nullptr, "DLL-", t), PROTOCOL_TYPE_NONE);
    EXPECT_TRUE(boxes_.Take().empty());
    EXPECT_EQ(loader->DriverChoiceNames(), std::vector<std::string>{"DLL-FAKE GOOD"});
}

TEST_F(LoaderTest, FaultyLibrariesAreReportedAndNotBound) {
    struct Case {
        const char* fixture;
        std::string text;
    } cases[] = {
        {"fake_no_writeword", "ProtocolWriteWord\nProc not found.\nIt's not Protocol file or Version mismatched"},
        {"fake_no_pokeword", "ProtocolSetProcPokeWORD\nProc not found.\nIt's not Protocol file or Version mismatched"},
        {"fake_check1", "LOCAL_PORT_STRUCT Size가 서로 맞지 않습니다.\nDLL과 tarvisk의 버전이 서로 다름"},
        {"fake_check2", "SCAN_METHOD_STRUCT Size가 서로 맞지않습니다.\nDLL과 tarvisk의 버전이 서로 다름"},
        {"fake_check3", "DEVICE_STRUCT Size가 서로 맞지않습니다.\nDLL과 tarvisk의 버전이 서로 다름"},
        {"fake_check7", "STRUCT Size가 서로 맞지않습니다.\nDLL과 tarvisk의 버전이 서로 다름"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        ProtocolFolder folder;
        ASSERT_TRUE(folder.AddFile(Fixture(c.fixture), std::string(c.fixture) + ".so"));
        ProtocolLoader loader(folder.ProgramFolder());
        loader.SetHostCallbacks(KitHostCallbacks());
        loader.LoadProtocolList(nullptr);
        boxes_.Take();
        DriverFunctionTable t{};
        t.read = reinterpret_cast<PFN_ProtocolRead>(0x1);  // a stale value must not survive
        EXPECT_EQ(loader.BindDriver(nullptr, "FAKE GOOD", t), 0);
        EXPECT_EQ(t.module, nullptr);
        EXPECT_EQ(t.read, nullptr);
        std::vector<Box> boxes = boxes_.Take();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, c.text);
        EXPECT_EQ(boxes[0].caption, folder.Path() + "/" + c.fixture + ".so");
    }
}

TEST_F(LoaderTest, OlderDriversWithoutOptionalSettersBind) {
    Add("fake_no_info");
    auto loader = NewLoader();
    loader->LoadProtocolList(nullptr);
    DriverFunctionTable t{};
    EXPECT_EQ(loader->BindDriver(nullptr, "FAKE GOOD", t), 1);
    ProtocolLoader::UnloadDriver(t);
    EXPECT_TRUE(boxes_.Take().empty());
}

TEST_F(LoaderTest, AListFileThatCannotBeWrittenIsReported) {
    Add("fake_good");
    auto loader = NewLoader();
    fs::create_directories(loader->ListPath());  // a folder where the file should be
    loader->LoadProtocolList(nullptr);
    std::vector<Box> boxes = boxes_.Take();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Can't write file.\n" + loader->ListPath());
    EXPECT_EQ(boxes[0].caption, "File Open Error");
    EXPECT_EQ(loader->DriverList().size(), 1u);  // the list itself stays valid
}

TEST_F(LoaderTest, PortBindingCopiesTheOptionAndInitialises) {
    Add("fake_good");
    auto loader = NewLoader();
    loader->LoadProtocolList(nullptr);
    int started = 0;
    loader->SetNetClientMultiStarter([&](ScanPort&) { ++started; });
    ClearHostLogs();

    auto port = std::make_unique<ScanPort>();
    port->active = 1;
    std::strcpy(port->protocolName, "DLL-FAKE GOOD");
    std::strcpy(port->protocolOptionText, "9,1,abc");
    loader->BindPortProtocol(nullptr, *port, false);
    EXPECT_EQ(port->protocolType, PROTOCOL_TYPE_DRIVER);
    EXPECT_STREQ(port->localPort.optionText, "9,1,abc");
    EXPECT_EQ(port->localPort.currentMethod, 7);  // ProtocolInit saw the option text
    EXPECT_EQ(port->localPort.readPending, 77);
    ProtocolLoader::UnloadDriver(port->driver);

    // The dual line with a protocol of its own.
    port->dualUseProtocol = 1;
    std::strcpy(port->dualProtocolName, "Network Client Multi");
    std::strcpy(port->dualProtocolOptionText, "x");
    loader->BindPortProtocol(nullptr, *port, true);
    EXPECT_EQ(port->protocolType, PROTOCOL_TYPE_NET_CLIENT_MULTI);
    EXPECT_EQ(started, 1);
    EXPECT_STREQ(port->localPort.optionText, "x");

    std::strcpy(port->protocolName, "NO SUCH %s%n PROTOCOL");
    loader->BindPortProtocol(nullptr, *port, false);
    EXPECT_EQ(port->protocolType, PROTOCOL_TYPE_NONE);
    EXPECT_EQ(Messages(), std::vector<std::string>{"undefined PROTOCOL type.\nNO SUCH %s%n PROTOCOL"});

    port->active = 0;
    port->protocolType = 99;
    loader->BindPortProtocol(nullptr, *port, false);
    EXPECT_EQ(port->protocolType, 99);  // an inactive port is left alone
}

TEST_F(LoaderTest, DriverOptionDialog) {
    Add("fake_good");
    ASSERT_TRUE(folder_.AddFile(std::string(VL_FRAMEWORK_FIXTURE_DIR) + "/fw_probe_g9.so", "probe.so"));
    auto loader = NewLoader();
    loader->LoadProtocolList(nullptr);
    EXPECT_EQ(loader->ShowDriverOptionDialog(nullptr, "DLL-FAKE GOOD", 0, 0, 0), 1);
    EXPECT_EQ(loader->ShowDriverOptionDialog(nullptr, "DLL-FRAMEWORK PROBE G9", 0, 0, 0), 0);  // shows nothing, 0
    EXPECT_TRUE(boxes_.Take().empty());
    EXPECT_EQ(loader->ShowDriverOptionDialog(nullptr, "DLL-fake good", 0, 0, 0), 0);  // letter case counts here
    EXPECT_EQ(loader->ShowDriverOptionDialog(nullptr, "GANTNER", 0, 0, 0), 0);
    std::vector<Box> boxes = boxes_.Take();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, "This protocol is not supported Config Dialog.");
    EXPECT_EQ(boxes[1].caption, "GANTNER");
}

}  // namespace
