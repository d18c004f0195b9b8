#pragma once
// One running instance per name prefix, and the commands a second start hands it.
//
// The running instance holds the lock "<runtime folder>/<prefix>TarviskMainFrame.lock" (mode
// 0600) for its whole life and listens on the Unix-domain socket "<runtime folder>/<prefix>
// TarviskMainFrame.sock" beside it (mode 0600, in a folder only its user may write): the lock
// decides only whether a run of this user with this runtime folder runs, and no other user can
// hold, make or remove it. Named objects are machine-wide, so the running instance also posts a
// notice in the prefix's shared lock folder (platform/instance_lock.h) with its socket's path in
// it: a start of the same user with another runtime folder (a service beside a login shell) finds
// it and is a second start too, and a start of another user on the same names is refused, told
// by the running program's process, never by a lock anyone may hold.
// A second start connects, sends one request and waits until the running instance has carried it
// out and answered. Both sides accept only a peer of the same user (or root).
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>

#include "platform/instance_lock.h"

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

// The lock and the notice that make this process the running instance. A lock another process
// of this user holds, or a notice of an earlier run of this user, means that an instance runs
// (kHeld). A lock that cannot be taken for another reason (a runtime folder that cannot be used,
// a name too long), or an earlier run of another user on the same names, is a failed start.
class InstanceLock {
public:
    enum class Result { kTaken, kHeld, kFailed };
    Result Acquire();
    // After kFailed: "cannot take the instance lock TarviskMainFrame: <why>".
    const std::string& error() const { return error_; }
    // After kHeld: where the running instance listens, and who it is (may be empty).
    const std::string& runningSocket() const { return runningSocket_; }
    const std::string& runner() const { return runner_; }
    // After kTaken: whether starts with another runtime folder or of another user can find this
    // run; PostNotice tries again (true once it is posted), noticeError says why it is not.
    bool noticePosted() const { return lock_.noticePosted(); }
    bool PostNotice() { return lock_.PostNotice(); }
    const std::string& noticeError() const { return lock_.noticeError(); }
    void Release() { lock_.Release(); }
    bool held() const { return lock_.owned(); }

private:
    plat::InstanceLock lock_;
    std::string error_;
    std::string runningSocket_;
    std::string runner_;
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

// The second start's side: connects to socketPath (empty: InstanceSocketPath), retrying while
// the running instance is still setting up, up to connectWaitMs, sends the request and waits up
// to replyWaitMs for the answer. Answers the running instance's result, or kNotReached with a
// reason.
int32_t ForwardToRunningInstance(int command, int32_t value, uint32_t flags, int connectWaitMs,
                                 int replyWaitMs, std::string* error, const std::string& socketPath = std::string());

}  // namespace app
