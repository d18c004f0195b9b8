// The plain-C face of the library. Each side's state is one object for the whole process, as the
// callers expect; nothing thrown inside may cross into a caller that knows no C++.
#include "tagshare/Orbelink.h"

#include <cstdlib>
#include <cstring>

#include "platform/cut_block_guard.h"
#include "tagshare/TagClient.h"
#include "tagshare/TagServer.h"

namespace {

// Read once, before the first region is mapped: with the handler switched off, a region another
// program cuts ends this program as any SIGBUS does, unless the program meets SIGBUS itself.
void ApplySettings() {
    static const bool applied = [] {
        const char* handler = std::getenv("ORBELINK_SIGBUS_HANDLER");
        if (handler != nullptr && std::strcmp(handler, "0") == 0) plat::SetCutBlockGuard(false);
        return true;
    }();
    (void)applied;
}

tagshare::TagServer& Server() {
    static tagshare::TagServer server;
    return server;
}

tagshare::TagClient& Client() {
    static tagshare::TagClient client;
    return client;
}

template <typename F>
int32_t GuardedResult(F&& body) noexcept {
    try {
        ApplySettings();
        plat::FindCutBlocksWhenDue();
        return body();
    } catch (...) {
        return 0;
    }
}

template <typename F>
void Guarded(F&& body) noexcept {
    try {
        ApplySettings();
        plat::FindCutBlocksWhenDue();
        body();
    } catch (...) {
    }
}

}  // namespace

extern "C" {

void SharedTagServerInit(int32_t tagCount, int32_t maxStringLength) {
    Guarded([&] { Server().Init(tagCount, maxStringLength); });
}

void SharedTagServerInitTag(int32_t index, const char16_t* name, int32_t type) {
    Guarded([&] { Server().InitTag(index, name, type); });
}

void SharedTagServerInitSTRING(void) {
    Guarded([&] { Server().InitString(); });
}

void SharedTagServerSetDOUBLE(int32_t index, double value) {
    Guarded([&] { Server().SetDouble(index, value); });
}

void SharedTagServerSetSTRING(int32_t index, const char16_t* text) {
    Guarded([&] { Server().SetString(index, text); });
}

int32_t SharedTagServerGetWriteItem(void* buffer, uint32_t size) {
    return GuardedResult([&] { return Server().GetWriteItem(buffer, size); });
}

void SharedTagServerUnInit(void) {
    Guarded([&] { Server().UnInit(); });
}

void SharedTagClientInit(void) {
    Guarded([&] { Client().Init(); });
}

void SharedTagClientCheckMapChanged(void) {
    Guarded([&] { Client().CheckMapChanged(); });
}

int32_t SharedTagClientGetDOUBLE(const char16_t* name, int32_t* indexHint, double* value) {
    return GuardedResult([&] { return Client().GetDouble(name, indexHint, value); });
}

int32_t SharedTagClientGetSTRING(const char16_t* name, int32_t* indexHint, char16_t* buffer,
                                 int32_t count) {
    return GuardedResult([&] { return Client().GetString(name, indexHint, buffer, count); });
}

// text1 has no field of its own in the request; it is accepted and not used.
int32_t SharedTagClientWriteDOUBLE(const char16_t* name, double value, const char16_t* text1,
                                   const char16_t* text2, const char16_t* text3) {
    return GuardedResult([&] { return Client().WriteDouble(name, value, text2, text3); });
}

int32_t SharedTagClientWriteSTRING(const char16_t* name, const char16_t* value, int32_t length,
                                   const char16_t* text1, const char16_t* text2,
                                   const char16_t* text3) {
    return GuardedResult([&] { return Client().WriteString(name, value, length, text2, text3); });
}

void SharedTagClientUnInit(void) {
    Guarded([&] { Client().UnInit(); });
}

}  // extern "C"
