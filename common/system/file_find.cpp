/*
 * Searches one folder by a wildcard mask and hands out a snapshot of the matches. FindFile splits
 * the pattern into root_ and a mask, reads the whole folder, sorts the matches and loads the first
 * into next_. FindNextFile moves next_ into found_ and fetches the following entry, so the search
 * runs one record ahead of what the caller sees. The getters read found_ alone, hence they report
 * no entry until FindNextFile has been called after FindFile.
 */
#include "common/system/file_find.h"

#include "platform/ascii.h"
#include "platform/paths.h"
#include "platform/utf.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <new>
#include <sys/stat.h>
#include <vector>

namespace {

// '*' any run, '?' one character, letters without regard to case.
bool WildMatch(std::u16string_view pattern, std::u16string_view name) {
    // Greedy match with a single point of return: starP is the last '*' seen, starN the name
    // position up to which it has swallowed characters. On a mismatch the star takes one more
    // character and matching resumes behind it. With "a*c" on "abcc" the first 'c' uses up the
    // pattern too early, so the star grows to "bc" and the last 'c' fits.
    size_t p = 0, n = 0, starP = std::u16string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == u'?' || plat::AsciiLower(pattern[p]) == plat::AsciiLower(name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == u'*') {
            starP = p++;
            starN = n;
        } else if (starP != std::u16string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*') ++p;
    return p == pattern.size();
}

// The panel's finder lets "x.*" match "x" as well (no extension at all).
bool MaskMatches(std::u16string_view mask, std::u16string_view name) {
    if (WildMatch(mask, name)) return true;
    if (mask.size() >= 2 && mask.substr(mask.size() - 2) == u".*") {
        return WildMatch(mask.substr(0, mask.size() - 2), name);
    }
    return false;
}

CeFileTime ToFileTime(const timespec& ts) {
    constexpr uint64_t kEpochDiff = 116444736000000000ull;  // 1601-01-01 to 1970-01-01 in 100 ns
    // Seconds before 1970 are clamped to 0 so that the unsigned sum cannot wrap.
    const int64_t sec = ts.tv_sec < 0 ? 0 : ts.tv_sec;
    const uint64_t v = kEpochDiff + static_cast<uint64_t>(sec) * 10000000ull +
                       static_cast<uint64_t>(ts.tv_nsec) / 100;
    CeFileTime t;
    t.low = static_cast<uint32_t>(v);
    t.high = static_cast<uint32_t>(v >> 32);
    return t;
}

int64_t ToTimeValue(const CeFileTime& t) {
    constexpr uint64_t kEpochDiff = 116444736000000000ull;
    const uint64_t v = (static_cast<uint64_t>(t.high) << 32) | t.low;
    // Without this test an earlier or zeroed time would wrap to a huge value in the unsigned
    // subtraction.
    if (v < kEpochDiff) return 0;
    return static_cast<int64_t>((v - kEpochDiff) / 10000000ull);
}

void FillRecord(CeFindData& rec, const std::string& name, const struct stat& st) {
    rec = CeFindData{};
    if (S_ISDIR(st.st_mode)) {
        rec.attributes = kFileAttributeDirectory;
    } else {
        rec.attributes = kFileAttributeArchive;
        // Read-only means that owner, group and others all lack write permission.
        if ((st.st_mode & 0222) == 0) rec.attributes |= kFileAttributeReadOnly;
    }
    // A folder with a leading dot gets 10h | 02h = 12h, which IsDirectory does not accept.
    if (!name.empty() && name[0] == '.') rec.attributes |= kFileAttributeHidden;
    // Linux keeps no creation time in stat; the last change of the contents stands in for it.
    rec.creationTime = ToFileTime(st.st_mtim);
    rec.lastAccessTime = ToFileTime(st.st_atim);
    rec.lastWriteTime = ToFileTime(st.st_mtim);
    // A file of 5 GiB is stored as sizeHigh 1 and sizeLow 1073741824, and GetLength returns only
    // the latter.
    const uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
    rec.sizeHigh = static_cast<uint32_t>(size >> 32);
    rec.sizeLow = static_cast<uint32_t>(size);
    const std::u16string wide = plat::Utf8ToUtf16(name);
    // A name is cut to 259 UTF-16 units, leaving the last element for the terminator.
    const size_t n = std::min(wide.size(), std::size(rec.fileName) - 1);
    wide.copy(rec.fileName, n);
    rec.fileName[n] = 0;
}

}  // namespace

// A snapshot of the matching entries, taken when the search starts.
struct CCeFileFind::Search {
    std::vector<std::pair<std::string, struct stat>> entries;
    size_t next = 0;

