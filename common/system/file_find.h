#pragma once
// CCeFileFind walks the entries of a folder that match a name pattern ("\...\protocol\*.dll"),
// one entry at a time. '*' and '?' are the wildcards of the last component; names compare
// without regard to letter case, and the folder is found the same way (platform/paths.h).
// Entries come in name order; "." and ".." are not listed.
//
// Use: FindFile(pattern); then while the last call returned nonzero, FindNextFile() and look at
// the current entry. FindNextFile tells whether another entry follows the one it made current,
// so the entry made current by the call that returns 0 is still valid.
#include <cstdint>
#include <string>

// 100-ns intervals since 1601-01-01 UTC, in two 32-bit halves.
struct CeFileTime {
    uint32_t low = 0;
    uint32_t high = 0;
};

// One entry, laid out as the panel's find-data record.
struct CeFindData {
    uint32_t attributes;
    CeFileTime creationTime;
    CeFileTime lastAccessTime;
    CeFileTime lastWriteTime;
    uint32_t sizeHigh;
    uint32_t sizeLow;
    uint32_t objectId;
    char16_t fileName[260];
};
static_assert(sizeof(CeFindData) == 560, "find-data record is 560 bytes");

constexpr uint32_t kFileAttributeReadOnly = 0x01;
constexpr uint32_t kFileAttributeHidden = 0x02;
constexpr uint32_t kFileAttributeDirectory = 0x10;
constexpr uint32_t kFileAttributeArchive = 0x20;

class CCeFileFind {
public:
    CCeFileFind() = default;
    virtual ~CCeFileFind();
    CCeFileFind(const CCeFileFind&) = delete;
    CCeFileFind& operator=(const CCeFileFind&) = delete;

    virtual int FindNextFile();
    // 1 when at least one entry matches. A null pattern searches "\*.*".
    virtual int FindFile(const char16_t* pattern = nullptr);
    // Time-value forms: seconds since 1970 (UTC). 0 when there is no current entry.
    virtual int GetCreationTime(int64_t& timeValue) const;
    virtual int GetCreationTime(CeFileTime* out) const;
    virtual int GetLastAccessTime(CeFileTime* out) const;
    virtual int GetLastAccessTime(int64_t& timeValue) const;
    virtual int GetLastWriteTime(int64_t& timeValue) const;
    virtual int GetLastWriteTime(CeFileTime* out) const;
    // 1 when the current entry has any of the mask's attributes.
    virtual int MatchesMask(uint32_t mask) const;
    // 1 for a folder (exactly the folder attribute) named "." or "..".
    virtual int IsDots() const;

    void Close();
    // 1 when the current entry's attributes are exactly the folder attribute (10h): a hidden or
    // read-only folder does not count.
    int IsDirectory() const;
    // Root, a '\' when the root does not end with a separator, and the name; the name alone when
    // the pattern had no folder part.
    std::u16string GetFilePath() const;
    std::u16string GetFileName() const;
    // The low 32 bits of the current entry's size.
    uint32_t GetLength() const;
    // The folder part of the last pattern.
    const std::u16string& root() const { return root_; }

private:
    struct Search;
    std::u16string root_;
    Search* search_ = nullptr;
    CeFindData* found_ = nullptr;
    CeFindData* next_ = nullptr;
};
