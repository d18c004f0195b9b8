#pragma once
// One running instance per name prefix, and the commands a second start hands it.
//
// The running instance holds the lock "TarviskMainFrame" for its whole life and listens on the
// Unix-domain socket "<runtime folder>/<prefix>TarviskMainFrame.sock" (mode 0600, in a folder
// only its user may enter). The lock is machine-wide, like the shared memory it guards, so a
// start with another runtime folder (a service beside a login shell) is a second start too; the
// running instance leaves its socket's path in the lock, and a second start connects there.
// A second start finds the lock taken, connects, sends one request and waits until the running
// instance has carried it out and answered. Both sides accept only a peer of the same user (or
// root).
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>

#include "platform/named_sync.h"

namespace app {

// The records on the socket, fixed size, native byte order (both ends run on this machine).
struct ChannelRequest {
    char magic[4];      // "VLSC"
    uint32_t version;   // 1
    int32_t command;    // 0: no command, only the bring-to-front
    int32_t value;
    uint32_t flags;     // kBringToFront
};
static_assert(sizeof(ChannelRequest) == 20);

struct ChannelReply {
    char magic[4];      // "VLSR"
    int32_t result;     // kCommandDone / kCommandIgnored
};
static_assert(sizeof(ChannelReply) == 8);

inline constexpr uint32_t kBringToFront = 1;
inline constexpr int32_t kCommandIgnored = 0;
inline constexpr int32_t kCommandDone = 1;
inline constexpr int32_t kNotReached = -1;

inline constexpr const char* kInstanceName = "TarviskMainFrame";

// This process's own socket path (where it listens when it is the running instance).
std::string InstanceSocketPath();
// Where the running instance listens: the path it left in its lock, else our own.
std::string RunningInstanceSocketPath();

// The lock that makes this process the running instance. Only a lock another process holds
// means that an instance runs: one that cannot be taken for another reason (no room for its file
// in /dev/shm, a name too long, a file this user may not open) is a failed start.
class InstanceLock {
public:
    enum class Result { kTaken, kHeld, kFailed };
    Result Acquire();
    // After kFailed: "cannot take the instance lock TarviskMainFrame: <why>".
    const std::string& error() const { return error_; }
    void Release() { mutex_.Release(); }
    bool held() const { return mutex_.owned(); }

private:
    plat::NamedMutex mutex_;
    std::string error_;
};

// The running instance's side, serviced by the GLib main loop of the user-interface thread.
class CommandListener {
public:
    // Carries out one request on the user-interface thread and answers its result.
    using Handler = std::function<int32_t(int command, int32_t value, bool bringToFront)>;

    CommandListener();
    ~CommandListener();
    CommandListener(const CommandListener&) = delete;
    CommandListener& operator=(const CommandListener&) = delete;

    // Replaces a socket left behind by an instance that ended (the caller holds the instance
    // lock), binds and listens. false with a reason when it cannot.
    bool Start(Handler handler, std::string* error);
    // Stops listening, drops clients not yet served and removes the socket.
    void Stop();
    bool listening() const { return listenFd_ >= 0; }

private:
    struct Client;
    friend struct ListenerAccess;
    void DropClient(Client* client);

    Handler handler_;
    int listenFd_ = -1;
    unsigned listenSource_ = 0;
    std::string path_;
    std::list<std::unique_ptr<Client>> clients_;
};

// The second start's side: connects (retrying while the running instance is still setting up,
// up to connectWaitMs), sends the request and waits up to replyWaitMs for the answer. Answers the
// running instance's result, or kNotReached with a reason.
int32_t ForwardToRunningInstance(int command, int32_t value, uint32_t flags, int connectWaitMs,
                                 int replyWaitMs, std::string* error);

}  // namespace app
