#pragma once
// A helper program run as a second process in tests: the child inherits this process's
// environment (so it shares the name prefix, state and runtime folders), its stdin and stdout are
// pipes, and it is waited for (and killed if still running) when the object goes away.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace vltest {

class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() {
        CloseInput();
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            Wait();
        }
        if (out_ >= 0) close(out_);
    }

    bool Start(const std::string& program, const std::vector<std::string>& args) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0) return false;
        if (pipe2(out, O_CLOEXEC) != 0) {
            close(in[0]);
            close(in[1]);
            return false;
        }
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const int rc = posix_spawn(&pid_, program.c_str(), &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        close(in[0]);
        close(out[1]);
        in_ = in[1];
        out_ = out[0];
        if (rc != 0) pid_ = -1;
        return rc == 0;
    }

    // One line of the child's output (without the newline); empty on end or time-out.
    std::string ReadLine(int timeoutMs = 10000) {
        std::string line;
        while (true) {
            const size_t nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return line;
            }
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, timeoutMs) <= 0) return line;
            char buf[256];
            const ssize_t n = read(out_, buf, sizeof buf);
            if (n <= 0) return line;
            buffer_.append(buf, static_cast<size_t>(n));
        }
    }

    void WriteLine(const std::string& text) {
        const std::string s = text + "\n";
        ssize_t r = write(in_, s.data(), s.size());
        (void)r;
    }

    // Closing stdin tells a holding child to let go and end.
    void CloseInput() {
        if (in_ >= 0) close(in_);
        in_ = -1;
    }

    // Ends the child at once (SIGKILL), as a crash would, and reaps it.
    void Kill() {
        if (pid_ > 0) kill(pid_, SIGKILL);
        Wait();
    }

    // Exit status of the child (-1 when it did not end normally).
    pid_t pid() const { return pid_; }

    int Wait() {
        if (pid_ <= 0) return status_;
        int st = 0;
        while (waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        return status_;
    }

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    int status_ = -1;
    std::string buffer_;
};

// Runs program once and gives the first line it writes; a child that holds something until its
// input closes lets go then.
inline std::string FirstLineOf(const std::string& program, const std::vector<std::string>& args) {
    ChildProcess child;
    if (!child.Start(program, args)) return "cannot start";
    const std::string line = child.ReadLine();
    child.CloseInput();
    child.Wait();
    return line;
}

}  // namespace vltest
