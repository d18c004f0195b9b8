// Orbelink through its exported C functions: the test links libOrbelink.so as any user would,
// and reaches into the named regions with the platform's shared memory only to inspect them or
// to damage them the way a stale block or a foreign program could.
#include "tagshare/Orbelink.h"
#include "tagshare/TagShareLayout.h"

#include "common/checksum.h"
#include "platform/env.h"
#include "platform/shared_memory.h"
#include "platform/testsupport/as_user.h"
#include "platform/testsupport/lock_folder_cleanup.h"
#include "platform/testsupport/scoped_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" int OrbelinkCUserRoundTrip(void);

namespace {

using tagshare::SHARED_TAG_MAP_INFO;
using tagshare::SHARED_TAG_MAP_NUMBER;
using tagshare::SHARED_TAG_READ;
using tagshare::SHARED_TAG_WRITE;

struct TagDecl {
    const char16_t* name;
    int32_t type;
};

void Publish(const std::vector<TagDecl>& tags, int32_t maxStringLength = 32) {
    SharedTagServerInit(static_cast<int32_t>(tags.size()), maxStringLength);
    for (size_t i = 0; i < tags.size(); ++i)
        SharedTagServerInitTag(static_cast<int32_t>(i), tags[i].name, tags[i].type);
    SharedTagServerInitSTRING();
}

struct DoubleRead {
    int32_t result;
    int32_t hint;
    double value;
};

DoubleRead ReadDouble(const char16_t* name, int32_t hint = -1) {
    DoubleRead r{0, hint, -7.0};
    r.result = SharedTagClientGetDOUBLE(name, &r.hint, &r.value);
    return r;
}

struct StringRead {
    int32_t result;
    int32_t hint;
    std::u16string text;
};

StringRead ReadString(const char16_t* name, int32_t count = 300, int32_t hint = -1) {
    std::vector<char16_t> buffer(static_cast<size_t>(count) + 1, u'#');
    buffer.back() = 0;
    StringRead r{0, hint, {}};
    r.result = SharedTagClientGetSTRING(name, &r.hint, buffer.data(), count);
    r.text.assign(buffer.data(), std::char_traits<char16_t>::length(buffer.data()));
    return r;
}

// Takes the pending request, if any, as the record the server program would see.
bool TakeWrite(SHARED_TAG_WRITE& item) {
    return SharedTagServerGetWriteItem(&item, sizeof item) == 1;
}

int PublishedMapNumber() {
    plat::SharedMemory region;
    if (!region.Open(tagshare::kMapNumberName, false)) return -1;
    return static_cast<const SHARED_TAG_MAP_NUMBER*>(region.data())->mapNumber;
}

std::string Name(const char* pattern, int n) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, n);
    return text;
}

class Orbelink : public ::testing::Test {
protected:
    void TearDown() override {
        SharedTagClientUnInit();
        SharedTagServerUnInit();
    }
};

// ---- the library's face ------------------------------------------------------------------------

TEST(OrbelinkLibrary, ExportsOnlyTheFourteenEntryPoints) {
    const char* dir = std::getenv("VL_TEST_BIN_DIR");
    ASSERT_NE(dir, nullptr);
    std::string command = std::string("nm -D --defined-only ") + dir + "/libOrbelink.so";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> symbols;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        std::istringstream fields(line);
        std::string address, kind, name;
        fields >> address >> kind >> name;
        if (!name.empty()) symbols.insert(name);
    }
    ASSERT_EQ(pclose(pipe), 0);
    const std::set<std::string> expected = {
        "SharedTagServerInit", "SharedTagServerInitTag", "SharedTagServerInitSTRING",
        "SharedTagServerSetDOUBLE", "SharedTagServerSetSTRING", "SharedTagServerGetWriteItem",
        "SharedTagServerUnInit", "SharedTagClientInit", "SharedTagClientCheckMapChanged",
        "SharedTagClientGetDOUBLE", "SharedTagClientGetSTRING", "SharedTagClientWriteDOUBLE",
        "SharedTagClientWriteSTRING", "SharedTagClientUnInit"};
    EXPECT_EQ(symbols, expected);
}

TEST(OrbelinkLibrary, UsableFromC) { EXPECT_EQ(OrbelinkCUserRoundTrip(), 1); }

// ---- server and client in two processes --------------------------------------------------------

// A forked child that reports success through its exit status; gtest assertions do not reach
// the parent from there.
pid_t Fork(const std::function<int()>& body) {
    pid_t pid = fork();
    if (pid == 0) _exit(body());
    return pid;
}

