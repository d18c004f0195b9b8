/*
 * Decides from a stat result whether an object or lock folder may be used, and builds the texts
 * that say who owns it. JudgeFolder works out the sharing group; JudgeObject then takes that group
 * to judge what is found, and ShareWithGroup applies it to new objects. Both judgements share
 * JudgeMakerAndWriters, and JudgeObject adds the file type and read checks. The functions keep no
 * state and report through return values or errno.
 */
#include "platform/shared_object_trust.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace plat::detail {
namespace {

bool OursOrRoot(uid_t uid) { return uid == geteuid() || uid == 0; }

// Empty when the id has no entry or the lookup fails, for instance when the entry does not fit the
// buffer. The result is copied out, since pw_name points into the local buffer.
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

// Only trusted users made it and only they may change it. groupShared: its group is the sharing
// group.
TrustVerdict JudgeMakerAndWriters(const struct stat& st, bool groupShared) {
    const mode_t perm = st.st_mode & 07777;
    if (!OursOrRoot(st.st_uid) && !groupShared) return {false, "made by a user this program does not trust"};
    // With sharing group 1000, mode 0660 passes for a file of group 1000 and fails for one of
    // group 1001; mode 0662 fails for both.
    if ((perm & S_IWOTH) || ((perm & S_IWGRP) && !groupShared)) return {false, "users outside its group may write it"};
    return {true, std::string()};
}

}  // namespace

// The type is checked first, because the mode bits of a link say nothing about access to its
// target.
TrustVerdict JudgeObject(const struct stat& st, gid_t sharingGroup) {
    if (S_ISLNK(st.st_mode)) return {false, kLinkVerdict};
    if (!S_ISREG(st.st_mode)) return {false, kNotPlainVerdict};
    const bool groupShared = st.st_gid == sharingGroup;
    if (TrustVerdict verdict = JudgeMakerAndWriters(st, groupShared); !verdict.trusted) return verdict;
    // The mask is 0007 for the sharing group and 0077 for any other. Mode 0640 therefore passes in
    // the sharing group, but leaves 0040 and is refused elsewhere. Execute bits count as well.
    const mode_t outsiders = S_IRWXO | (groupShared ? 0 : S_IRWXG);
    if ((st.st_mode & outsiders) != 0) return {false, "users outside its group may read it"};
    return {true, std::string()};
}

TrustVerdict JudgeFolder(const struct stat& st, gid_t* sharingGroup) {
    if (!S_ISDIR(st.st_mode)) return {false, "it is not a folder"};
    // Root's folder names the group itself; any other folder must carry our primary group.
    const gid_t sharing = st.st_uid == 0 ? st.st_gid : getegid();
    // Set before the verdict, so a refused folder still yields its group; something that is not a
    // folder leaves it untouched.
    if (sharingGroup) *sharingGroup = sharing;
    return JudgeMakerAndWriters(st, st.st_gid == sharing);
}

void ShareWithGroup(int fd, gid_t sharingGroup) {
    struct stat st {};
    if (fstat(fd, &st) == 0 && st.st_gid != sharingGroup) {
        // An owner of -1 leaves the owner unchanged.
        if (fchown(fd, static_cast<uid_t>(-1), sharingGroup) != 0) {
            // Kept with the group it was made with, which is ours: see the header.
        }
    }
    fchmod(fd, 0660);  // after the group change, which may clear mode bits; the umask must not narrow it
}

int OpenUnderName(const std::string& path, int access) {
    // O_CLOEXEC matters for lock files too: a flock belongs to the open file description, so a
    // program started with an inherited descriptor would keep the lock held.
    return open(path.c_str(), access | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
}

int RemoveName(const std::string& path, const struct stat& st) {
    // Should the name have changed kind since st was read, the chosen call fails rather than
    // removing the other kind.
    return S_ISDIR(st.st_mode) ? rmdir(path.c_str()) : unlink(path.c_str());
}

std::string RemovalNote(int err) {
    // POSIX lets rmdir report a non-empty folder with either code.
    return (err == ENOTEMPTY || err == EEXIST) ? "; a folder that is not empty is not removed" : std::string();
}

NamedObjectProblem ProblemOfOpenError(int err) {
    return (err == EACCES || err == EPERM) ? NamedObjectProblem::NoAccess : NamedObjectProblem::Failed;
}

std::string GroupText(gid_t gid) {
    const std::string name = GroupName(gid);
    return name.empty() ? "gid " + std::to_string(gid) : name;
}

std::string UserText(uid_t uid) {
    const std::string user = UserName(uid);
    // Without a name this gives "user (uid 1001)", with no double space.
    return "user " + user + (user.empty() ? "" : " ") + "(uid " + std::to_string(uid) + ")";
}

std::string OwnerText(const struct stat& st) {
    const std::string group = GroupName(st.st_gid);
    char text[200];
    // snprintf cuts a text that would exceed the buffer, so very long names shorten the end, where
    // the mode stands.
    std::snprintf(text, sizeof text, "%s, group %s%s(gid %lu), mode %04o", UserText(st.st_uid).c_str(), group.c_str(),
                  group.empty() ? "" : " ", static_cast<unsigned long>(st.st_gid),
                  static_cast<unsigned>(st.st_mode & 07777));
    return text;
}

}  // namespace plat::detail
