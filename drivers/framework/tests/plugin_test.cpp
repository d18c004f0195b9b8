// Plug-ins through the real loader: every plug-in the build produced, and the framework probe in
// each generation (exports, ProtocolInit, stores, failure text, host functions withheld).
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "drivers/framework/testkit/kit.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;

// The names a shared library exports (defined dynamic symbols).
std::set<std::string> ExportedNames(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string elf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::set<std::string> names;
    if (elf.size() < sizeof(Elf64_Ehdr) || elf.compare(0, 4, ELFMAG) != 0 || elf[EI_CLASS] != ELFCLASS64) {
        ADD_FAILURE() << path << " is not a 64-bit ELF file";
        return names;
    }
    const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(elf.data());
    auto section = [&](size_t i) {
        return reinterpret_cast<const Elf64_Shdr*>(elf.data() + eh->e_shoff + i * eh->e_shentsize);
    };
    for (size_t i = 0; i < eh->e_shnum; ++i) {
        const Elf64_Shdr* sh = section(i);
        if (sh->sh_type != SHT_DYNSYM) continue;
        const Elf64_Shdr* strings = section(sh->sh_link);
        for (size_t off = 0; off + sizeof(Elf64_Sym) <= sh->sh_size; off += sizeof(Elf64_Sym)) {
            const auto* sym = reinterpret_cast<const Elf64_Sym*>(elf.data() + sh->sh_offset + off);
            int bind = ELF64_ST_BIND(sym->st_info);
            if (sym->st_shndx == SHN_UNDEF || sym->st_name == 0 || (bind != STB_GLOBAL && bind != STB_WEAK)) continue;
            names.insert(elf.data() + strings->sh_offset + sym->st_name);
        }
    }
    return names;
}

