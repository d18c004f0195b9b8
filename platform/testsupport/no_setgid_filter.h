#pragma once
// A seccomp filter that refuses the setuid and setgid bits with EPERM, as a service unit's
// RestrictSUIDSGID=yes does: chmod, fchmod, fchmodat, mkdir and mkdirat with a mode that holds
// S_ISUID or S_ISGID fail, everything else runs. For a child between fork and exec: it calls
// prctl alone and allocates nothing. The filter stays through setresuid and exec.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>

namespace vltest {

inline bool RefuseSetuidSetgidBits() {
#if defined(__x86_64__)
    constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#else
    return false;
#endif
    // The calls that take a mode, and which of their arguments it is (1 or 2).
    struct Call {
        unsigned nr;
        unsigned modeArg;
    };
    const Call calls[] = {
#ifdef __NR_chmod
        {__NR_chmod, 1},
#endif
#ifdef __NR_mkdir
        {__NR_mkdir, 1},
#endif
        {__NR_fchmod, 1},
        {__NR_fchmodat, 2},
        {__NR_mkdirat, 2},
    };
    constexpr size_t kMaxCalls = 5;
    const size_t n = sizeof calls / sizeof calls[0];
    static_assert(sizeof calls / sizeof calls[0] <= kMaxCalls);
    auto low = [](unsigned arg) { return static_cast<unsigned>(offsetof(seccomp_data, args) + arg * sizeof(uint64_t)); };
    // 0 arch, 1 wrong arch -> allow, 2 nr, 3.. one test per call, then allow, then a check per
    // argument: load the mode's low word, refuse when a bit is set, allow.
    sock_filter program[3 + kMaxCalls + 1 + 2 * 4];
    size_t at = 0;
    const size_t allow = 3 + n;
    const size_t check[3] = {0, allow + 1, allow + 5};
    program[at++] = BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch));
    program[at++] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 0, static_cast<unsigned char>(allow - 2));
    program[at++] = BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr));
    for (size_t i = 0; i < n; ++i, ++at) {
        program[at] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, calls[i].nr,
                               static_cast<unsigned char>(check[calls[i].modeArg] - at - 1), 0);
    }
    program[at++] = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    for (unsigned arg = 1; arg <= 2; ++arg) {
        program[at++] = BPF_STMT(BPF_LD | BPF_W | BPF_ABS, low(arg));
        program[at++] = BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, S_ISUID | S_ISGID, 0, 1);
        program[at++] = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA));
        program[at++] = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    }
    const sock_fprog filter{static_cast<unsigned short>(at), program};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

}  // namespace vltest
