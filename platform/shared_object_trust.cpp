#include "platform/shared_object_trust.h"

#include <cerrno>
#include <cstdio>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace plat::detail {
namespace {

bool OursOrRoot(uid_t uid) { return uid == geteuid() || uid == 0; }

std::string UserName(uid_t uid) {
    std::vector<char> buffer(4096);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) return found->pw_name;
    return std::string();
}

std::string GroupName(gid_t gid) {
    std::vector<char> buffer(4096);
    group entry{};
    group* found = nullptr;
    if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) return found->gr_name;
    return std::string();
}

}  // namespace

bool InOurGroups(gid_t gid) {
    if (gid == getegid()) return true;
    const int count = getgroups(0, nullptr);
    if (count <= 0) return false;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    const int got = getgroups(count, groups.data());
    for (int i = 0; i < got; ++i) {
        if (groups[static_cast<size_t>(i)] == gid) return true;
    }
    return false;
}

namespace {

// Only trusted users made it and only they may change it.
TrustVerdict JudgeMakerAndWriters(const struct stat& st, bool groupOurs) {
    const mode_t perm = st.st_mode & 07777;
    if (!OursOrRoot(st.st_uid) && !groupOurs) return {false, "made by a user this program does not trust"};
    if ((perm & S_IWOTH) || ((perm & S_IWGRP) && !groupOurs)) return {false, "users outside its group may write it"};
    return {true, std::string()};
}

}  // namespace

TrustVerdict JudgeObject(const struct stat& st, gid_t alsoGroup, int narrowFd) {
    const bool groupOurs = (alsoGroup != kNoGroup && st.st_gid == alsoGroup) || InOurGroups(st.st_gid);
    if (TrustVerdict verdict = JudgeMakerAndWriters(st, groupOurs); !verdict.trusted) return verdict;
    const mode_t perm = st.st_mode & 07777;
    const mode_t outsiders = S_IRWXO | (groupOurs ? 0 : S_IRWXG);
    if ((perm & outsiders) == 0) return {true, std::string()};
    if (st.st_uid == geteuid() && narrowFd >= 0 && fchmod(narrowFd, perm & ~outsiders) == 0) return {true, std::string()};
    return {false, "users outside its group may read it"};
}

TrustVerdict JudgeFolder(const struct stat& st) {
    if (!S_ISDIR(st.st_mode)) return {false, "it is not a folder"};
    return JudgeMakerAndWriters(st, InOurGroups(st.st_gid));
}

NamedObjectProblem ProblemOfOpenError(int err) {
    return (err == EACCES || err == EPERM) ? NamedObjectProblem::NoAccess : NamedObjectProblem::Failed;
}

std::string OwnerText(const struct stat& st) {
    const std::string user = UserName(st.st_uid);
    const std::string group = GroupName(st.st_gid);
    char text[200];
    std::snprintf(text, sizeof text, "user %s%s(uid %lu), group %s%s(gid %lu), mode %04o", user.c_str(),
                  user.empty() ? "" : " ", static_cast<unsigned long>(st.st_uid), group.c_str(),
                  group.empty() ? "" : " ", static_cast<unsigned long>(st.st_gid),
                  static_cast<unsigned>(st.st_mode & 07777));
    return text;
}

}  // namespace plat::detail
