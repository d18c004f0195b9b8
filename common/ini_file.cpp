#include "common/ini_file.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "common/text_number.h"
#include "platform/ascii.h"
#include "platform/paths.h"
#include "platform/utf.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Files

enum class ReadStatus { kRead, kMissing, kUnreadable };

std::string HostFile(const char16_t* path, bool mustExist) {
    if (!path) return std::string();
    const std::string text = plat::Utf16ToUtf8(std::u16string_view(path, plat::U16Length(path)));
    return mustExist ? plat::FindPathNoCase(text) : plat::ResolvePathNoCase(text);
}

ReadStatus ReadWholeFile(const std::string& path, std::string& out) {
    out.clear();
    if (path.empty()) return ReadStatus::kMissing;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? ReadStatus::kMissing : ReadStatus::kUnreadable;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return ReadStatus::kUnreadable;
    }
    char chunk[4096];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n > 0) {
            out.append(chunk, static_cast<size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            close(fd);
            out.clear();
            return ReadStatus::kUnreadable;
        }
    }
    close(fd);
    return ReadStatus::kRead;
}

bool WriteAll(int fd, const std::string& content) {
    size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = write(fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// The new contents go to a temporary file beside the old one, reach the disk, and then replace
// it by rename: a crash or power loss leaves the old file or the new one, never half of either.
bool ReplaceFile(const std::string& path, const std::string& content) {
    std::string target = path;
    struct stat st {};
    bool existed = false;
    if (lstat(path.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            // Replace the file the link points at, not the link.
            char resolved[PATH_MAX];
            if (!realpath(path.c_str(), resolved)) return false;
            target = resolved;
            if (stat(target.c_str(), &st) != 0) return false;
        }
        if (!S_ISREG(st.st_mode)) return false;
        existed = true;
    }
    const std::string folder = plat::FolderPart(target);
    const std::string base = plat::FileNamePart(target);
    static std::atomic<unsigned> counter{0};
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = (folder.empty() ? std::string() : folder + "/") + "." + base + ".tmp" + std::to_string(getpid()) +
               "_" + std::to_string(counter.fetch_add(1));
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    bool ok = true;
    if (existed) ok = fchmod(fd, st.st_mode & 07777) == 0;
    ok = ok && WriteAll(fd, content) && fsync(fd) == 0;
    ok = (close(fd) == 0) && ok;
    ok = ok && rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) {
        unlink(temp.c_str());
        return false;
    }
    const int dirFd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
    }
    return true;
}

// A CR before LF (and a CR closing the file) is the line end of a file made on Windows, which the
// panel's text-mode streams dropped; a CR inside a line stays.
std::string DropLineEndCr(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] == '\n')) continue;
        out += text[i];
    }
    return out;
}

