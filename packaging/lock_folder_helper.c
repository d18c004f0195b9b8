// lib/vantorelisk/lock-folder-helper: the two steps of make-lock-folder that a shell cannot take
// safely in a /dev/shm where any local user may make the folder's name again at any moment.
//
//   lock-folder-helper exchange NEW NAME
//       Puts the folder or plain file NEW under NAME in one step, whatever lies under NAME
//       meanwhile: with renameat2(RENAME_EXCHANGE) when something does (a folder, a link, a file:
//       it then lies under NEW, for the caller to remove), with RENAME_NOREPLACE when nothing does.
//       A racer who makes or removes the name between two tries only costs another try. Prints
//       "exchanged" or "placed"; exit 0, or 1 with the reason on standard error.
//   lock-folder-helper held FOLDER
//       Exit 0 when some process holds a lock on a plain file in FOLDER (a program still uses the
//       folder), 1 when none does, 2 when FOLDER cannot be read. No link is followed and no open
//       waits (a FIFO answers at once).
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

static const char* me = "lock-folder-helper";

// Tries before a name that keeps changing between "there" and "not there" is given up on.
enum { kRounds = 1000 };

static int Exchange(const char* made, const char* name) {
    struct stat st;
    if (lstat(made, &st) != 0 || (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode))) {
        fprintf(stderr, "%s: %s is not a folder or a file to put in place\n", me, made);
        return 1;
    }
    for (int round = 0; round < kRounds; ++round) {
        if (renameat2(AT_FDCWD, made, AT_FDCWD, name, RENAME_EXCHANGE) == 0) {
            puts("exchanged");
            return 0;
        }
        if (errno != ENOENT) break;
        if (renameat2(AT_FDCWD, made, AT_FDCWD, name, RENAME_NOREPLACE) == 0) {
            puts("placed");
            return 0;
        }
        if (errno != EEXIST) break;
    }
    fprintf(stderr, "%s: cannot put %s in place of %s: %s\n", me, made, name,
            errno == ENOENT || errno == EEXIST ? "the name keeps changing" : strerror(errno));
    return 1;
}

static int Held(const char* path) {
    const int folder = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    const int listed = folder >= 0 ? dup(folder) : -1;
    DIR* entries = listed >= 0 ? fdopendir(listed) : NULL;
    if (entries == NULL) {
        fprintf(stderr, "%s: cannot read %s: %s\n", me, path, strerror(errno));
        if (listed >= 0) close(listed);
        if (folder >= 0) close(folder);
        return 2;
    }
    int held = 0;
    for (struct dirent* entry; !held && (entry = readdir(entries)) != NULL;) {
        struct stat st;
        if (fstatat(folder, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        const int fd = openat(folder, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        // A file whose owner keeps a lease on it is in use as much as a locked one.
        if (fd < 0) {
            held = errno == EWOULDBLOCK;
            continue;
        }
        int r;
        do {
            r = flock(fd, LOCK_EX | LOCK_NB);
        } while (r != 0 && errno == EINTR);
        held = r != 0 && errno == EWOULDBLOCK;
        close(fd);  // drops a lock got here
    }
    closedir(entries);
    close(folder);
    return held ? 0 : 1;
}

int main(int argc, char** argv) {
    if (argc == 4 && strcmp(argv[1], "exchange") == 0) return Exchange(argv[2], argv[3]);
    if (argc == 3 && strcmp(argv[1], "held") == 0) return Held(argv[2]);
    fprintf(stderr, "usage: %s exchange NEW NAME | held FOLDER\n", me);
    return 2;
}