// The exports of a generation, by name.
std::set<std::string> ExpectedExports(int minor) {
    std::set<std::string> s = {
        "ProtocolGetDriverTitle", "ProtocolGetDriverVersionMajor", "ProtocolGetDriverVersionMinor",
        "ProtocolCheckStruct", "ProtocolInit", "ProtocolUnInit", "ProtocolDrawMethodTitle",
        "ProtocolDrawMethod", "ProtocolRead", "ProtocolWriteBit", "ProtocolWriteWord", "ProtocolGetErrMsg",
        "ProtocolGetErrMsg2", "ProtocolConfigOption", "ProtocolConfigOption_8_2"};
#define VL_NAME(num, name, ret, params, kind, gen) \
    if (gen <= minor) s.insert("ProtocolSetProc" #name);
    VL_HOST_CALLBACKS(VL_NAME)
#undef VL_NAME
    if (minor >= 8) s.insert("ProtocolWriteBlock");
    return s;
}

std::string FixturePath(const std::string& name) { return std::string(VL_FIXTURE_DIR) + "/" + name + ".so"; }

TEST(Plugins, GenerationsExportExactlyTheirSet) {
    EXPECT_EQ(ExpectedExports(7).size(), 47u);
    EXPECT_EQ(ExpectedExports(8).size(), 48u);
    EXPECT_EQ(ExpectedExports(9).size(), 50u);
}

TEST(Plugins, EveryBuiltPluginLoadsThroughTheLoader) {
    ProtocolFolder folder;
    std::vector<std::string> files = folder.AddAllBuilt();
    ASSERT_FALSE(files.empty()) << "no plug-ins in " << BinDir() << "/protocol";
    ProtocolLoader loader(folder.ProgramFolder());
    loader.SetHostCallbacks(KitHostCallbacks());
    loader.RefreshProtocolList(nullptr, false);
    std::vector<DriverListEntry> list = loader.DriverList();
    ASSERT_EQ(list.size(), files.size());
    for (const DriverListEntry& e : list) {
        SCOPED_TRACE(e.fileName);
        EXPECT_EQ(e.usable, 1);
        EXPECT_EQ(e.versionMajor, 8);
        EXPECT_TRUE(e.versionMinor >= 7 && e.versionMinor <= 9) << e.versionMinor;
        EXPECT_NE(e.title, kNotProtocolFile);
        std::set<std::string> names = ExportedNames(folder.Path() + "/" + e.fileName);
        // One plug-in exports its title-drawing hook a second time, under its decorated name.
        names.erase("_Z27ProcProtocolDrawMethodTitleP13VlDrawContextii");
        EXPECT_EQ(names, ExpectedExports(e.versionMinor));

        KitPort port;
        DriverFunctionTable t{};
        ASSERT_EQ(loader.BindDriver(nullptr, e.title.c_str(), t), 1);
        EXPECT_EQ(t.writeBlock != nullptr, e.versionMinor >= 8);
        // The record may still point at the text of an earlier binding, freed with that binding:
        // a new binding starts without a failure text and leaves the old pointer alone.
        static char earlier[] = "left by an earlier binding";
        port.Record().errorText = earlier;
        t.init(nullptr, &port.Record());
        char text[VL_DRIVER_ERROR_TEXT_SIZE] = "x";
        t.getErrMsg2(&port.Record(), text);
        EXPECT_STREQ(text, "");
        t.unInit(&port.Record());
        ProtocolLoader::UnloadDriver(t);
    }
}

struct Generation {
    const char* fixture;
    int minor;
    bool raisesTimeouts;
};

const Generation kGenerations[] = {
    {"fw_probe_g7", 7, false},
    {"fw_probe_g8", 8, true},
    {"fw_probe_g8_keep", 8, false},
    {"fw_probe_g9", 9, true},
};

// Binds a fixture through a private protocol folder.
class Probe {
public:
    Probe(const Generation& g, KitPort& port, HostOptions host = HostOptions{}) : port_(port) {
        EXPECT_TRUE(folder_.AddFile(FixturePath(g.fixture), std::string(g.fixture) + ".so")) << g.fixture;
        loader_ = std::make_unique<ProtocolLoader>(folder_.ProgramFolder());
        loader_->SetHostCallbacks(KitHostCallbacks(host));
        loader_->RefreshProtocolList(nullptr, false);
        std::vector<DriverListEntry> list = loader_->DriverList();
        if (list.size() != 1) {
            ADD_FAILURE() << g.fixture << " not listed";
            return;
        }
        entry_ = list[0];
        if (loader_->BindDriver(nullptr, entry_.title.c_str(), table_)) table_.init(nullptr, &port_.Record());
    }
    ~Probe() {
        if (!table_.module) return;
        table_.unInit(&port_.Record());
        ProtocolLoader::UnloadDriver(table_);
    }
    int32_t Run(const char* type, int32_t cell, int size = 0, int dataType = DATA_TYPE_WORD) {
        int m = port_.AddMethod(Method().Type(type).Start(cell).Size(size).Data(dataType));
        return table_.read(&port_.Record(), m);
    }
    const DriverFunctionTable& Table() const { return table_; }
    const DriverListEntry& Entry() const { return entry_; }
    std::string Path() const { return folder_.Path() + "/" + entry_.fileName; }

private:
    KitPort& port_;
    ProtocolFolder folder_;
    std::unique_ptr<ProtocolLoader> loader_;
    DriverFunctionTable table_{};
    DriverListEntry entry_;
};

TEST(Generations, ExportsVersionAndTimeOuts) {
    for (const Generation& g : kGenerations) {
        SCOPED_TRACE(g.fixture);
        for (int32_t given : {0, 99, -5, 100, 7000}) {
            KitPort port;
            port.Record().readTimeoutMs = given;
            port.Record().writeTimeoutMs = given;
            Probe probe(g, port);
            ASSERT_NE(probe.Table().module, nullptr);
            EXPECT_EQ(probe.Entry().versionMinor, g.minor);
            int32_t expected = (g.raisesTimeouts && given < 100) ? 2000 : given;
            EXPECT_EQ(port.Record().readTimeoutMs, expected) << given;
            EXPECT_EQ(port.Record().writeTimeoutMs, expected) << given;
            if (given == 0) {
                EXPECT_EQ(ExportedNames(probe.Path()), ExpectedExports(g.minor));
                EXPECT_EQ(probe.Table().writeBlock != nullptr, g.minor >= 8);
            }
        }
    }
}

TEST(Generations, StoresPickTheirHostFunctionByGeneration) {
    struct Case {
        const char* fixture;
        bool byPortHost;
        StoreVia via;
        int32_t address;
    } cases[] = {
        {"fw_probe_g9", true, StoreVia::Port, 70000},
        {"fw_probe_g9", false, StoreVia::Record, 4464},
        {"fw_probe_g8", true, StoreVia::Port, 70000},
        {"fw_probe_g7", true, StoreVia::Record, 4464},  // even on a host that offers by-port stores
        {"fw_probe_g7", false, StoreVia::Record, 4464},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + (c.byPortHost ? " by-port host" : " older host"));
        const Generation& g = *std::find_if(std::begin(kGenerations), std::end(kGenerations),
                                            [&](const Generation& x) { return std::string(x.fixture) == c.fixture; });
        KitPort port;
        HostOptions host;
        host.byPortStores = c.byPortHost;
        Probe probe(g, port, host);
        for (const char* type : {"W", "D", "F", "S"}) {
            port.ClearLogs();
            EXPECT_EQ(probe.Run(type, 70000, 3), PROTOCOL_OK);
            ASSERT_EQ(port.Stores().size(), 1u) << type;
            EXPECT_EQ(port.Stores()[0].via, c.via) << type;
            EXPECT_EQ(port.Stores()[0].address, c.address) << type;
        }
        // DOUBLE and INT64 exist by port number only; the base generation cuts the address.
        port.ClearLogs();
        probe.Run("DB", 70000, 3);
        probe.Run("I", 70000, 3);
        if (c.byPortHost) {
            ASSERT_EQ(port.Stores().size(), 2u);
            EXPECT_EQ(port.Stores()[0].address, g.minor == 7 ? 4464 : 70000);
        } else {
            EXPECT_TRUE(port.Stores().empty());
        }
    }
}

