#include "platform/named_object_attach.h"

#include "platform/diagnostics.h"
#include "platform/shared_object_trust.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace plat::detail {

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
    if (out.holder < 0 && errno != ENOENT) return fail(NamedObjectProblem::Failed, shown + ": " + why);
    // Some process of ours holds the object now; a holder file nobody holds was left by holders
    // that all died, and whatever lies under the name is stale.
    const bool live = out.holder >= 0 && !TryHoldAlone(out.holder);
    const bool stale = out.holder >= 0 && !live;

    out.fd = OpenUnderName(kind.path, kind.access);
    int openError = out.fd < 0 ? errno : 0;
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
    if (!verdict.trusted) {
        if (out.fd >= 0) close(out.fd);
        out.fd = -1;
        const std::string refused = shown + " is not used: " + OwnerText(st) + ": " + verdict.why;
        if (!create || live) return fail(NamedObjectProblem::Untrusted, refused);
        if (RemoveName(kind.path, st) != 0) {
            const int err = errno;
            return fail(NamedObjectProblem::Untrusted, refused + RemovalNote(err));
        }
        status.replaced = true;
        status.text = shown + " of " + OwnerText(st) + " (" + verdict.why + ") was removed and made anew";
        openError = ENOENT;
    } else if (create && out.fd >= 0 && st.st_size < kind.leastSize && RemoveName(kind.path, st) == 0) {
        close(out.fd);
        out.fd = -1;
        status.replaced = true;
        status.text = shown + " of " + OwnerText(st) + " had " + std::to_string(st.st_size) + " bytes of its " +
                      std::to_string(kind.leastSize) + " (it was cut) and was removed and made anew";
        openError = ENOENT;
    } else if (stale && openError != ENOENT && unlink(kind.path.c_str()) == 0) {
        // A fresh object takes the place of a stale one; one we may not remove is used as it is.
        if (out.fd >= 0) close(out.fd);
        out.fd = -1;
        openError = ENOENT;
    }
    if (out.fd < 0) {
        if (openError != ENOENT) {
            return fail(ProblemOfOpenError(openError), shown + " exists but cannot be opened: " + ErrorText(openError));
        }
        if (!create) return fail(NamedObjectProblem::Absent, shown + kind.absentText);
        if (out.holder < 0) {
            out.holder = OpenHolderFile(folder, lockPath, true, &why);
            if (out.holder < 0) return fail(NamedObjectProblem::Failed, shown + ": " + why);
        }
        out.fd = kind.make();
        if (out.fd < 0) {
            const int err = errno;
            return fail(err == ENOSPC ? NamedObjectProblem::NoSpace : NamedObjectProblem::Failed,
                        shown + ": cannot create: " + ErrorText(err));
        }
        out.created = true;
        ShareWithGroup(out.fd, folder.sharingGroup);
        if (fstat(out.fd, &st) != 0) return fail(NamedObjectProblem::Failed, shown + ": cannot stat: " + ErrorText(errno));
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
