#include "platform/named_object_remake.h"

#include "platform/diagnostics.h"
#include "platform/named_object_status.h"
#include "platform/shared_object_trust.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace plat::detail {
namespace {

bool SameObject(const struct stat& st, const MappedObject& object) {
    return st.st_dev == object.dev && st.st_ino == object.ino;
}

// What lies under the name now, told before anything is let go or removed. Nobody can tell who
// called ftruncate; the owner of the object is whom the group trusted with it.
std::string DescribeCut(const MappedObject& object) {
    const std::string& shown = object.kind.shown;
    struct stat st {};
    const int fd = OpenUnderName(object.kind.path, O_RDONLY);
    const bool same = fd >= 0 && fstat(fd, &st) == 0 && SameObject(st, object);
    if (fd >= 0) close(fd);
    if (!same) return shown + " was cut or replaced while mapped here (its name holds another object now)";
    return shown + " was cut to " + std::to_string(st.st_size) + " bytes of its " + std::to_string(object.size) +
           " while mapped here (" + OwnerText(st) + ")";
}

// The mapping as it stands from offset from up into the object: what the cut left, and what was
// stored since.
bool CopyView(const MappedObject& object, int fd, size_t from = 0) {
    const char* view = static_cast<const char*>(object.view);
    size_t done = from;
    while (done < object.size) {
        const ssize_t n = pwrite(fd, view + done, object.size - done, static_cast<off_t>(done));
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EFAULT && ZeroCutPages(object.slot, done)) {
            // A page the cut took that nobody touched since: zeros from now on, as a touch gives.
            continue;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

int BackPages(int fd, size_t size) {
    int r;
    do {
        r = fallocate(fd, 0, 0, static_cast<off_t>(size));
    } while (r != 0 && errno == EINTR);
    // A file system without fallocate (never /dev/shm's tmpfs) is left as it is.
    if (r == 0 || errno == EOPNOTSUPP || errno == ENOSYS) return 0;
    return errno;
}

bool RemakeCutObject(MappedObject& object) {
    const std::string lost = object.lost.empty() ? std::string() : "; " + object.lost;
    if (object.cutText.empty()) object.cutText = DescribeCut(object);
    auto waits = [&](const std::string& why) {
        ReportNamedObjectNotice("cut:" + object.kind.path + ":waits",
                                object.cutText + "; it is made anew once it can be (" + why + ")" + lost);
        return false;
    };
    auto remade = [&](bool made) {
        ReportNamedObjectNotice("cut:" + object.kind.path + (made ? ":made" : ":found"),
                                object.cutText + (made ? "; it was made anew" : "; the one made anew under its name is used") +
                                    lost);
        object.cutText.clear();
        return true;
    };
    NameGuard guard(object.lockFolder);
    if (!guard.ok()) return waits(guard.error());

    // The object a cut leaves under its name is made whole again where it is: nobody (no
    // stranger racing for the name) can take the name meanwhile, and every mapping of it, ours
    // and the partners', shows it again. Only the pages this mapping made its own since the cut
    // are copied in; what lies below them is the object itself.
    if (const int fd = OpenUnderName(object.kind.path, object.kind.access); fd >= 0) {
        struct stat st {};
        if (fstat(fd, &st) == 0 && SameObject(st, object)) {
            auto giveUp = [&](const std::string& why) {
                close(fd);
                return waits(why);
            };
            const bool grow = st.st_size < static_cast<off_t>(object.size);
            if (grow && (!object.mayMake || !object.writable)) {
                return giveUp("what lies under its name has " + std::to_string(st.st_size) + " bytes");
            }
            if (grow && ftruncate(fd, static_cast<off_t>(object.size)) != 0) return giveUp("cannot size: " + ErrorText(errno));
            if (object.writable) {
                if (const int err = BackPages(fd, object.size); err != 0) return giveUp("cannot be backed: " + ErrorText(err));
            }
            if (grow && !CopyView(object, fd, std::min(ZeroPagesFrom(object.slot), object.size))) {
                return giveUp("cannot be filled: " + ErrorText(errno));
            }
            if (!MapOverBlock(object.slot, fd, object.size)) return giveUp("cannot be mapped: " + ErrorText(errno));
            close(fd);
            return remade(grow);
        }
        close(fd);
    }

    // Another object lies under the name now (one of our user's programs replaced it), or none:
    // let go as a close does, then find, judge and make it as a first open does.
    if (object.holder >= 0) {
        ReleaseHolder(object.holder, object.lockPath);
        object.holder = -1;
    }
    NamedObjectKind kind = object.kind;
    kind.leastSize = static_cast<off_t>(object.size);
    AttachedObject fresh;
    NamedObjectStatus status;
    if (!AttachNamedObject(guard, object.lockPath, kind, object.mayMake, fresh, status)) return waits(status.text);
    auto giveUp = [&](const std::string& why) {
        AbandonNamedObject(fresh, object.lockPath, kind.path);
        return waits(why);
    };
    if (fresh.created) {
        if (ftruncate(fresh.fd, static_cast<off_t>(object.size)) != 0) return giveUp("cannot size: " + ErrorText(errno));
    } else if (fresh.st.st_size < static_cast<off_t>(object.size)) {
        return giveUp("what lies under its name has " + std::to_string(fresh.st.st_size) + " bytes");
    }
    if (object.writable) {
        if (const int err = BackPages(fresh.fd, object.size); err != 0) return giveUp("cannot be backed: " + ErrorText(err));
    }
    if (fresh.created && !CopyView(object, fresh.fd)) return giveUp("cannot be filled: " + ErrorText(errno));
    if (!MapOverBlock(object.slot, fresh.fd, object.size)) return giveUp("cannot be mapped: " + ErrorText(errno));
    close(fresh.fd);
    object.holder = fresh.holder;
    object.dev = fresh.st.st_dev;
    object.ino = fresh.st.st_ino;
    return remade(fresh.created);
}

void WatchedObject::Watch() {
    object.slot = WatchBlock(object.view, object.size, PROT_READ | (object.writable ? PROT_WRITE : 0), this);
}

void WatchedObject::Unwatch() {
    UnwatchBlock(object.slot);
    object.slot = -1;
}

void DescribeAttached(MappedObject& object, NamedObjectKind kind, const AttachedObject& attached,
                      const std::string& lockPath, const std::string& lockFolder, void* view, size_t size,
                      bool writable, bool mayMake) {
    object.kind = std::move(kind);
    object.kind.leastSize = 0;
    object.lockPath = lockPath;
    object.lockFolder = lockFolder;
    object.view = view;
    object.size = size;
    object.writable = writable;
    object.mayMake = mayMake;
    object.holder = attached.holder;
    object.dev = attached.st.st_dev;
    object.ino = attached.st.st_ino;
    object.cutText.clear();
}

void WatchedObject::WhenRemade(std::function<void()> remade, std::string lost) {
    std::lock_guard<std::mutex> hold(lock_);
    remade_ = std::move(remade);
    object.lost = std::move(lost);
}

// Without a descriptor of the object mapped, what lies under its name is all there is to go by.
// Another plain file there means another holder made it anew after a cut that no touch here met
// (or the block was replaced otherwise): either way the mapping no longer shows the block the
// others use.
bool WatchedObject::LooksCut() {
    struct stat st {};
    if (lstat(object.kind.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return SameObject(st, object) ? st.st_size < static_cast<off_t>(object.size) : true;
}

bool WatchedObject::RemakeCut() {
    std::function<void()> remade;
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (!RemakeCutObject(object)) return false;
        remade = remade_;
    }
    if (remade) remade();
    return true;
}

}  // namespace plat::detail
