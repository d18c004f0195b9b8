#pragma once
// The lock folder of a test run's name prefix ("/dev/shm/<prefix>vantorelisk.locks"): named
// objects keep it for the next process of the prefix, and no process of a test's prefix follows.
// Removed from a destructor function, which runs after every static object's destructor (a port's
// blocks still open at exit close there, and their last close needs the folder).
#include <dirent.h>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace vltest {

inline void RemovePrefixLockFolder(const char* prefix = std::getenv("VANTORELISK_PREFIX")) {
    if (prefix == nullptr || *prefix == '\0') return;  // never the folder of an unprefixed program
    const std::string folder = std::string("/dev/shm/") + prefix + "vantorelisk.locks";
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") unlink((folder + "/" + name).c_str());
        }
        closedir(dir);
    }
    rmdir(folder.c_str());
}

// The named objects of a test run's name prefix a process left when it ended without closing
// them (a child that _exits, or one a signal ended), and the lock folder with them.
inline void RemovePrefixedObjects(const char* prefix) {
    if (prefix == nullptr || *prefix == '\0') return;
    RemovePrefixLockFolder(prefix);
    const std::string block = prefix;
    const std::string event = "sem." + block;
    if (DIR* dir = opendir("/dev/shm")) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.rfind(block, 0) == 0 || name.rfind(event, 0) == 0) unlink(("/dev/shm/" + name).c_str());
        }
        closedir(dir);
    }
}

}  // namespace vltest
