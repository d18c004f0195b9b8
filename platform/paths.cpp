#include "platform/paths.h"

#include "platform/ascii.h"
#include "platform/env.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace plat {
namespace {

bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 || stat(path.c_str(), &st) == 0;
}

bool SameNoCase(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size(); ++i) {
        if (b[i] == 0) return false;
        // ASCII letters only: the panel's file system folded A-Z; other bytes compare exactly.
        if (!AsciiEqualNoCase(a[i], b[i])) return false;
    }
    return b[i] == 0;
}

// GCC 12 reports -Wfree-nonheap-object on the string assignments below once MatchComponent is
// inlined into Resolve: a false positive of its small-string analysis (an assignment frees the
// old buffer only when it is on the heap). Silenced for these two functions only.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wfree-nonheap-object"

// The entry of folder dir named like name without regard to case; the exact name first, then the
// first case-folded match in byte order (so the answer does not depend on directory order).
bool MatchComponent(const std::string& dir, const std::string& name, std::string& found) {
    const std::string exact = dir.empty() ? name : JoinPath(dir, name);
    if (Exists(exact)) {
        found = name;
        return true;
    }
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return false;
    std::vector<std::string> matches;
    while (dirent* e = readdir(d)) {
        if (SameNoCase(name, e->d_name)) matches.emplace_back(e->d_name);
    }
    closedir(d);
    if (matches.empty()) return false;
    std::sort(matches.begin(), matches.end());
    found = matches.front();
    return true;
}

std::vector<std::string> SplitComponents(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Resolves leading components without regard to case; stops at the first that does not exist.
// Returns the path and whether every component was found.
std::string Resolve(const std::string& text, bool& complete) {
    const std::string host = HostPath(text);
    complete = true;
    if (host.empty()) {
        complete = false;
        return host;
    }
    const bool absolute = host[0] == '/';
    std::string current = absolute ? "/" : "";
    for (const std::string& part : SplitComponents(host)) {
        std::string found;
        if (complete && (part == "." || part == "..")) {
            found = part;
        } else if (!complete || !MatchComponent(current, part, found)) {
            complete = false;
            found = part;
        }
        current = current.empty() ? found : JoinPath(current, found);
    }
    return current;
}

#pragma GCC diagnostic pop

}  // namespace

std::string NormalizeSeparators(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\\') c = '/';
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out += c;
    }
    if (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

std::string JoinPath(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    const bool aSep = a.back() == '/' || a.back() == '\\';
    const bool bSep = b.front() == '/' || b.front() == '\\';
    if (aSep && bSep) return a + b.substr(1);
    if (aSep || bSep) return a + b;
    return a + "/" + b;
}

std::string HostPath(const std::string& text) {
    if (text.empty()) return text;
    if (text[0] == '\\') {
        // A panel path: its root is the base folder.
        const std::string rest = NormalizeSeparators(text);
        const std::string base = NormalizeSeparators(BaseDir());
        return rest == "/" ? base : JoinPath(base, rest);
    }
    return NormalizeSeparators(text);
}

std::string FindPathNoCase(const std::string& text) {
    bool complete = false;
    std::string path = Resolve(text, complete);
    return complete ? path : std::string();
}

std::string ResolvePathNoCase(const std::string& text) {
    bool complete = false;
    return Resolve(text, complete);
}

bool PathExistsNoCase(const std::string& text) { return !FindPathNoCase(text).empty(); }

std::string FileNamePart(const std::string& path) {
    const size_t pos = path.find_last_of("/\\");
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

std::string FolderPart(const std::string& path) {
    const size_t pos = path.find_last_of("/\\");
    if (pos == std::string::npos) return std::string();
    if (pos == 0) return path.substr(0, 1);
    return path.substr(0, pos);
}

bool MakeFolders(const std::string& path, unsigned mode) {
    if (path.empty()) return false;
    size_t pos = 0;
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        const std::string part = path.substr(0, pos);
        if (!part.empty() && mkdir(part.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) {
            return false;
        }
    }
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ProgramPath() {
    char buf[PATH_MAX + 1];
    const ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
    if (n <= 0) return std::string();
    return std::string(buf, static_cast<size_t>(n));
}

std::string ProgramFolder() { return FolderPart(ProgramPath()); }

}  // namespace plat
