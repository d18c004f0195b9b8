// Plug-ins through the real loader: every plug-in the build produced, and the framework probe in
// each generation (exports, ProtocolInit, stores, failure text, host functions withheld).
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "drivers/framework/testkit/kit.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;

// The names a shared library exports (defined global and weak dynamic symbols), read from its
// dynamic symbol table alone: a sanitizer build's plug-in runs to megabytes, the table and its
// names to a few kilobytes.
std::set<std::string> ExportedNames(const std::string& path) {
    std::set<std::string> names;
    std::ifstream in(path, std::ios::binary);
    auto readAt = [&](uint64_t offset, void* into, uint64_t count) {
        in.clear();
        in.seekg(static_cast<std::streamoff>(offset));
        in.read(static_cast<char*>(into), static_cast<std::streamsize>(count));
        return in && static_cast<uint64_t>(in.gcount()) == count;
    };
    Elf64_Ehdr eh{};
    if (!readAt(0, &eh, sizeof eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 ||
        eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_shentsize != sizeof(Elf64_Shdr)) {
        ADD_FAILURE() << path << " is not a 64-bit ELF file";
        return names;
    }
    std::vector<Elf64_Shdr> sections(eh.e_shnum);
    if (!readAt(eh.e_shoff, sections.data(), sections.size() * sizeof(Elf64_Shdr))) {
        ADD_FAILURE() << path << ": its section headers lie past its end";
        return names;
    }
    for (const Elf64_Shdr& table : sections) {
        if (table.sh_type != SHT_DYNSYM) continue;
        if (table.sh_link >= sections.size()) {
            ADD_FAILURE() << path << ": the dynamic symbols name no string table";
            return names;
        }
        const Elf64_Shdr& text = sections[table.sh_link];
        std::vector<Elf64_Sym> symbols(table.sh_size / sizeof(Elf64_Sym));
        std::string strings(text.sh_size, '\0');
        if (!readAt(table.sh_offset, symbols.data(), symbols.size() * sizeof(Elf64_Sym)) ||
            !readAt(text.sh_offset, strings.data(), strings.size())) {
            ADD_FAILURE() << path << ": the dynamic symbols lie past its end";
            return names;
        }
        for (const Elf64_Sym& sym : symbols) {
            const int bind = ELF64_ST_BIND(sym.st_info);
            if (sym.st_shndx == SHN_UNDEF || sym.st_name == 0 || (bind != STB_GLOBAL && bind != STB_WEAK)) continue;
            if (sym.st_name >= strings.size()) {
                ADD_FAILURE() << path << ": a symbol's name lies past its string table";
                continue;
            }
            names.insert(std::string(strings.c_str() + sym.st_name));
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

// Each plug-in's generation as its device's documentation states it: the minor version, which
// fixes the export count (7: 47 exports, 8: 48 with ProtocolWriteBlock, 9: 50).
const std::map<std::string, int> kDocumentedMinor = {
    // minor version 7 (47 exports)
    {"pdrv001", 7}, {"pdrv008", 7}, {"pdrv011", 7}, {"pdrv013", 7}, {"pdrv016", 7}, {"pdrv017", 7},
    {"pdrv018", 7}, {"pdrv020", 7}, {"pdrv021", 7}, {"pdrv023", 7}, {"pdrv024", 7}, {"pdrv027", 7},
    {"pdrv029", 7}, {"pdrv031", 7}, {"pdrv032", 7}, {"pdrv035", 7}, {"pdrv037", 7}, {"pdrv038", 7},
    {"pdrv039", 7}, {"pdrv040", 7}, {"pdrv041", 7}, {"pdrv043", 7}, {"pdrv044", 7}, {"pdrv045", 7},
    {"pdrv046", 7}, {"pdrv047", 7}, {"pdrv053", 7}, {"pdrv055", 7}, {"pdrv056", 7}, {"pdrv057", 7},
    {"pdrv058", 7}, {"pdrv059", 7}, {"pdrv060", 7}, {"pdrv061", 7}, {"pdrv062", 7}, {"pdrv063", 7},
    {"pdrv064", 7}, {"pdrv065", 7}, {"pdrv067", 7}, {"pdrv068", 7}, {"pdrv069", 7}, {"pdrv070", 7},
    {"pdrv073", 7}, {"pdrv074", 7}, {"pdrv075", 7}, {"pdrv076", 7}, {"pdrv077", 7}, {"pdrv078", 7},
    {"pdrv079", 7}, {"pdrv080", 7}, {"pdrv081", 7}, {"pdrv082", 7}, {"pdrv083", 7}, {"pdrv084", 7},
    {"pdrv085", 7}, {"pdrv089", 7}, {"pdrv091", 7}, {"pdrv093", 7}, {"pdrv094", 7}, {"pdrv095", 7},
    {"pdrv096", 7}, {"pdrv097", 7}, {"pdrv098", 7}, {"pdrv100", 7}, {"pdrv101", 7}, {"pdrv102", 7},
    {"pdrv103", 7}, {"pdrv104", 7}, {"pdrv105", 7}, {"pdrv107", 7}, {"pdrv109", 7}, {"pdrv110", 7},
    {"pdrv112", 7}, {"pdrv115", 7}, {"pdrv116", 7}, {"pdrv117", 7}, {"pdrv118", 7}, {"pdrv119", 7},
    {"pdrv120", 7}, {"pdrv121", 7}, {"pdrv122", 7}, {"pdrv124", 7}, {"pdrv125", 7}, {"pdrv126", 7},
    {"pdrv127", 7}, {"pdrv131", 7}, {"pdrv132", 7}, {"pdrv134", 7}, {"pdrv135", 7}, {"pdrv137", 7},
    {"pdrv138", 7}, {"pdrv139", 7}, {"pdrv141", 7}, {"pdrv142", 7}, {"pdrv143", 7}, {"pdrv144", 7},
    {"pdrv145", 7}, {"pdrv146", 7}, {"pdrv149", 7}, {"pdrv150", 7}, {"pdrv155", 7}, {"pdrv156", 7},
    {"pdrv158", 7}, {"pdrv159", 7}, {"pdrv160", 7}, {"pdrv161", 7}, {"pdrv162", 7}, {"pdrv164", 7},
    {"pdrv165", 7}, {"pdrv166", 7}, {"pdrv167", 7}, {"pdrv168", 7}, {"pdrv169", 7}, {"pdrv170", 7},
    {"pdrv171", 7}, {"pdrv172", 7}, {"pdrv173", 7}, {"pdrv174", 7}, {"pdrv176", 7}, {"pdrv177", 7},
    {"pdrv178", 7}, {"pdrv179", 7}, {"pdrv180", 7}, {"pdrv181", 7}, {"pdrv182", 7}, {"pdrv183", 7},
    {"pdrv184", 7}, {"pdrv185", 7}, {"pdrv186", 7}, {"pdrv187", 7}, {"pdrv188", 7}, {"pdrv191", 7},
    {"pdrv192", 7}, {"pdrv194", 7}, {"pdrv197", 7}, {"pdrv199", 7}, {"pdrv200", 7}, {"pdrv205", 7},
    {"pdrv206", 7}, {"pdrv208", 7}, {"pdrv209", 7}, {"pdrv210", 7}, {"pdrv212", 7}, {"pdrv213", 7},
    {"pdrv215", 7}, {"pdrv217", 7}, {"pdrv218", 7}, {"pdrv220", 7}, {"pdrv221", 7}, {"pdrv222", 7},
    {"pdrv223", 7}, {"pdrv225", 7}, {"pdrv227", 7}, {"pdrv228", 7}, {"pdrv229", 7}, {"pdrv230", 7},
    {"pdrv231", 7}, {"pdrv232", 7}, {"pdrv233", 7}, {"pdrv234", 7}, {"pdrv235", 7}, {"pdrv236", 7},
    {"pdrv237", 7}, {"pdrv238", 7}, {"pdrv239", 7}, {"pdrv240", 7}, {"pdrv241", 7}, {"pdrv242", 7},
    {"pdrv243", 7},
    // minor version 8 (48 exports)
    {"pdrv004", 8}, {"pdrv007", 8}, {"pdrv030", 8}, {"pdrv036", 8}, {"pdrv050", 8}, {"pdrv054", 8},
    {"pdrv066", 8}, {"pdrv071", 8}, {"pdrv113", 8}, {"pdrv133", 8}, {"pdrv157", 8}, {"pdrv198", 8},
    {"pdrv204", 8},
    // minor version 9 (50 exports)
    {"pdrv002", 9}, {"pdrv003", 9}, {"pdrv005", 9}, {"pdrv006", 9}, {"pdrv009", 9}, {"pdrv010", 9},
    {"pdrv012", 9}, {"pdrv014", 9}, {"pdrv015", 9}, {"pdrv019", 9}, {"pdrv022", 9}, {"pdrv025", 9},
    {"pdrv026", 9}, {"pdrv028", 9}, {"pdrv033", 9}, {"pdrv034", 9}, {"pdrv042", 9}, {"pdrv048", 9},
    {"pdrv049", 9}, {"pdrv051", 9}, {"pdrv052", 9}, {"pdrv072", 9}, {"pdrv086", 9}, {"pdrv087", 9},
    {"pdrv088", 9}, {"pdrv090", 9}, {"pdrv092", 9}, {"pdrv099", 9}, {"pdrv106", 9}, {"pdrv108", 9},
    {"pdrv111", 9}, {"pdrv114", 9}, {"pdrv123", 9}, {"pdrv128", 9}, {"pdrv129", 9}, {"pdrv130", 9},
    {"pdrv136", 9}, {"pdrv140", 9}, {"pdrv147", 9}, {"pdrv148", 9}, {"pdrv151", 9}, {"pdrv152", 9},
    {"pdrv153", 9}, {"pdrv154", 9}, {"pdrv163", 9}, {"pdrv175", 9}, {"pdrv189", 9}, {"pdrv190", 9},
    {"pdrv193", 9}, {"pdrv195", 9}, {"pdrv196", 9}, {"pdrv201", 9}, {"pdrv202", 9}, {"pdrv203", 9},
    {"pdrv207", 9}, {"pdrv211", 9}, {"pdrv214", 9}, {"pdrv216", 9}, {"pdrv219", 9}, {"pdrv224", 9},
    {"pdrv226", 9},
};

std::string FixturePath(const std::string& name) { return std::string(VL_FIXTURE_DIR) + "/" + name + ".so"; }

TEST(Plugins, GenerationsExportExactlyTheirSet) {
    EXPECT_EQ(ExpectedExports(7).size(), 47u);
    EXPECT_EQ(ExpectedExports(8).size(), 48u);
    EXPECT_EQ(ExpectedExports(9).size(), 50u);
}

std::vector<std::string> DocumentedPlugins() {
    std::vector<std::string> names;
    for (const auto& [name, minor] : kDocumentedMinor) names.push_back(name);
    return names;
}

// What the build put in bin/protocol is exactly the documented set.
TEST(Plugins, EveryBuiltPluginIsDocumented) {
    std::set<std::string> built;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(BinDir() + "/protocol", ec)) {
        const std::filesystem::path& p = e.path();
        if (e.is_regular_file() && p.extension() == ".so") built.insert(p.stem().string());
    }
    ASSERT_FALSE(built.empty()) << "no plug-ins in " << BinDir() << "/protocol";
    std::vector<std::string> documented = DocumentedPlugins();
    EXPECT_EQ(built, std::set<std::string>(documented.begin(), documented.end()));
}

// One case a plug-in, so ctest loads them side by side: each through the real loader from a
// protocol folder of its own.
class EveryPlugin : public testing::TestWithParam<std::string> {};

TEST_P(EveryPlugin, LoadsThroughTheLoader) {
    const std::string& name = GetParam();
    ProtocolFolder folder;
    ASSERT_TRUE(folder.Add(name)) << name << ".so is not in " << BinDir() << "/protocol";
    ProtocolLoader loader(folder.ProgramFolder());
    loader.SetHostCallbacks(KitHostCallbacks());
    loader.RefreshProtocolList(nullptr, false);
    std::vector<DriverListEntry> list = loader.DriverList();
    ASSERT_EQ(list.size(), 1u);
    const DriverListEntry& e = list[0];
    EXPECT_EQ(e.fileName, name + ".so");
    EXPECT_EQ(e.usable, 1);
    EXPECT_EQ(e.versionMajor, 8);
    EXPECT_EQ(e.versionMinor, kDocumentedMinor.at(name));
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

INSTANTIATE_TEST_SUITE_P(Plugins, EveryPlugin, testing::ValuesIn(DocumentedPlugins()),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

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