// Wide files are UTF-8 on disk. Bytes that are not UTF-8 come through as the lone surrogates
// DC80h..DCFFh and go back out as the same bytes, so a rewrite never changes lines it does not
// touch.
std::u16string DecodeFile(const std::string& bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    size_t i = 0;
    const auto at = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
    while (i < bytes.size()) {
        const unsigned b0 = at(i);
        unsigned need = 0;
        uint32_t cp = 0;
        uint32_t least = 0;
        if (b0 < 0x80) {
            out.push_back(static_cast<char16_t>(b0));
            ++i;
            continue;
        } else if (b0 >= 0xC2 && b0 <= 0xDF) {
            need = 1, cp = b0 & 0x1F, least = 0x80;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            need = 2, cp = b0 & 0x0F, least = 0x800;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            need = 3, cp = b0 & 0x07, least = 0x10000;
        }
        bool good = need > 0;
        for (unsigned k = 1; good && k <= need; ++k) {
            if (i + k >= bytes.size() || (at(i + k) & 0xC0) != 0x80) {
                good = false;
            } else {
                cp = (cp << 6) | (at(i + k) & 0x3F);
            }
        }
        if (good && (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) good = false;
        if (!good) {
            out.push_back(static_cast<char16_t>(0xDC00 + b0));
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += need + 1;
    }
    return out;
}

std::string EncodeFile(const std::u16string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            plat::AppendUtf8(out, 0x10000 + ((static_cast<uint32_t>(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (c >= 0xDC80 && c <= 0xDCFF) {
            out += static_cast<char>(c - 0xDC00);  // a byte that was not UTF-8 when read
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            plat::AppendUtf8(out, 0xFFFD);
        } else {
            plat::AppendUtf8(out, c);
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// The section-and-key walk shared by readers and writers

enum class State { kOutside, kSkipLine, kSectionName, kInSectionSkip, kLineStart, kKeyName, kValue };

struct WalkResult {
    enum Kind { kNotFound, kFound, kSectionEnd } kind = kNotFound;
    bool sectionFound = false;
    size_t valueBegin = 0;  // kFound: the value is [valueBegin, valueEnd)
    size_t valueEnd = 0;
    size_t sectionEnd = 0;  // kSectionEnd: the '[' of the section that follows the wanted one
};

struct ExactMatch {
    template <typename Ch>
    bool operator()(const std::basic_string<Ch>& name, const Ch* wanted) const {
        return name == wanted;
    }
};

struct NoCaseMatch {
    bool operator()(const std::u16string& name, const char16_t* wanted) const {
        size_t i = 0;
        for (; i < name.size(); ++i) {
            if (!wanted[i] || !plat::AsciiEqualNoCase(name[i], wanted[i])) return false;
        }
        return wanted[i] == 0;
    }
};

// Empty lines and lines without '=' inside the wanted section are passed over, so neither hides
// the key on the next line nor lets the search run on into the following section.
template <typename Ch, typename Match>
WalkResult Walk(const std::basic_string<Ch>& text, const Ch* section, const Ch* key, Match match) {
    WalkResult result;
    State state = State::kOutside;
    std::basic_string<Ch> name;
    for (size_t i = 0; i < text.size(); ++i) {
        const Ch c = text[i];
        switch (state) {
            case State::kOutside:
                if (c == Ch(';')) {
                    state = State::kSkipLine;
                } else if (c == Ch('[')) {
                    name.clear();
                    state = State::kSectionName;
                }
                break;
            case State::kSkipLine:
                if (c == Ch('\n')) state = State::kOutside;
                break;
            case State::kSectionName:
                if (c == Ch(']')) {
                    if (match(name, section)) {
                        result.sectionFound = true;
                        state = State::kInSectionSkip;
                    } else {
                        state = State::kSkipLine;
                    }
                } else {
                    name += c;
                }
                break;
            case State::kInSectionSkip:
                if (c == Ch('\n')) state = State::kLineStart;
                break;
            case State::kLineStart:
                if (c == Ch('[')) {
                    result.kind = WalkResult::kSectionEnd;
                    result.sectionEnd = i;
                    return result;
                }
                if (c == Ch(';')) {
                    state = State::kInSectionSkip;
                } else if (c != Ch('\n')) {
                    name.assign(1, c);
                    state = State::kKeyName;
                }
                break;
            case State::kKeyName:
                if (c == Ch('=')) {
                    if (match(name, key)) {
                        result.valueBegin = i + 1;
                        state = State::kValue;
                    } else {
                        state = State::kInSectionSkip;
                    }
                } else if (c == Ch('\n')) {
                    state = State::kLineStart;
                } else {
                    name += c;
                }
                break;
            case State::kValue:
                if (c == Ch('\n')) {
                    result.kind = WalkResult::kFound;
                    result.valueEnd = i;
                    return result;
                }
                break;
        }
    }
    // A last line without a line end still holds its value.
    if (state == State::kValue) {
        result.kind = WalkResult::kFound;
        result.valueEnd = text.size();
    }
    return result;
}

template <typename Ch>
int CopyCut(const Ch* from, size_t length, Ch* out, int size) {
    size_t n = length;
    if (n > static_cast<size_t>(size) - 1) n = static_cast<size_t>(size) - 1;
    size_t i = 0;
    for (; i < n && from[i]; ++i) out[i] = from[i];
    out[i] = Ch(0);
    return static_cast<int>(i);
}

// The key's value as it stands in the file, or the default; a zero byte ends it, as it ends the
// text a buffer read hands back.
template <typename Ch, typename Match>
std::basic_string<Ch> GetWhole(const std::basic_string<Ch>& text, bool haveText, const Ch* section, const Ch* key,
                               const Ch* defaultText, Match match) {
    if (haveText && section && key) {
        const WalkResult found = Walk(text, section, key, match);
        if (found.kind == WalkResult::kFound) {
            std::basic_string<Ch> value = text.substr(found.valueBegin, found.valueEnd - found.valueBegin);
            const size_t zero = value.find(Ch(0));
            if (zero != std::basic_string<Ch>::npos) value.resize(zero);
            return value;
        }
    }
    return defaultText ? std::basic_string<Ch>(defaultText) : std::basic_string<Ch>();
}

template <typename Ch, typename Match>
int GetString(const std::basic_string<Ch>& text, bool haveText, const Ch* section, const Ch* key,
              const Ch* defaultText, Ch* out, int size, Match match) {
    const std::basic_string<Ch> value = GetWhole(text, haveText, section, key, defaultText, match);
    return CopyCut(value.data(), value.size(), out, size);
}

template <typename Ch, typename Match>
std::basic_string<Ch> WithKeySet(std::basic_string<Ch> text, const Ch* section, const Ch* key, const Ch* value,
                                 Match match) {
    const WalkResult found = Walk(text, section, key, match);
    std::basic_string<Ch> line(key);
    line += Ch('=');
    line += value;
    line += Ch('\n');
    switch (found.kind) {
        case WalkResult::kFound: {
            // The key may stand on the last line without a line end: its value is replaced there
            // too, rather than a second line being added that the readers would never reach.
            const bool lastLineOpen = found.valueEnd == text.size();
            text.replace(found.valueBegin, found.valueEnd - found.valueBegin, value);
            if (lastLineOpen) text += Ch('\n');
            break;
        }
        case WalkResult::kSectionEnd:
            text.insert(found.sectionEnd, line);
            break;
        case WalkResult::kNotFound:
            if (!text.empty() && text.back() != Ch('\n')) text += Ch('\n');
            if (!found.sectionFound) {
                text += Ch('[');
                text += section;
                text += Ch(']');
                text += Ch('\n');
            }
            text += line;
            break;
    }
    return text;
}

// ---------------------------------------------------------------------------------------------
// Typed wrappers

// Values are read back whole, however long; this only holds the texts written here.
constexpr int kValueBuf = 40;

std::string FormatFixed6(double value) {
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6);
    return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("0.000000");
}

// One "%d" conversion as sscanf makes it: white space, sign, at least one digit.
bool ScanInt(const char*& p, int& out) {
    const char* q = p;
    while (*q == ' ' || *q == '\t' || *q == '\n' || *q == '\v' || *q == '\f' || *q == '\r') ++q;
    const char* digits = q;
    if (*digits == '+' || *digits == '-') ++digits;
    if (*digits < '0' || *digits > '9') return false;
    int64_t v = textnum::ReadDecimal(q);
    if (v > INT_MAX) v = INT_MAX;
    if (v < INT_MIN) v = INT_MIN;
    out = static_cast<int>(v);
    while (*digits >= '0' && *digits <= '9') ++digits;
    p = digits;
    return true;
}

// Up to three numbers joined by `separator`, as sscanf("%d<sep>%d<sep>%d") fills them; the parts
// it does not reach keep what `parts` held.
void ScanThree(const char* text, char separator, int parts[3]) {
    const char* p = text;
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (*p != separator) return;
            ++p;
        }
        if (!ScanInt(p, parts[i])) return;
    }
}

}  // namespace

int IniGetString(const char* section, const char* key, const char* defaultText, char* out, int size,
                 const char16_t* path) {
    if (!out || size <= 0) return 0;
    const std::string value = IniGetString(section, key, defaultText, path);
    return CopyCut(value.data(), value.size(), out, size);
}

std::string IniGetString(const char* section, const char* key, const char* defaultText, const char16_t* path) {
    std::string text;
    const bool haveText = ReadWholeFile(HostFile(path, true), text) == ReadStatus::kRead;
    if (haveText) text = DropLineEndCr(text);
    return GetWhole(text, haveText, section, key, defaultText, ExactMatch{});
}

int IniGetStringW(const char16_t* section, const char16_t* key, const char16_t* defaultText, char16_t* out,
                  int size, const char16_t* path) {
    if (!out || size <= 0) return 0;
    std::string bytes;
    const bool haveText = ReadWholeFile(HostFile(path, true), bytes) == ReadStatus::kRead;
    std::u16string text;
    if (haveText) text = DecodeFile(DropLineEndCr(bytes));
    return GetString(text, haveText, section, key, defaultText, out, size, NoCaseMatch{});
}

int IniSetString(const char* section, const char* key, const char* value, const char16_t* path) {
    if (!section || !key || !value) return 0;
    const std::string host = HostFile(path, false);
    if (host.empty()) return 0;
    std::string text;
    // A file that exists but cannot be read is not replaced by one holding only this key.
    if (ReadWholeFile(host, text) == ReadStatus::kUnreadable) return 0;
    text = WithKeySet(DropLineEndCr(text), section, key, value, ExactMatch{});
    return ReplaceFile(host, text) ? 1 : 0;
}

// Names are matched as the wide reader matches them (without regard to case), so a key written
// here is the one that reader finds.
int IniSetStringW(const char16_t* section, const char16_t* key, const char16_t* value, const char16_t* path) {
    if (!section || !key || !value) return 0;
    const std::string host = HostFile(path, false);
    if (host.empty()) return 0;
    std::string bytes;
    if (ReadWholeFile(host, bytes) == ReadStatus::kUnreadable) return 0;
    const std::u16string text = WithKeySet(DecodeFile(DropLineEndCr(bytes)), section, key, value, NoCaseMatch{});
    return ReplaceFile(host, EncodeFile(text)) ? 1 : 0;
}

int IniGetInt(const char* section, const char* key, int defaultValue, const char16_t* path) {
    char defaultText[kValueBuf];
    std::snprintf(defaultText, sizeof defaultText, "%d", defaultValue);
    const std::string value = IniGetString(section, key, defaultText, path);
    // Held to the int range: cut to its low 32 bits, a number far outside a key's range could land
    // back inside it (4294967297 would read as 1).
    const int64_t wide = textnum::ReadDecimal(value.c_str());
    if (wide > INT_MAX) return INT_MAX;
    if (wide < INT_MIN) return INT_MIN;
    return static_cast<int>(wide);
}

int64_t IniGetInt64(const char* section, const char* key, int64_t defaultValue, const char16_t* path) {
    char defaultText[kValueBuf];
    std::snprintf(defaultText, sizeof defaultText, "%lld", static_cast<long long>(defaultValue));
    const std::string value = IniGetString(section, key, defaultText, path);
    return textnum::ReadDecimal(value.c_str());
}

void IniSetInt(const char* section, const char* key, int value, const char16_t* path) {
    char text[kValueBuf];
    std::snprintf(text, sizeof text, "%d", value);
    IniSetString(section, key, text, path);
}

float IniGetFloat(const char* section, const char* key, float defaultValue, const char16_t* path) {
    const std::string defaultText = FormatFixed6(static_cast<double>(defaultValue));
    const std::string value = IniGetString(section, key, defaultText.c_str(), path);
    return textnum::NarrowToFloat(textnum::ReadDouble(value.c_str()));
}

void IniSetFloat(const char* section, const char* key, float value, const char16_t* path) {
    IniSetString(section, key, FormatFixed6(static_cast<double>(value)).c_str(), path);
}

void IniGetTime(const char* section, const char* key, TimeRecord& inOut, const char16_t* path) {
    char defaultText[kValueBuf];
    std::snprintf(defaultText, sizeof defaultText, "%d:%d:%d", inOut.hour, inOut.minute, inOut.second);
    const std::string value = IniGetString(section, key, defaultText, path);
    int parts[3] = {inOut.hour, inOut.minute, inOut.second};
    ScanThree(value.c_str(), ':', parts);
    for (int& part : parts) {
        if (part < 0) part = 0;
    }
    inOut.hour = static_cast<uint8_t>(parts[0] % 24);
    inOut.minute = static_cast<uint8_t>(parts[1] % 60);
    inOut.second = static_cast<uint8_t>(parts[2] % 60);
}

void IniSetTime(const char* section, const char* key, const TimeRecord& time, const char16_t* path) {
    char text[kValueBuf];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", time.hour, time.minute, time.second);
    IniSetString(section, key, text, path);
}

void IniGetDate(const char* section, const char* key, DateRecord& inOut, const char16_t* path) {
    char defaultText[kValueBuf];
    std::snprintf(defaultText, sizeof defaultText, "%d-%d-%d", inOut.year, inOut.month, inOut.day);
    const std::string value = IniGetString(section, key, defaultText, path);
    int parts[3] = {inOut.year, inOut.month, inOut.day};
    ScanThree(value.c_str(), '-', parts);
    inOut.year = static_cast<uint16_t>(parts[0]);
    inOut.month = static_cast<uint8_t>(parts[1]);
    inOut.day = static_cast<uint8_t>(parts[2]);
}

void IniSetDate(const char* section, const char* key, const DateRecord& date, const char16_t* path) {
    char text[kValueBuf];
    std::snprintf(text, sizeof text, "%d-%d-%d", date.year, date.month, date.day);
    IniSetString(section, key, text, path);
}
