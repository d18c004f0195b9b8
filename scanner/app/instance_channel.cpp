#include "scanner/app/instance_channel.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "platform/clock.h"
#include "platform/diagnostics.h"
#include "platform/env.h"

namespace app {
namespace {

constexpr char kRequestMagic[4] = {'V', 'L', 'S', 'C'};
constexpr char kReplyMagic[4] = {'V', 'L', 'S', 'R'};
constexpr uint32_t kProtocolVersion = 1;
// A client that connects and then says nothing is dropped after this long, and no more than this
// many wait at once, so a stuck or hostile client cannot hold the user-interface thread's fds.
constexpr guint kClientTimeoutMs = 5000;
constexpr size_t kMaxClients = 16;

bool FillAddress(const std::string& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// The peer runs as our user, or as root.
bool TrustedPeer(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return cred.uid == geteuid() || cred.uid == 0;
}

void SendReply(int fd, int32_t result) {
    ChannelReply reply;
    std::memcpy(reply.magic, kReplyMagic, sizeof reply.magic);
    reply.result = result;
    // Eight bytes into a fresh socket's empty buffer: one send does it, or the peer is gone.
    ssize_t sent = send(fd, &reply, sizeof reply, MSG_NOSIGNAL | MSG_DONTWAIT);
    (void)sent;
}

}  // namespace

std::string InstanceSocketPath() {
    return plat::RuntimeDir() + "/" + plat::PrefixedName(kInstanceName) + ".sock";
}

InstanceLock::Result InstanceLock::Acquire() {
    error_.clear();
    runningSocket_.clear();
    runner_.clear();
    const std::string failed = std::string("cannot take the instance lock ") + kInstanceName + ": ";
    const plat::InstanceLock::Outcome outcome = lock_.Acquire(kInstanceName, InstanceSocketPath());
    runner_ = lock_.runner();
    switch (outcome) {
    case plat::InstanceLock::Outcome::Taken: return Result::kTaken;
    case plat::InstanceLock::Outcome::Failed: error_ = failed + lock_.error(); return Result::kFailed;
    case plat::InstanceLock::Outcome::OtherUser:
        error_ = failed + runner_ + " runs this program on the same names";
        return Result::kFailed;
    case plat::InstanceLock::Outcome::Held: break;
    }
    // The lock beside our socket, or the notice of a run of ours with another runtime folder,
    // which holds nothing but the path where it listens.
    const std::string& noted = lock_.runningNote();
    if (noted.empty() || noted.front() != '/' || noted.find('\0') != std::string::npos) {
        error_ = failed + runner_ + " runs this program on the same names, and where it listens cannot be read";
        return Result::kFailed;
    }
    runningSocket_ = noted;
    return Result::kHeld;
}

struct CommandListener::Client {
    CommandListener* owner = nullptr;
    int fd = -1;
    guint watch = 0;
    guint timeout = 0;
    size_t got = 0;
    ChannelRequest request{};

    void RemoveSources() {
        if (watch) g_source_remove(watch);
        if (timeout) g_source_remove(timeout);
        watch = timeout = 0;
    }
    ~Client() {
        RemoveSources();
        if (fd >= 0) close(fd);
    }
};

struct ListenerAccess {
    static gboolean OnAcceptReady(gint fd, GIOCondition, gpointer data) {
        auto* self = static_cast<CommandListener*>(data);
        while (true) {
            int client = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (client < 0) break;  // EAGAIN: all taken
            if (!TrustedPeer(client) || self->clients_.size() >= kMaxClients) {
                close(client);
                continue;
            }
            auto c = std::make_unique<CommandListener::Client>();
            c->owner = self;
            c->fd = client;
            c->watch = g_unix_fd_add(client, G_IO_IN, &ListenerAccess::OnClientReady, c.get());
            c->timeout = g_timeout_add(kClientTimeoutMs, &ListenerAccess::OnClientTimeout, c.get());
            self->clients_.push_back(std::move(c));
        }
        return G_SOURCE_CONTINUE;
    }