TEST(Generations, PokeValueByTheMethodsDataType) {
    KitPort port;
    Probe probe(kGenerations[3], port);
    struct Case {
        const char* type;
        int dataType;
        std::vector<StoreExpect> stores;
    } cases[] = {
        {"VD:65537.9", DATA_TYPE_WORD, {{DATA_TYPE_WORD, 5, 1}}},
        {"VD:65537.9", DATA_TYPE_DWORD, {{DATA_TYPE_DWORD, 5, 65537}}},
        {"VD:65537.9", DATA_TYPE_FLOAT, {{DATA_TYPE_FLOAT, 5, 65537.9}}},
        {"VD:65537.9", DATA_TYPE_STRING, {{DATA_TYPE_STRING, 5, 0, "65537.900000"}}},
        {"VD:65537.9", DATA_TYPE_DOUBLE, {{DATA_TYPE_DOUBLE, 5, 65537.9}}},
        {"VD:-65537.9", DATA_TYPE_INT64, {{DATA_TYPE_INT64, 5, -65537}}},
        {"VD:65537.9", 9, {{DATA_TYPE_WORD, 5, 1}}},  // an unknown type stores as WORD
        {"VI:5", DATA_TYPE_STRING, {{DATA_TYPE_STRING, 5, 0, "5.000000"}}},
        {"VI:4294967297", DATA_TYPE_DWORD, {{DATA_TYPE_DWORD, 5, 1}}},
        {"VI:-2", DATA_TYPE_FLOAT, {{DATA_TYPE_FLOAT, 5, -2}}},
        {"WDF:70000.7", DATA_TYPE_WORD, WordDwordFloat(5, 70000.7)},
        {"WDF:0.9", DATA_TYPE_WORD, WordDwordFloat(5, 0.9)},  // WORD and DWORD 0
        {"WDF:65535.9", DATA_TYPE_WORD,
         {{DATA_TYPE_WORD, 5, 65535}, {DATA_TYPE_DWORD, 5, 65535}, {DATA_TYPE_FLOAT, 5, 65535.9}}},
    };
    for (const Case& c : cases) {
        port.ClearLogs();
        EXPECT_EQ(probe.Run(c.type, 5, 0, c.dataType), PROTOCOL_OK);
        ExpectStores(port, c.stores, std::string(c.type) + " type " + std::to_string(c.dataType));
    }
}

