#include "scanner/devices/net_client_device.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "common/system/shared_memory_block.h"
#include "platform/clock.h"
#include "scanner/host/code_capture.h"
#include "scanner/host/last_message.h"
#include "scanner/host/shared_object_report.h"

namespace {

constexpr uint32_t kHandshakeLimitMs = 5000;

// Opens, closes and writes of every NetClient port of the process go through this lock, so the
// user count and the mapping change together and one writer at a time uses the mailbox.
std::mutex g_lock;
SharedMemoryBlock g_mailbox;
int g_users = 0;

// The busy byte is the one handshake with the reading program; it is read and written as an atomic
// so the message stored before it is seen whole.
std::atomic_ref<uint8_t> BusyByte(NetClientMailboxBlock* block) { return std::atomic_ref<uint8_t>(block->busy); }

}  // namespace

int NetClientOpen(NetClientDevice&) {
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_mailbox.view == nullptr) {
        g_mailbox.Create(kNetClientMailboxNameW, sizeof(NetClientMailboxBlock));
        ReportSharedObject(g_mailbox.status, "the NetClient ports' messages are not passed on");
    }
    ++g_users;
    return 1;
}

int NetClientWrite(NetClientDevice& device, const uint8_t* data, int length) {
    if (length < 0 || (length > 0 && data == nullptr)) return 0;
    if (length > kNetClientMailboxData) {
        char text[128];
        std::snprintf(text, sizeof text, "PlcDeviceWriteContinueNetClient() - message of %d bytes is longer than %d",
                      length, kNetClientMailboxData);
        MessageDisplay(text);
        return 0;
    }
    std::lock_guard<std::mutex> guard(g_lock);
    // A block created by another program with a smaller size cannot hold the message either.
    if (g_mailbox.view == nullptr || g_mailbox.Size() < sizeof(NetClientMailboxBlock)) return 0;
    auto* block = static_cast<NetClientMailboxBlock*>(g_mailbox.view);
    auto busy = BusyByte(block);

    uint32_t start = plat::TickCount();
    while (busy.load(std::memory_order_acquire) != 0) {
        plat::SleepMs(1);
        if (plat::TickCount() - start >= kHandshakeLimitMs) {
            MessageDisplay("PlcDeviceWriteContinueNetClient() - bEvent Is Already set by another");
            break;
        }
    }
    const uint16_t count = static_cast<uint16_t>(length);
    std::memcpy(&block->length, &count, sizeof count);
    if (length > 0) std::memcpy(block->data, data, static_cast<size_t>(length));
    busy.store(1, std::memory_order_release);

    start = plat::TickCount();
    do {
        plat::SleepMs(1);
        if (plat::TickCount() - start >= kHandshakeLimitMs) {
            MessageDisplay("PlcDeviceWriteContinueNetClient() - SetEvent Is TimeOuted");
            break;
        }
    } while (busy.load(std::memory_order_acquire) != 0);

    for (int i = 0; i < length; ++i) DisplaySendCode(device.portNumber, data[i]);
    return 1;
}

int NetClientClose(NetClientDevice&) {
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_users <= 1 && g_mailbox.view != nullptr) g_mailbox.Close();
    if (g_users > 0) --g_users;
    return 1;
}

int NetClientMailboxUsers() {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_users;
}
