#include "platform/named_object_attach.h"

#include "platform/diagnostics.h"
#include "platform/shared_object_trust.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace plat::detail {

namespace {

// A holder file the program cannot use or remove (a member's folder under its name) is tried
// again like a held one: root may free it at any time, and the text says how.
NamedObjectProblem ProblemOfHolderFile(int err) { return err == EPERM ? NamedObjectProblem::Busy : NamedObjectProblem::Failed; }

// Makes a new object under a name of its own beside path and renames it over what lies there, in
// one step, so nobody can take the name between the removal of the old and the make of the new.
// An open descriptor of it (mode 0600), or -1 with errno and nothing changed under the name.
int MakeOver(const std::string& path) {
    const size_t slash = path.rfind('/');
    std::string aside = path.substr(0, slash + 1) + "." + path.substr(slash + 1) + ".XXXXXX";
    const int fd = mkostemp(aside.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    if (rename(aside.c_str(), path.c_str()) != 0) {
        const int err = errno;
        unlink(aside.c_str());
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

}  // namespace

bool AttachNamedObject(const NameGuard& guard, const std::string& lockPath, const NamedObjectKind& kind,
                       bool create, AttachedObject& out, NamedObjectStatus& status) {
    out = AttachedObject{};
    const std::string& shown = kind.shown;
    auto fail = [&](NamedObjectProblem problem, const std::string& text) {
        AbandonNamedObject(out, lockPath, kind.path);
        status.problem = problem;
        status.text = text;
        return false;
    };
    const LockFolder& folder = guard.folder();

    std::string why;
    out.holder = OpenHolderFile(folder, lockPath, false, &why);
    if (out.holder < 0 && errno != ENOENT) return fail(ProblemOfHolderFile(errno), shown + ": " + why);
    // Some process of ours holds the object now; a holder file nobody holds was left by holders
    // that all died, and whatever lies under the name is stale.
    const bool live = out.holder >= 0 && !TryHoldAlone(out.holder);
    const bool stale = out.holder >= 0 && !live;

    out.fd = OpenUnderName(kind.path, kind.access);
    const int openError = out.fd < 0 ? errno : 0;
    struct stat& st = out.st;
    TrustVerdict verdict{true, std::string()};
    if (out.fd >= 0) {
        if (fstat(out.fd, &st) != 0) return fail(NamedObjectProblem::Failed, shown + ": cannot stat: " + ErrorText(errno));
        verdict = JudgeObject(st, folder.sharingGroup);
    } else if (openError != ENOENT && lstat(kind.path.c_str(), &st) == 0 &&
               (!S_ISREG(st.st_mode) || ProblemOfOpenError(openError) != NamedObjectProblem::NoAccess)) {
        // Not opened: a link (ELOOP), a socket (ENXIO), a folder opened for writing (EISDIR), or a
        // plain file whose owner holds a lease on it (EWOULDBLOCK, for root too): its owner and
        // mode decide, so root replaces a stranger's file whatever he does with it. A plain file
        // the system keeps us out of (a partner's of another group) is said as not opened.
        verdict = JudgeObject(st, folder.sharingGroup);
    }
    // What lies under the name is replaced: a stranger's thing (when we may), a block cut short,
    // or a stale one. replacedText says it; a stale one is replaced without a word.
    enum class Replace { No, Untrusted, CutShort, Stale } replace = Replace::No;
    std::string refused, replacedText;
    if (!verdict.trusted) {
        if (out.fd >= 0) close(out.fd);
        out.fd = -1;
        refused = shown + " is not used: " + OwnerText(st) + ": " + verdict.why;
        if (!create || live) return fail(NamedObjectProblem::Untrusted, refused);
        replace = Replace::Untrusted;
        replacedText = shown + " of " + OwnerText(st) + " (" + verdict.why + ") was removed and made anew";
    } else if (create && out.fd >= 0 && st.st_size < kind.leastSize) {
        replace = Replace::CutShort;
        replacedText = shown + " of " + OwnerText(st) + " had " + std::to_string(st.st_size) + " bytes of its " +
                       std::to_string(kind.leastSize) + " (it was cut) and was removed and made anew";
    } else if (stale && openError != ENOENT) {
        // A fresh object takes the place of a stale one; one we may not replace is used as it is.
        replace = Replace::Stale;
    }
    if (replace != Replace::No || out.fd < 0) {
        if (replace == Replace::No && openError != ENOENT) {
            return fail(ProblemOfOpenError(openError), shown + " exists but cannot be opened: " + ErrorText(openError));
        }
        if (replace == Replace::No && !create) return fail(NamedObjectProblem::Absent, shown + kind.absentText);
        if (out.holder < 0) {
            out.holder = OpenHolderFile(folder, lockPath, true, &why);
            if (out.holder < 0) return fail(ProblemOfHolderFile(errno), shown + ": " + why);
        }
        // A kind that may be made by rename takes the place of anything but a folder in one step;
        // otherwise (a folder, an event) what lies there is removed first and the object made.
        int made = -1;
        bool changed = true;  // false: the replace failed and left what lies under the name as it was
        if (replace == Replace::No) {
            made = kind.make();
        } else if (kind.renameOver && !S_ISDIR(st.st_mode)) {
            made = MakeOver(kind.path);
            changed = made >= 0;
        } else if (RemoveName(kind.path, st) != 0) {
            changed = false;
        } else {
            if (out.fd >= 0) close(out.fd);
            out.fd = -1;  // what it names is gone: never ours to remove again
            made = kind.make();
        }
        const int err = errno;
        if (!changed) {
            if (replace == Replace::Untrusted) return fail(NamedObjectProblem::Untrusted, refused + RemovalNote(err));
            if (out.fd < 0) {
                return fail(ProblemOfOpenError(openError), shown + " exists but cannot be opened: " + ErrorText(openError));
            }
            // Ours to use but not to replace (another user's, in the sticky /dev/shm): used as it is.
        } else if (made < 0) {
            return fail(err == ENOSPC ? NamedObjectProblem::NoSpace : NamedObjectProblem::Failed,
                        shown + ": cannot create: " + ErrorText(err));
        } else {
            if (out.fd >= 0) close(out.fd);
            out.fd = made;
            out.created = true;
            if (!replacedText.empty()) {
                status.replaced = true;
                status.text = replacedText;
            }
            ShareWithGroup(out.fd, folder.sharingGroup);
            if (fstat(out.fd, &st) != 0) return fail(NamedObjectProblem::Failed, shown + ": cannot stat: " + ErrorText(errno));
        }
    }
    // Someone holding the holder file alone (no process of ours does so outside the guard) is
    // waited for a few seconds at most; the object is then given up, and tried again by its owner.
    if (out.holder >= 0) {
        const LockOutcome held = HoldShared(out.holder, lockPath, &why);
        if (held != LockOutcome::Taken) {
            return fail(held == LockOutcome::Failed ? NamedObjectProblem::Failed : NamedObjectProblem::Busy, shown + ": " + why);
        }
    }
    return true;
}

void AbandonNamedObject(AttachedObject& object, const std::string& lockPath, const std::string& path) {
    const bool attached = object.fd >= 0;
    if (object.fd >= 0) close(object.fd);
    object.fd = -1;
    const bool last = object.holder >= 0 && ReleaseHolder(object.holder, lockPath);
    object.holder = -1;
    // What lies under the name is ours to remove only when we made it, or held it last.
    if (object.created || (last && attached)) unlink(path.c_str());
    object.created = false;
}

void ReleaseNamedObject(const std::string& folderPath, int holder, const std::string& lockPath,
                        const std::string& path) {
    if (holder < 0) return;
    NameGuard guard(folderPath);
    // Without the guard we cannot tell safely whether we are last; leaving the object behind is
    // the harmless choice (the next creator replaces it).
    if (!guard.ok()) {
        close(holder);
        return;
    }
    if (ReleaseHolder(holder, lockPath)) unlink(path.c_str());
}

}  // namespace plat::detail