TEST(Generations, OptionalHostFunctionsAnswerForAMissingHost) {
    KitPort port;
    HostOptions older;
    older.commBreak = false;
    Probe probe(kGenerations[3], port, older);
    probe.Run("BRK", 1);
    probe.Run("EN", 2);
    EXPECT_EQ(port.Word(1), 0);
    EXPECT_EQ(port.Word(2), 1);

    KitPort other;
    Probe withBreak(kGenerations[3], other);
    withBreak.Run("BRK", 1);
    EXPECT_EQ(other.Word(1), 1);  // the kit's serial line answers 1
}

TEST(Generations, FailureTextMessagesAndQueuedWrites) {
    KitPort port;
    Probe probe(kGenerations[0], port);
    const DriverFunctionTable& t = probe.Table();
    EXPECT_EQ(probe.Run("ERR:Device said 100%s done %n", 0), PROTOCOL_DRIVER_ERROR);
    char text[VL_DRIVER_ERROR_TEXT_SIZE] = {};
    t.getErrMsg2(&port.Record(), text);
    EXPECT_STREQ(text, "Device said 100%s done %n");
    t.getErrMsg(text);
    EXPECT_STREQ(text, "Protocol error message. Message can display in HALVOREN Version 8.4.3 or later.");
    // ProtocolUnInit frees the text (LeakSanitizer watches) and leaves no pointer to it; the next
    // binding of the record reports none.
    t.unInit(&port.Record());
    EXPECT_EQ(port.Record().errorText, nullptr);
    t.init(nullptr, &port.Record());
    t.getErrMsg2(&port.Record(), text);
    EXPECT_STREQ(text, "");

    ClearHostLogs();
    probe.Run("MSG:hello %d", 0);
    probe.Run("QUEUE", 0x12345, 9);
    EXPECT_EQ(Messages(), std::vector<std::string>{"hello %d"});
    std::vector<QueuedWrite> writes = QueuedWrites();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].address, 0x2345);
    EXPECT_EQ(writes[0].port, port.Number());
    EXPECT_EQ(writes[0].value, 9.0);
}

TEST(Generations, SettersCheckStructAndConfigOption) {
    KitPort port;
    Probe probe(kGenerations[3], port);
    void* module = probe.Table().module;
    auto setMessage = reinterpret_cast<PFN_ProtocolSetProcMessageDisplay>(dlsym(module, "ProtocolSetProcMessageDisplay"));
    ASSERT_NE(setMessage, nullptr);
    PFN_MessageDisplay fn = KitHostCallbacks().MessageDisplay;
    EXPECT_EQ(setMessage(fn), fn);

    auto check = reinterpret_cast<PFN_ProtocolCheckStruct>(dlsym(module, "ProtocolCheckStruct"));
    ASSERT_NE(check, nullptr);
    const int32_t L = sizeof(LOCAL_PORT_STRUCT), S = sizeof(SCAN_METHOD_STRUCT), D = sizeof(DEVICE_STRUCT);
    EXPECT_EQ(check(L, S, D), 0);
    EXPECT_EQ(check(L + 65536, S, D), 0);  // only the low 16 bits count
    EXPECT_EQ(check(L, S + 1, D + 1), 2);
    EXPECT_EQ(check(L + 1, S, D), 1);
    EXPECT_EQ(check(L, S, D + 1), 3);

    auto option = reinterpret_cast<PFN_ProtocolConfigOption_8_2>(dlsym(module, "ProtocolConfigOption_8_2"));
    ASSERT_NE(option, nullptr);
    EXPECT_EQ(option(nullptr, 1, 2, 3), 0);
}

}  // namespace