    bool Fetch(CeFindData& rec) {
        if (next >= entries.size()) return false;
        FillRecord(rec, entries[next].first, entries[next].second);
        ++next;
        return true;
    }
};

CCeFileFind::~CCeFileFind() { Close(); }

// Leaves root_ as it was, so root() still answers after a search has ended.
void CCeFileFind::Close() {
    delete found_;
    delete next_;
    found_ = nullptr;
    next_ = nullptr;
    delete search_;
    search_ = nullptr;
}

int CCeFileFind::FindFile(const char16_t* pattern) {
    Close();
    std::u16string text = pattern ? std::u16string(pattern, plat::U16Length(pattern)) : u"\\*.*";
    const size_t sep = text.find_last_of(u"\\/");
    std::u16string mask;
    if (sep == std::u16string::npos) {
        root_.clear();
        mask = text;
    } else {
        // "\a\*.dll" gives root "\a" and mask "*.dll"; for "\*.dll" the separator itself is kept
        // as the root, since an empty root means the current folder.
        root_ = sep == 0 ? text.substr(0, 1) : text.substr(0, sep);
        mask = text.substr(sep + 1);
    }
    const std::string folder =
        root_.empty() ? std::string(".") : plat::FindPathNoCase(plat::Utf16ToUtf8(root_));
    if (folder.empty() || mask.empty()) return 0;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return 0;
    auto* search = new (std::nothrow) Search();
    next_ = new (std::nothrow) CeFindData();
    if (!search || !next_) {
        closedir(dir);
        // The new snapshot is not yet in search_, so Close would not release it; next_ is a member
        // and Close does.
        delete search;
        Close();
        return 0;
    }
    while (dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        if (!MaskMatches(mask, plat::Utf8ToUtf16(name))) continue;
        struct stat st {};
        // stat follows links, so a link to a folder is recorded as a folder.
        if (stat(plat::JoinPath(folder, name).c_str(), &st) != 0) continue;  // a dangling link
        search->entries.emplace_back(name, st);
    }
    closedir(dir);
    // readdir promises no order. The comparison is by UTF-8 bytes, so "B" comes before "a".
    std::sort(search->entries.begin(), search->entries.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    search_ = search;
    if (!search_->Fetch(*next_)) {
        Close();
        return 0;
    }
    return 1;
}

// Swapping the two records avoids copying them. With entries a and b, the first call makes a
// current and returns 1; the second makes b current and returns 0, because nothing is left to
// fetch. Callers stop there: a further call would swap the older record back in.
int CCeFileFind::FindNextFile() {
    if (!search_ || !next_) return 0;
    if (!found_) {
        found_ = new (std::nothrow) CeFindData();
        if (!found_) return 0;
    }
    std::swap(found_, next_);
    return search_->Fetch(*next_) ? 1 : 0;
}

int CCeFileFind::MatchesMask(uint32_t mask) const {
    return found_ && (found_->attributes & mask) != 0 ? 1 : 0;
}

int CCeFileFind::IsDirectory() const {
    return found_ && found_->attributes == kFileAttributeDirectory ? 1 : 0;
}

// FindFile drops both names, so no entry of a search gives 1 here.
int CCeFileFind::IsDots() const {
    if (!IsDirectory()) return 0;
    const std::u16string name = GetFileName();
    return name == u"." || name == u".." ? 1 : 0;
}

std::u16string CCeFileFind::GetFileName() const {
    return found_ ? std::u16string(found_->fileName) : std::u16string();
}

std::u16string CCeFileFind::GetFilePath() const {
    const std::u16string name = GetFileName();
    if (root_.empty()) return name;
    const char16_t last = root_.back();
    return (last == u'\\' || last == u'/') ? root_ + name : root_ + u'\\' + name;
}

uint32_t CCeFileFind::GetLength() const { return found_ ? found_->sizeLow : 0; }

int CCeFileFind::GetCreationTime(CeFileTime* out) const {
    // On failure the caller's variable keeps its old value, as in the other time getters.
    if (!found_ || !out) return 0;
    *out = found_->creationTime;
    return 1;
}

int CCeFileFind::GetLastAccessTime(CeFileTime* out) const {
    if (!found_ || !out) return 0;
    *out = found_->lastAccessTime;
    return 1;
}

int CCeFileFind::GetLastWriteTime(CeFileTime* out) const {
    if (!found_ || !out) return 0;
    *out = found_->lastWriteTime;
    return 1;
}

int CCeFileFind::GetCreationTime(int64_t& timeValue) const {
    if (!found_) return 0;
    timeValue = ToTimeValue(found_->creationTime);
    return 1;
}

int CCeFileFind::GetLastAccessTime(int64_t& timeValue) const {
    if (!found_) return 0;
    timeValue = ToTimeValue(found_->lastAccessTime);
    return 1;
}

int CCeFileFind::GetLastWriteTime(int64_t& timeValue) const {
    if (!found_) return 0;
    timeValue = ToTimeValue(found_->lastWriteTime);
    return 1;
}