int ExitCode(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

bool Signal(int fd) { return write(fd, "x", 1) == 1; }
bool Await(int fd) {
    char c;
    return read(fd, &c, 1) == 1;
}

template <typename Pred>
bool WaitFor(Pred pred, int ms = 5000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST_F(Orbelink, ServerChildPublishesAndTakesWritesFromClientParent) {
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    pid_t server = Fork([&] {
        Publish({{u"Temp", ORBELINK_TYPE_DOUBLE}, {u"Label", ORBELINK_TYPE_STRING},
                 {u"Count", ORBELINK_TYPE_DOUBLE}});
        SharedTagServerSetDOUBLE(0, 21.5);
        SharedTagServerSetSTRING(1, u"hello");
        SharedTagServerSetDOUBLE(2, -3.0);
        if (!Signal(ready[1])) return 10;
        // Apply two requests the way a server program would: by name, to its own tags.
        for (int applied = 0; applied < 2;) {
            SHARED_TAG_WRITE item;
            if (!WaitFor([&] { return TakeWrite(item); })) return 11;
            if (item.busy != 1) return 12;
            std::u16string name(item.tagName);
            if (name == u"Temp" && item.valueType == ORBELINK_TYPE_DOUBLE) {
                double v;
                std::memcpy(&v, item.value.bytes, sizeof v);
                SharedTagServerSetDOUBLE(0, v);
            } else if (name == u"Label" && item.valueType == ORBELINK_TYPE_STRING) {
                SharedTagServerSetSTRING(1, item.value.text);
            } else {
                return 13;
            }
            if (std::u16string(item.text2) != u"op" || std::u16string(item.text3) != u"why")
                return 14;
            ++applied;
        }
        if (!Await(done[0])) return 15;
        SharedTagServerUnInit();
        return 0;
    });
    ASSERT_GT(server, 0);
    ASSERT_TRUE(Await(ready[0]));

    SharedTagClientInit();
    DoubleRead temp = ReadDouble(u"Temp");
    EXPECT_EQ(temp.result, 1);
    EXPECT_EQ(temp.hint, 0);
    EXPECT_EQ(temp.value, 21.5);
    StringRead label = ReadString(u"Label");
    EXPECT_EQ(label.result, 1);
    EXPECT_EQ(label.hint, 1);
    EXPECT_EQ(label.text, u"hello");
    EXPECT_EQ(ReadDouble(u"Count", 2).value, -3.0);

    EXPECT_EQ(SharedTagClientWriteDOUBLE(u"Temp", 99.25, u"", u"op", u"why"), 1);
    EXPECT_TRUE(WaitFor([] { return ReadDouble(u"Temp", 0).value == 99.25; }));
    EXPECT_EQ(SharedTagClientWriteSTRING(u"Label", u"world!", 5, u"", u"op", u"why"), 1);
    EXPECT_TRUE(WaitFor([] { return ReadString(u"Label").text == u"world"; }));

    ASSERT_TRUE(Signal(done[1]));
    EXPECT_EQ(ExitCode(server), 0);
    // Regions live while anyone holds them: the client still reads the last values.
    EXPECT_EQ(ReadDouble(u"Temp", 0).value, 99.25);
    for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
}

// Two client processes post at once while the server takes requests slowly, so both clients
// are usually waiting when the mailbox frees and race for it. Every request taken must be one
// client's request whole, and every post answered 1 must reach the server.
TEST_F(Orbelink, ConcurrentClientsNeitherMixNorLoseRequests) {
    Publish({{u"Alpha", ORBELINK_TYPE_STRING}, {u"Beta", ORBELINK_TYPE_STRING}});
    constexpr int kPosts = 300;
    int counts[2];
    ASSERT_EQ(pipe(counts), 0);
    // A long value makes filling the mailbox take long enough for an unguarded race to show.
    auto client = [&](const char16_t* name, char16_t letter) {
        return Fork([&, name, letter] {
            SharedTagClientInit();
            std::u16string value(4095, letter);
            int32_t posted = 0;
            for (int i = 0; i < kPosts; ++i)
                posted += SharedTagClientWriteSTRING(name, value.c_str(), 4095, u"", name, u"");
            return write(counts[1], &posted, sizeof posted) == sizeof posted ? 0 : 1;
        });
    };
    pid_t a = client(u"Alpha", u'A');
    pid_t b = client(u"Beta", u'B');

    int taken = 0, mixed = 0, reported = 0, posted = 0;
    auto take = [&] {
        SHARED_TAG_WRITE item;
        if (!TakeWrite(item)) return;
        ++taken;
        std::u16string name(item.tagName);
        std::u16string value(item.value.text);
        char16_t letter = name == u"Alpha" ? u'A' : u'B';
        if (value != std::u16string(4095, letter) || std::u16string(item.text2) != name) ++mixed;
    };
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (reported < 2) {
        ASSERT_LT(std::chrono::steady_clock::now(), end) << "a client process did not report";
        take();
        pollfd pfd{counts[0], POLLIN, 0};
        if (::poll(&pfd, 1, 2) == 1) {
            int32_t n = 0;
            ASSERT_EQ(read(counts[0], &n, sizeof n), static_cast<ssize_t>(sizeof n));
            posted += n;
            ++reported;
        }
    }
    take();
    EXPECT_EQ(ExitCode(a), 0);
    EXPECT_EQ(ExitCode(b), 0);
    EXPECT_EQ(mixed, 0);
    EXPECT_EQ(taken, posted);
    EXPECT_GT(posted, 0);
    close(counts[0]);
    close(counts[1]);
}

// ---- map numbers and server restarts -----------------------------------------------------------

TEST_F(Orbelink, FirstServerPublishesMapOneUnderNamesCarryingIt) {
    Publish({{u"A", ORBELINK_TYPE_DOUBLE}, {u"S", ORBELINK_TYPE_STRING}});
    EXPECT_EQ(PublishedMapNumber(), 1);
    for (const char* pattern : {tagshare::kInformationName, tagshare::kMemoryName,
                                tagshare::kStringMemoryName, tagshare::kWriteTagName})
        EXPECT_TRUE(plat::SharedMemory::Exists(Name(pattern, 1))) << pattern;
}

TEST_F(Orbelink, ClientFollowsServerRestartsAndTheWrapFrom255To0) {
    Publish({{u"Gen", ORBELINK_TYPE_DOUBLE}});
    SharedTagServerSetDOUBLE(0, 1);
    SharedTagClientInit();  // holds the map number, so the numbers keep counting
    ASSERT_EQ(ReadDouble(u"Gen").value, 1);

    // A restart: the client keeps reading the old set until it checks.
    SharedTagServerUnInit();
    Publish({{u"Other", ORBELINK_TYPE_DOUBLE}, {u"Gen", ORBELINK_TYPE_DOUBLE}});
    SharedTagServerSetDOUBLE(1, 2);
    EXPECT_EQ(PublishedMapNumber(), 2);
    EXPECT_EQ(ReadDouble(u"Gen", 0).value, 1);
    SharedTagClientCheckMapChanged();
    DoubleRead after = ReadDouble(u"Gen", 0);  // the old index now names another tag
    EXPECT_EQ(after.value, 2);
    EXPECT_EQ(after.hint, 1);

    for (int n = 3; n <= 255; ++n) {
        SharedTagServerUnInit();
        Publish({{u"Gen", ORBELINK_TYPE_DOUBLE}});
        SharedTagServerSetDOUBLE(0, n);
    }
    EXPECT_EQ(PublishedMapNumber(), 255);
    SharedTagClientCheckMapChanged();
    EXPECT_EQ(ReadDouble(u"Gen").value, 255);

    SharedTagServerUnInit();
    Publish({{u"Gen", ORBELINK_TYPE_DOUBLE}});
    SharedTagServerSetDOUBLE(0, 256);
    EXPECT_EQ(PublishedMapNumber(), 0);
    EXPECT_TRUE(plat::SharedMemory::Exists(Name(tagshare::kInformationName, 0)));
    SharedTagClientCheckMapChanged();
    EXPECT_EQ(ReadDouble(u"Gen").value, 256);
}

// ---- damaged and stale regions -----------------------------------------------------------------

TEST_F(Orbelink, ChangedHeaderByteMakesClientsCloseUntilRepaired) {
    Publish({{u"A", ORBELINK_TYPE_DOUBLE}});
    SharedTagServerSetDOUBLE(0, 5);
    plat::SharedMemory header;
    ASSERT_TRUE(header.Open(Name(tagshare::kInformationName, 1), true));
    auto* bytes = static_cast<uint8_t*>(header.data());
    for (size_t offset : {0u, 4u, 8u, 12u, 29u}) {
        SCOPED_TRACE(offset);
        bytes[offset] ^= 0x40;
        SharedTagClientInit();
        int32_t hint = 3;
        double value = -1;
        EXPECT_EQ(SharedTagClientGetDOUBLE(u"A", &hint, &value), 0);
        EXPECT_EQ(hint, 3);  // nothing held: the outputs are not touched
        EXPECT_EQ(value, -1);
        EXPECT_EQ(SharedTagClientWriteDOUBLE(u"A", 1, nullptr, nullptr, nullptr), 0);
        bytes[offset] ^= 0x40;
        SharedTagClientCheckMapChanged();  // a client that closed recovers at its next check
        EXPECT_EQ(ReadDouble(u"A").value, 5);
        SharedTagClientUnInit();
    }
}

// A set of regions laid out by hand, as a foreign or stale writer could leave them.
class ForgedMaps : public Orbelink {
protected:
    static constexpr int kMap = 7;

    void Forge(int32_t tagCount, int32_t stringCount, int32_t maxStringLength, size_t memoryBytes,
               size_t stringBytes, size_t writeBytes = sizeof(SHARED_TAG_WRITE)) {
        ASSERT_TRUE(info_.Create(Name(tagshare::kInformationName, kMap), sizeof(SHARED_TAG_MAP_INFO)));
        SHARED_TAG_MAP_INFO header{};
        header.tagCount = tagCount;
        header.stringCount = stringCount;
        header.maxStringLength = maxStringLength;
        header.headerSum = Checksum16(&header, 30);
        std::memcpy(info_.data(), &header, sizeof header);
        if (memoryBytes) {
            ASSERT_TRUE(memory_.Create(Name(tagshare::kMemoryName, kMap), memoryBytes));
        }
        if (stringBytes) {
            ASSERT_TRUE(strings_.Create(Name(tagshare::kStringMemoryName, kMap), stringBytes));
        }
        if (writeBytes) {
            ASSERT_TRUE(write_.Create(Name(tagshare::kWriteTagName, kMap), writeBytes));
        }
        ASSERT_TRUE(number_.Create(tagshare::kMapNumberName, sizeof(SHARED_TAG_MAP_NUMBER)));
        auto* number = static_cast<SHARED_TAG_MAP_NUMBER*>(number_.data());
        number->published = 1;
        number->mapNumber = kMap;
    }

    SHARED_TAG_READ* Tag(int i) { return static_cast<SHARED_TAG_READ*>(memory_.data()) + i; }

    void Declare(int i, const char16_t* name, uint8_t valueType, int32_t slot) {
        std::u16string n(name);
        std::memcpy(Tag(i)->tagName, n.c_str(), (n.size() + 1) * 2);
        Tag(i)->declaredType = tagshare::kTypeString;
        Tag(i)->valueType = valueType;
        std::memcpy(Tag(i)->value, &slot, sizeof slot);
    }

    plat::SharedMemory number_, info_, memory_, strings_, write_;
};

// A tag set published by another program straight through the system's named shared memory,
// with the regions' layouts and nothing of ours (no lock file, no library).
class ForeignWriter {
public:
    ~ForeignWriter() {
        for (auto& [name, region] : regions_) {
            munmap(region.first, region.second);
            shm_unlink(name.c_str());
        }
    }
    template <typename T>
    T* Make(const std::string& name, size_t bytes = sizeof(T)) {
        const std::string path = "/" + plat::PrefixedName(name);
        const int fd = shm_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0660);
        if (fd < 0 || ftruncate(fd, static_cast<off_t>(bytes)) != 0) return nullptr;
        void* view = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        close(fd);
        if (view == MAP_FAILED) return nullptr;
        regions_[path] = {view, bytes};
        return static_cast<T*>(view);
    }

    // Hands a region made here to another user, as if that user had made it.
    static bool GiveTo(const std::string& name, uid_t uid, gid_t gid, mode_t mode) {
        const std::string path = "/dev/shm/" + plat::PrefixedName(name);
        return chown(path.c_str(), uid, gid) == 0 && chmod(path.c_str(), mode) == 0;
    }

private:
    std::map<std::string, std::pair<void*, size_t>> regions_;
};

TEST_F(Orbelink, SetPublishedByAnotherProgramIsReadAndItsNumberFollowed) {
    constexpr int kMap = 5;
    ForeignWriter foreign;
    auto* header = foreign.Make<SHARED_TAG_MAP_INFO>(Name(tagshare::kInformationName, kMap));
    auto* tags = foreign.Make<SHARED_TAG_READ>(Name(tagshare::kMemoryName, kMap));
    auto* mailbox = foreign.Make<SHARED_TAG_WRITE>(Name(tagshare::kWriteTagName, kMap));
    auto* number = foreign.Make<SHARED_TAG_MAP_NUMBER>(tagshare::kMapNumberName);
    ASSERT_TRUE(header && tags && mailbox && number);
    header->tagCount = 1;
    header->maxStringLength = 16;
    header->headerSum = Checksum16(header, 30);
    std::memcpy(tags->tagName, u"Flow", 10);
    tags->declaredType = tags->valueType = tagshare::kTypeDouble;
    const double flow = 12.5;
    std::memcpy(tags->value, &flow, sizeof flow);
    number->published = 1;
    number->mapNumber = kMap;

    SharedTagClientInit();
    const DoubleRead read = ReadDouble(u"Flow");
    EXPECT_EQ(read.result, 1);
    EXPECT_EQ(read.value, 12.5);
    EXPECT_EQ(SharedTagClientWriteDOUBLE(u"Valve", 3, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(mailbox->busy, 1) << "the request lands in the other program's mailbox";
    SharedTagClientUnInit();

    // A server started now takes the next number, as it would after its own earlier set.
    Publish({{u"Level", ORBELINK_TYPE_DOUBLE}});
    EXPECT_EQ(number->mapNumber, kMap + 1);
    EXPECT_EQ(tags->valueType, tagshare::kTypeDouble) << "the other program's set is left as it was";
    SharedTagServerSetDOUBLE(0, 4);
    SharedTagClientInit();
    EXPECT_EQ(ReadDouble(u"Level").value, 4);
}

TEST_F(ForgedMaps, TagRegionSmallerThanTheHeaderSaysIsRefused) {
    // One page holds 6 records; a header claiming 100000 would send a search far past the end.
    Forge(100000, 0, 8, 4096, 0);
    SharedTagClientInit();
    EXPECT_EQ(ReadDouble(u"Missing", 99999).result, 0);
    EXPECT_EQ(SharedTagClientWriteDOUBLE(u"A", 1, nullptr, nullptr, nullptr), 0);
}

TEST_F(ForgedMaps, StringRegionSmallerThanTheHeaderSaysIsRefused) {
    Forge(1, 1000, 64, sizeof(SHARED_TAG_READ), 4096);
    Declare(0, u"S", tagshare::kTypeString, 999);
    SharedTagClientInit();
    EXPECT_EQ(ReadString(u"S").result, 0);
    EXPECT_EQ(ReadDouble(u"S").result, 0);  // the whole set is refused, not just the strings
}

TEST_F(ForgedMaps, WriteRegionSmallerThanItsRecordIsRefused) {
    Forge(1, 0, 8, sizeof(SHARED_TAG_READ), 0, 4096);
    SharedTagClientInit();
    EXPECT_EQ(SharedTagClientWriteDOUBLE(u"A", 1, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(ReadDouble(u"A").result, 0);
}

TEST_F(ForgedMaps, StringSlotsOutsideTheRegionReadAsNoValue) {
    Forge(3, 2, 4, 3 * sizeof(SHARED_TAG_READ), 2 * 4 * 2);
    Declare(0, u"Low", tagshare::kTypeString, -1);
    Declare(1, u"High", tagshare::kTypeString, 2);
    Declare(2, u"Full", tagshare::kTypeString, 1);
    // Slot 1 filled to its end without a terminating zero: read up to the slot's end only.
    auto* units = static_cast<char16_t*>(strings_.data());
    for (int i = 4; i < 8; ++i) units[i] = u'x';
    SharedTagClientInit();
    for (const char16_t* name : {u"Low", u"High"}) {
        StringRead r = ReadString(name);
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(r.text, u"");
    }
    StringRead full = ReadString(u"Full");
    EXPECT_EQ(full.result, 1);
    EXPECT_EQ(full.text, u"xxxx");
}

TEST_F(ForgedMaps, TagNameWithoutTerminatorMatchesNothing) {
    Forge(1, 0, 8, sizeof(SHARED_TAG_READ), 0);
    for (auto& unit : Tag(0)->tagName) unit = u'n';
    Tag(0)->valueType = tagshare::kTypeDouble;
    SharedTagClientInit();
    std::u16string full(256, u'n');
    EXPECT_EQ(ReadDouble(full.c_str()).result, 0);
    EXPECT_EQ(ReadDouble(full.substr(0, 255).c_str()).result, 0);
}

TEST_F(ForgedMaps, ServerRefusesAnExistingTagRegionTooSmallForItsTags) {
    // A block left under the next number by an older set, held by someone: too small to reuse.
    plat::SharedMemory stale;
    ASSERT_TRUE(stale.Create(Name(tagshare::kMemoryName, 1), sizeof(SHARED_TAG_READ)));
    Publish({{u"A", ORBELINK_TYPE_DOUBLE}, {u"B", ORBELINK_TYPE_DOUBLE}, {u"C", ORBELINK_TYPE_DOUBLE}});
    SharedTagServerSetDOUBLE(2, 1.0);    // must not touch past the stale block
    SharedTagServerInitTag(2, u"C", ORBELINK_TYPE_DOUBLE);
    SharedTagClientInit();
    EXPECT_EQ(ReadDouble(u"C").result, 0);
    EXPECT_EQ(static_cast<SHARED_TAG_READ*>(stale.data())->tagName[0], 0);
}

// ---- reading tags ------------------------------------------------------------------------------

TEST_F(Orbelink, LookupRepairsHintsAndReportsAbsentTags) {
    Publish({{u"A", ORBELINK_TYPE_DOUBLE}, {u"B", ORBELINK_TYPE_DOUBLE}, {u"C", ORBELINK_TYPE_DOUBLE}});
    SharedTagServerSetDOUBLE(0, 10);
    SharedTagServerSetDOUBLE(1, 11);
    SharedTagServerSetDOUBLE(2, 12);
    SharedTagClientInit();
    struct Case {
        const char16_t* name;
        int32_t hintIn;
        int32_t result, hintOut;
        double value;
    } cases[] = {
        {u"C", 2, 1, 2, 12},    // right hint
        {u"C", 5, 1, 2, 12},    // beyond the tags
        {u"C", -9, 1, 2, 12},
        {u"C", 0, 1, 2, 12},    // names another tag
        {u"c", 2, 0, -1, 0},    // names compare case-sensitively
        {u"CC", 2, 0, -1, 0},
        {u"", -1, 0, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
        DoubleRead r = ReadDouble(c.name, c.hintIn);
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.hint, c.hintOut);
        EXPECT_EQ(r.value, c.value);
    }
}

TEST_F(Orbelink, ReadsGiveWhatEachTagHolds) {
    Publish({{u"D", ORBELINK_TYPE_DOUBLE}, {u"S", ORBELINK_TYPE_STRING},
             {u"Unset", ORBELINK_TYPE_DOUBLE}, {u"UnsetS", ORBELINK_TYPE_STRING},
             {u"Long", ORBELINK_TYPE_STRING}},
            6);
    SharedTagServerSetDOUBLE(0, 1.5);
    SharedTagServerSetSTRING(1, u"abc");
    SharedTagServerSetSTRING(4, u"abcdefghij");   // kept to 5 units and a zero
    SharedTagClientInit();

    EXPECT_EQ(ReadDouble(u"D").value, 1.5);
    DoubleRead doubleOfString = ReadDouble(u"S");
    EXPECT_EQ(doubleOfString.result, 1);
    EXPECT_EQ(doubleOfString.value, 0.0);
    DoubleRead unset = ReadDouble(u"Unset");
    EXPECT_EQ(unset.result, 1);
    EXPECT_EQ(unset.value, 0.0);

    struct Case {
        const char16_t* name;
        int32_t count;
        int32_t result;
        std::u16string text;
    } cases[] = {
        {u"S", 300, 1, u"abc"},  {u"S", 3, 1, u"ab"},        {u"S", 1, 1, u""},
        {u"Long", 300, 1, u"abcde"}, {u"D", 300, 0, u""},    {u"UnsetS", 300, 0, u""},
        {u"Nope", 300, 0, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        StringRead r = ReadString(c.name, c.count);
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.text, c.text);
    }
    // A count below 1 leaves no room even for the zero: nothing is written.
    char16_t untouched[2] = {u'q', 0};
    int32_t hint = -1;
    EXPECT_EQ(SharedTagClientGetSTRING(u"S", &hint, untouched, 0), 0);
    EXPECT_EQ(untouched[0], u'q');
}

TEST_F(Orbelink, ServerWithoutTagsOrStringsPublishesEmptyRegions) {
    Publish({});
    EXPECT_EQ(PublishedMapNumber(), 1);
    EXPECT_FALSE(plat::SharedMemory::Exists(Name(tagshare::kMemoryName, 1)));
    EXPECT_FALSE(plat::SharedMemory::Exists(Name(tagshare::kStringMemoryName, 1)));
    SharedTagClientInit();
    EXPECT_EQ(ReadDouble(u"A").result, 0);
    EXPECT_EQ(SharedTagClientWriteDOUBLE(u"A", 1, nullptr, nullptr, nullptr), 1);

    SharedTagServerUnInit();
    Publish({{u"A", ORBELINK_TYPE_DOUBLE}});
    plat::SharedMemory info;
    ASSERT_TRUE(info.Open(Name(tagshare::kInformationName, 2), false));
    SHARED_TAG_MAP_INFO header;
    std::memcpy(&header, info.data(), sizeof header);
    EXPECT_EQ(header.tagCount, 1);
    EXPECT_EQ(header.stringCount, 0);
    EXPECT_EQ(header.maxStringLength, 32);
    EXPECT_EQ(header.headerSum, Checksum16(&header, 30));
    EXPECT_FALSE(plat::SharedMemory::Exists(Name(tagshare::kStringMemoryName, 2)));
}

TEST_F(Orbelink, ServerIgnoresDeclarationsAndValuesItCannotHold) {
    std::u16string longest(255, u'L');
    std::u16string tooLong(256, u'L');
    SharedTagServerInit(4, 8);
    SharedTagServerInitTag(0, longest.c_str(), ORBELINK_TYPE_DOUBLE);
    SharedTagServerInitTag(1, tooLong.c_str(), ORBELINK_TYPE_DOUBLE);
    SharedTagServerInitTag(2, u"S", ORBELINK_TYPE_STRING);
    SharedTagServerInitTag(3, u"D", ORBELINK_TYPE_DOUBLE);
    SharedTagServerInitTag(4, u"Out", ORBELINK_TYPE_DOUBLE);
    SharedTagServerInitTag(-1, u"Out", ORBELINK_TYPE_DOUBLE);
    SharedTagServerInitSTRING();
    SharedTagServerSetDOUBLE(0, 7);
    SharedTagServerSetSTRING(2, u"kept");
    SharedTagServerSetDOUBLE(2, 1e300);    // would overwrite the slot number
    SharedTagServerSetSTRING(3, u"x");     // a DOUBLE tag has no slot
    SharedTagServerSetDOUBLE(4, 1);
    SharedTagServerSetSTRING(-1, u"x");
    SharedTagClientInit();

    EXPECT_EQ(ReadDouble(longest.c_str()).value, 7);
    EXPECT_EQ(ReadDouble(tooLong.c_str()).result, 0);
    EXPECT_EQ(ReadDouble(tooLong.substr(0, 255).c_str()).hint, 0);
    EXPECT_EQ(ReadString(u"S").text, u"kept");
    EXPECT_EQ(ReadString(u"D").result, 0);
    EXPECT_EQ(ReadDouble(u"Out").result, 0);
}

// ---- the write mailbox -------------------------------------------------------------------------

TEST_F(Orbelink, WriteItemCarriesTheWholeRequestAndFreesTheMailbox) {
    Publish({{u"T", ORBELINK_TYPE_DOUBLE}});
    SharedTagClientInit();
    ASSERT_EQ(SharedTagClientWriteDOUBLE(u"T", 2.25, u"1.2.3.4", u"second", u"third"), 1);

    std::vector<uint8_t> item(ORBELINK_WRITE_ITEM_SIZE + 1, 0xEE);
    EXPECT_EQ(SharedTagServerGetWriteItem(item.data(), ORBELINK_WRITE_ITEM_SIZE - 1), 0);
    EXPECT_EQ(SharedTagServerGetWriteItem(nullptr, ORBELINK_WRITE_ITEM_SIZE), 0);
    EXPECT_EQ(item[0], 0xEE);
    ASSERT_EQ(SharedTagServerGetWriteItem(item.data(), ORBELINK_WRITE_ITEM_SIZE), 1);
    EXPECT_EQ(item[ORBELINK_WRITE_ITEM_SIZE], 0xEE);  // not a byte more

    SHARED_TAG_WRITE w;
    std::memcpy(&w, item.data(), sizeof w);
    EXPECT_EQ(w.busy, 1);
    EXPECT_EQ(w.valueType, ORBELINK_TYPE_DOUBLE);
    EXPECT_EQ(std::u16string(w.tagName), u"T");
    double v;
    std::memcpy(&v, item.data() + ORBELINK_WRITE_ITEM_VALUE, sizeof v);
    EXPECT_EQ(v, 2.25);
    EXPECT_EQ(std::u16string(w.text2), u"second");
    EXPECT_EQ(std::u16string(w.text3), u"third");
    EXPECT_EQ(w.packedQuad, 0u);

    // Taken: the mailbox is free, so the next post goes through at once.
    EXPECT_EQ(SharedTagServerGetWriteItem(item.data(), ORBELINK_WRITE_ITEM_SIZE), 0);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(SharedTagClientWriteDOUBLE(u"T", 3, nullptr, nullptr, nullptr), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
}

TEST_F(Orbelink, PostOnABusyMailboxGivesUpAndWritesNothing) {
    Publish({{u"T", ORBELINK_TYPE_DOUBLE}});
    SharedTagClientInit();
    ASSERT_EQ(SharedTagClientWriteDOUBLE(u"T", 1, nullptr, u"first", nullptr), 1);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(SharedTagClientWriteDOUBLE(u"Other", 2, nullptr, u"second", nullptr), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
    SHARED_TAG_WRITE w;
    ASSERT_TRUE(TakeWrite(w));
    EXPECT_EQ(std::u16string(w.tagName), u"T");
    EXPECT_EQ(std::u16string(w.text2), u"first");
}

TEST_F(Orbelink, StringPostsCopyCountedUnitsUpToTheField) {
    Publish({{u"S", ORBELINK_TYPE_STRING}});
    SharedTagClientInit();
    std::u16string big(5000, u'v');
    ASSERT_EQ(SharedTagClientWriteSTRING(u"S", big.c_str(), 5000, nullptr, nullptr, nullptr), 1);
    SHARED_TAG_WRITE w;
    ASSERT_TRUE(TakeWrite(w));
    EXPECT_EQ(w.valueType, ORBELINK_TYPE_STRING);
    EXPECT_EQ(std::char_traits<char16_t>::length(w.value.text), 4095u);

    // The count rules, not the zero: an inner zero is copied, and length 0 gives an empty text.
    const char16_t inner[] = {u'a', 0, u'b'};
    ASSERT_EQ(SharedTagClientWriteSTRING(u"S", inner, 3, nullptr, nullptr, nullptr), 1);
    ASSERT_TRUE(TakeWrite(w));
    EXPECT_EQ(w.value.text[2], u'b');
    EXPECT_EQ(w.value.text[3], 0);
    ASSERT_EQ(SharedTagClientWriteSTRING(u"S", nullptr, 0, nullptr, nullptr, nullptr), 1);
    ASSERT_TRUE(TakeWrite(w));
    EXPECT_EQ(w.value.text[0], 0);
}

TEST_F(Orbelink, RequestsThatDoNotFitTheirFieldsAreRefused) {
    Publish({{u"S", ORBELINK_TYPE_STRING}});
    SharedTagClientInit();
    std::u16string name256(256, u'n'), text80(80, u't'), text564(564, u't');
    std::u16string name255(255, u'n'), text79(79, u't'), text563(563, u't');
    EXPECT_EQ(SharedTagClientWriteDOUBLE(name256.c_str(), 1, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(SharedTagClientWriteDOUBLE(u"S", 1, nullptr, text80.c_str(), nullptr), 0);
    EXPECT_EQ(SharedTagClientWriteDOUBLE(u"S", 1, nullptr, nullptr, text564.c_str()), 0);
    EXPECT_EQ(SharedTagClientWriteSTRING(u"S", u"x", -1, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(SharedTagClientWriteSTRING(u"S", nullptr, 1, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(SharedTagClientWriteDOUBLE(nullptr, 1, nullptr, nullptr, nullptr), 0);
    SHARED_TAG_WRITE w;
    EXPECT_FALSE(TakeWrite(w));  // none of them reached the mailbox

    ASSERT_EQ(SharedTagClientWriteDOUBLE(name255.c_str(), 1, nullptr, text79.c_str(), text563.c_str()), 1);
    ASSERT_TRUE(TakeWrite(w));
    EXPECT_EQ(std::u16string(w.tagName), name255);
    EXPECT_EQ(std::u16string(w.text2), text79);
    EXPECT_EQ(std::u16string(w.text3), text563);
}

TEST_F(Orbelink, ClientWithoutServerFailsQuietlyAndRecoversLater) {
    SharedTagClientInit();
    EXPECT_EQ(ReadDouble(u"A").result, 0);
    EXPECT_EQ(ReadString(u"A").result, 0);
    EXPECT_EQ(SharedTagClientWriteDOUBLE(u"A", 1, nullptr, nullptr, nullptr), 0);
    Publish({{u"A", ORBELINK_TYPE_DOUBLE}});
    SharedTagServerSetDOUBLE(0, 4);
    SharedTagClientCheckMapChanged();
    EXPECT_EQ(ReadDouble(u"A").value, 4);
}

// ---- among local users -------------------------------------------------------------------------

// Ids nobody on this machine has: a service's user and group, a member of that group whose
// primary group is its own, the serial ports' group the service has beside its own, and a user
// of that group alone.
constexpr uid_t kService = 64721, kMember = 64722, kSerial = 64723, kSerialUser = 64724;

class OrbelinkUsers : public Orbelink {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "other users' ids need root";
        for (const unsigned id : {kService, kMember, kSerial, kSerialUser}) {
            if (getpwuid(id) != nullptr || getgrgid(id) != nullptr) GTEST_SKIP() << "id " << id << " is taken";
        }
    }
    void TearDown() override {
        Orbelink::TearDown();
        vltest::RemovePrefixLockFolder(prefix_.c_str());
    }
    // A lock folder of the test's prefix, as the package makes it or another user might.
    bool MakeLockFolder(uid_t uid, gid_t gid, mode_t mode) {
        const std::string folder = "/dev/shm/" + plat::PrefixedName("vantorelisk.locks");
        return mkdir(folder.c_str(), 0700) == 0 && chown(folder.c_str(), uid, gid) == 0 && chmod(folder.c_str(), mode) == 0;
    }

private:
    std::string prefix_ = "t" + std::to_string(getpid()) + "ou_";
    vltest::ScopedEnv env_{"VANTORELISK_PREFIX", prefix_.c_str()};
};

// A user who shares only the serial ports' group with the service made the tag region of the next
// set first, for that group. The service's publisher takes none of it: its tag goes nowhere.
TEST_F(OrbelinkUsers, ARegionOfAGroupBesideTheServicesOwnTakesNoTag) {
    ForeignWriter foreign;
    auto* tags = foreign.Make<SHARED_TAG_READ>(Name(tagshare::kMemoryName, 1));
    ASSERT_NE(tags, nullptr);
    std::memset(static_cast<void*>(tags), 0xA5, sizeof *tags);
    ASSERT_TRUE(ForeignWriter::GiveTo(Name(tagshare::kMemoryName, 1), kSerialUser, kSerial, 0660));

    EXPECT_EQ(vltest::RunAsUser(kService, kService, {kService, kSerial},
                 [] {
                     Publish({{u"Level", ORBELINK_TYPE_DOUBLE}});
                     SharedTagServerSetDOUBLE(0, 4);
                     SharedTagServerUnInit();
                     return 0;
                 }),
              0);
    const std::vector<unsigned char> untouched(sizeof *tags, 0xA5);
    EXPECT_EQ(std::memcmp(tags, untouched.data(), sizeof *tags), 0) << "the service wrote into the region";
}

// Under a lock folder root made for the service's group, a tag root publishes is read by a member
// of that group whose primary group is its own, and the member's write reaches root's server.
TEST_F(OrbelinkUsers, UnderRootsFolderAMemberReadsAndWritesRootsTags) {
    ASSERT_TRUE(MakeLockFolder(0, kService, 02770));
    Publish({{u"Level", ORBELINK_TYPE_DOUBLE}});
    SharedTagServerSetDOUBLE(0, 4);
    EXPECT_EQ(vltest::RunAsUser(kMember, kMember, {kMember, kService},
                 [] {
                     SharedTagClientInit();
                     const DoubleRead level = ReadDouble(u"Level");
                     if (level.result != 1 || level.value != 4) return 1;
                     return SharedTagClientWriteDOUBLE(u"Level", 7, nullptr, nullptr, nullptr) == 1 ? 0 : 2;
                 }),
              0);
    SHARED_TAG_WRITE item;
    ASSERT_TRUE(TakeWrite(item));
    EXPECT_EQ(std::u16string(item.tagName), u"Level");
    double value = 0;
    std::memcpy(&value, item.value.bytes, sizeof value);
    EXPECT_EQ(value, 7);
}

// A user outside the service's group put a FIFO under the map number's name (an open of it for
// reading waits for a writer). A member's client waits on nothing: its start and its next look
// return, it says once on standard error that it does not use the region, and it reads no tag.
TEST_F(OrbelinkUsers, AFifoUnderARegionsNameHoldsUpNoClient) {
    ASSERT_TRUE(MakeLockFolder(0, kService, 02770));
    const std::string path = "/dev/shm/" + plat::PrefixedName(tagshare::kMapNumberName);
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    ASSERT_EQ(lchown(path.c_str(), kSerialUser, kSerial), 0);
    int said[2];
    ASSERT_EQ(pipe(said), 0);
    const int result = vltest::RunAsUser(kMember, kMember, {kMember, kService}, [&] {
        alarm(30);  // ends a client that waits on the FIFO
        dup2(said[1], 2);
        SharedTagClientInit();
        SharedTagClientCheckMapChanged();
        return ReadDouble(u"Level").result == 1 ? 1 : 0;
    });
    close(said[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = read(said[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    close(said[0]);
    unlink(path.c_str());
    EXPECT_EQ(result, 0) << text;
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.find(tagshare::kMapNumberName) != std::string::npos) lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 1u) << text;
    EXPECT_NE(lines[0].find("is not used"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("it is not a plain file"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("Orbelink does not use it"), std::string::npos) << lines[0];
}

}  // namespace