    static gboolean OnClientReady(gint fd, GIOCondition, gpointer data) {
        auto* c = static_cast<CommandListener::Client*>(data);
        CommandListener* self = c->owner;
        auto* bytes = reinterpret_cast<char*>(&c->request);
        const ssize_t n = recv(fd, bytes + c->got, sizeof c->request - c->got, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return G_SOURCE_CONTINUE;
        if (n <= 0) {
            c->watch = 0;  // this source ends by returning REMOVE
            self->DropClient(c);
            return G_SOURCE_REMOVE;
        }
        c->got += static_cast<size_t>(n);
        if (c->got < sizeof c->request) return G_SOURCE_CONTINUE;

        // Take the client out of the list before running the command: the command may run a
        // nested loop (a message box) in which the listener is stopped.
        c->watch = 0;
        c->RemoveSources();
        std::unique_ptr<CommandListener::Client> owned;
        for (auto it = self->clients_.begin(); it != self->clients_.end(); ++it) {
            if (it->get() == c) {
                owned = std::move(*it);
                self->clients_.erase(it);
                break;
            }
        }
        const ChannelRequest& r = c->request;
        int32_t result = kCommandIgnored;
        if (std::memcmp(r.magic, kRequestMagic, sizeof r.magic) == 0 && r.version == kProtocolVersion &&
            self->handler_) {
            CommandListener::Handler handler = self->handler_;  // a copy: the listener may be stopped meanwhile
            result = handler(r.command, r.value, (r.flags & kBringToFront) != 0);
        }
        SendReply(c->fd, result);
        return G_SOURCE_REMOVE;  // `owned` closes the connection
    }

    static gboolean OnClientTimeout(gpointer data) {
        auto* c = static_cast<CommandListener::Client*>(data);
        c->timeout = 0;
        c->owner->DropClient(c);
        return G_SOURCE_REMOVE;
    }
};

CommandListener::CommandListener() = default;
CommandListener::~CommandListener() { Stop(); }

bool CommandListener::Start(Handler handler, std::string* error) {
    Stop();
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        if (listenFd_ >= 0) close(listenFd_);
        listenFd_ = -1;
        return false;
    };
    if (plat::EnsureRuntimeDir().empty()) return fail("runtime folder " + plat::RuntimeDir() + " cannot be used");
    const std::string path = InstanceSocketPath();
    sockaddr_un addr;
    if (!FillAddress(path, addr)) return fail("socket path too long: " + path);
    listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listenFd_ < 0) return fail("socket: " + plat::ErrorText(errno));
    // Only the holder of the instance lock gets here, so a socket file left over is stale.
    unlink(path.c_str());
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        return fail("bind " + path + ": " + plat::ErrorText(errno));
    }
    chmod(path.c_str(), 0600);
    if (listen(listenFd_, 8) != 0) {
        unlink(path.c_str());
        return fail("listen: " + plat::ErrorText(errno));
    }
    path_ = path;
    handler_ = std::move(handler);
    listenSource_ = g_unix_fd_add(listenFd_, G_IO_IN, &ListenerAccess::OnAcceptReady, this);
    return true;
}

void CommandListener::Stop() {
    if (listenSource_) g_source_remove(listenSource_);
    listenSource_ = 0;
    if (listenFd_ >= 0) {
        close(listenFd_);
        unlink(path_.c_str());
    }
    listenFd_ = -1;
    clients_.clear();
    handler_ = nullptr;
}

void CommandListener::DropClient(Client* client) {
    for (auto it = clients_.begin(); it != clients_.end(); ++it) {
        if (it->get() == client) {
            clients_.erase(it);
            return;
        }
    }
}

int32_t ForwardToRunningInstance(int command, int32_t value, uint32_t flags, int connectWaitMs,
                                 int replyWaitMs, std::string* error, const std::string& socketPath) {
    auto fail = [&](int fd, const std::string& why) {
        if (fd >= 0) close(fd);
        if (error) *error = why;
        return kNotReached;
    };
    const std::string path = socketPath.empty() ? InstanceSocketPath() : socketPath;
    int fd = -1;
    const uint32_t start = plat::TickCount();
    while (true) {
        sockaddr_un addr;
        if (!FillAddress(path, addr)) return fail(-1, "socket path too long: " + path);
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return fail(-1, "socket: " + plat::ErrorText(errno));
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) break;
        const int err = errno;
        close(fd);
        fd = -1;
        // The running instance may hold its lock and not listen yet; anything else is final.
        if (err != ENOENT && err != ECONNREFUSED && err != EAGAIN) {
            return fail(-1, "connect " + path + ": " + plat::ErrorText(err));
        }
        if (static_cast<int>(plat::TickCount() - start) >= connectWaitMs) {
            return fail(-1, "no running instance answers on " + path);
        }
        usleep(20 * 1000);
    }
    if (!TrustedPeer(fd)) return fail(fd, "the socket " + path + " belongs to another user");

    ChannelRequest request{};
    std::memcpy(request.magic, kRequestMagic, sizeof request.magic);
    request.version = kProtocolVersion;
    request.command = command;
    request.value = value;
    request.flags = flags;
    if (send(fd, &request, sizeof request, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof request)) {
        return fail(fd, "send: " + plat::ErrorText(errno));
    }

    ChannelReply reply{};
    size_t got = 0;
    const uint32_t sent = plat::TickCount();
    while (got < sizeof reply) {
        const int left = replyWaitMs - static_cast<int>(plat::TickCount() - sent);
        if (left <= 0) return fail(fd, "the running instance did not answer in time");
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, left);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        const ssize_t n = recv(fd, reinterpret_cast<char*>(&reply) + got, sizeof reply - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail(fd, "the running instance closed the connection without an answer");
        got += static_cast<size_t>(n);
    }
    close(fd);
    if (std::memcmp(reply.magic, kReplyMagic, sizeof reply.magic) != 0) {
        if (error) *error = "malformed answer";
        return kNotReached;
    }
    return reply.result;
}

}  // namespace app
