#include "drivers/framework/testkit/fuzz/seed_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <stdexcept>

namespace vl::testkit::fuzz {

namespace {

using Fields = std::map<std::string, std::string>;

constexpr size_t kLongestSeedReply = 600;

// The character an escape stands for; `at` is on the letter after the backslash and ends on the
// escape's last character: \n \r \t, \xNN, or the character itself (\" \\).
char Unescaped(const std::string& line, size_t& at) {
    switch (line[at]) {
        case 'n': return '\n';
        case 'r': return '\r';
        case 't': return '\t';
        case 'x':
            if (at + 2 < line.size() && std::isxdigit(static_cast<unsigned char>(line[at + 1])) &&
                std::isxdigit(static_cast<unsigned char>(line[at + 2]))) {
                at += 2;
                return static_cast<char>(std::stoi(line.substr(at - 1, 2), nullptr, 16));
            }
            return 'x';
        default: return line[at];
    }
}

// "word k=v k2=\"a b\"" -> word and fields; throws on a malformed line.
std::string SplitRecord(const std::string& line, Fields& fields) {
    size_t i = 0;
    auto skipBlanks = [&] {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    };
    skipBlanks();
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    std::string word = line.substr(start, i - start);
    for (skipBlanks(); i < line.size(); skipBlanks()) {
        size_t eq = line.find('=', i);
        if (eq == std::string::npos) throw std::invalid_argument("a field without '='");
        std::string key = line.substr(i, eq - i);
        if (key.empty() || key.find_first_of(" \t\"") != std::string::npos) throw std::invalid_argument("a bad key");
        i = eq + 1;
        std::string value;
        if (i < line.size() && line[i] == '"') {
            for (++i;; ++i) {
                if (i >= line.size()) throw std::invalid_argument("an unclosed quote");
                if (line[i] == '"') break;
                if (line[i] == '\\' && i + 1 < line.size()) value += Unescaped(line, ++i);
                else value += line[i];
            }
            ++i;
        } else {
            size_t end = i;
            while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') ++end;
            value = line.substr(i, end - i);
            i = end;
        }
        if (!fields.emplace(key, value).second) throw std::invalid_argument("field " + key + " twice");
    }
    return word;
}

class Record {
public:
    explicit Record(Fields fields) : fields_(std::move(fields)) {}
    bool Has(const char* key) const { return fields_.count(key) != 0; }
    std::string Text(const char* key, const std::string& fallback = "") {
        auto it = fields_.find(key);
        if (it == fields_.end()) return fallback;
        std::string v = it->second;
        fields_.erase(it);
        return v;
    }
    long long Integer(const char* key, long long fallback = 0) {
        if (!Has(key)) return fallback;
        std::string v = Text(key);
        errno = 0;
        char* end = nullptr;
        long long n = std::strtoll(v.c_str(), &end, 0);
        if (v.empty() || *end || errno) throw std::invalid_argument(std::string(key) + " is not a whole number");
        return n;
    }
    double Number(const char* key) {
        std::string v = Text(key, "0");
        char* end = nullptr;
        double n = std::strtod(v.c_str(), &end);
        if (v.empty() || *end) throw std::invalid_argument(std::string(key) + " is not a number");
        return n;
    }
    // Every field must have been used: a misspelt key is a mistake, not a default.
    void Finish() const {
        if (!fields_.empty()) throw std::invalid_argument("unknown field " + fields_.begin()->first);
    }

private:
    Fields fields_;
};

Method ReadMethod(Record& r) {
    Method m;
    int station = static_cast<int>(r.Integer("station"));
    std::string stationText = r.Text("stationText", std::to_string(station));
    m.Station(station, stationText.c_str());
    m.Type(r.Text("type").c_str());
    long long start = r.Integer("start");
    m.Start(static_cast<int32_t>(start), r.Integer("hex") != 0);
    m.Buffer(static_cast<int>(r.Integer("buffer")));
    m.Size(static_cast<int>(r.Integer("size", 1)));
    m.Data(static_cast<int>(r.Integer("data")));
    return m;
}

Call ReadWrite(Record& r) {
    std::string kind = r.Text("kind");
    int32_t station = static_cast<int32_t>(r.Integer("station"));
    int32_t address = static_cast<int32_t>(r.Integer("address"));
    std::string extra1 = r.Text("extra1");
    uint16_t extra2 = static_cast<uint16_t>(r.Integer("extra2"));
    if (kind == "word") return WriteWord(station, address, r.Number("value"), extra1, extra2);
    if (kind == "bit") return WriteBit(station, address, static_cast<uint16_t>(r.Integer("value")), extra1, extra2);
    if (kind == "block") {
        uint8_t type = static_cast<uint8_t>(r.Integer("blockType", 1));
        return WriteBlock(station, address, Hex(r.Text("block")), type, extra1, extra2);
    }
    throw std::invalid_argument("write kind must be word, bit or block");
}

void AddRecord(const std::string& line, Seeds& seeds) {
    Fields fields;
    std::string word = SplitRecord(line, fields);
    Record r(std::move(fields));
    if (word == "option") {
        seeds.options.push_back(r.Text("text"));
    } else if (word == "read") {
        seeds.reads.push_back(ReadMethod(r));
    } else if (word == "write") {
        seeds.writes.push_back(ReadWrite(r));
    } else if (word == "reply") {
        SeedReply reply{Hex(r.Text("request")), Hex(r.Text("bytes"))};
        seeds.replies.push_back(std::move(reply));
    } else if (word == "setting") {
        if (!r.Has("key") || !r.Has("name")) throw std::invalid_argument("a setting needs key and name");
        SeedSetting setting{r.Text("key"), r.Text("name"), r.Text("text")};
        seeds.settings.push_back(std::move(setting));
    } else if (word == "udp") {
        UdpEndpoint at;
        if (!ParseEndpoint(r.Text("peer"), at)) throw std::invalid_argument("peer is not a.b.c.d:port");
        auto peer = std::find_if(seeds.udpPeers.begin(), seeds.udpPeers.end(),
                                 [&](const SeedUdpPeer& p) { return p.at == at; });
        if (peer == seeds.udpPeers.end()) peer = seeds.udpPeers.insert(peer, SeedUdpPeer{at, {}});
        if (r.Has("answer")) {
            UdpEndpoint answer;
            if (!ParseEndpoint(r.Text("answer"), answer)) throw std::invalid_argument("answer is not a.b.c.d:port");
            peer->answers.push_back(answer);
        }
    } else {
        throw std::invalid_argument("unknown record " + word);
    }
    r.Finish();
}

// A text a driver table gave may hold line ends and other control characters: they are escaped,
// so a record stays one line.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (u < 0x20 || u == 0x7F) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", u);
            out += hex;
        } else {
            out += c;
        }
    }
    return out + '"';
}

std::string NumberText(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

std::string FixedText(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

}  // namespace

bool ReadSeeds(std::istream& in, Seeds& seeds, std::string& error) {
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') continue;
        try {
            AddRecord(line, seeds);
        } catch (const std::invalid_argument& e) {
            error = "line " + std::to_string(n) + ": " + e.what();
            return false;
        }
    }
    return true;
}

bool ReadSeedFile(const std::string& path, Seeds& seeds, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    if (ReadSeeds(in, seeds, error)) return true;
    error = path + ": " + error;
    return false;
}

std::vector<std::string> SeedRecordsOf(const Case& c) {
    std::vector<std::string> out;
    if (!c.option.empty()) out.push_back("option text=" + Quoted(c.option));
    const Call& call = c.call;
    if (call.kind == Call::Kind::Read) {
        const SCAN_METHOD_STRUCT& m = call.method.m;
        out.push_back("read station=" + std::to_string(m.station) +
                      " stationText=" + Quoted(FixedText(m.stationText, sizeof m.stationText)) +
                      " type=" + Quoted(FixedText(m.typeText, sizeof m.typeText)) +
                      " start=" + std::to_string(m.startAddress) + " hex=" + std::to_string(m.hexFlags[1]) +
                      " buffer=" + std::to_string(m.bufferAddress) + " size=" + std::to_string(m.readSize) +
                      " data=" + std::to_string(m.dataType));
    } else {
        const char* kind = call.kind == Call::Kind::WriteBit ? "bit" : call.kind == Call::Kind::WriteWord ? "word" : "block";
        std::string w = std::string("write kind=") + kind + " station=" + std::to_string(call.station) +
                        " address=" + std::to_string(call.address) + " extra1=" + Quoted(call.extra1) +
                        " extra2=" + std::to_string(call.extra2);
        if (call.kind == Call::Kind::WriteBlock) {
            w += " blockType=" + std::to_string(call.blockType) + " block=" + Quoted(ToHex(call.block));
        } else {
            w += " value=" + NumberText(call.value);
        }
        out.push_back(w);
    }
    for (const Exchange& e : c.exchanges) {
        Bytes reply;
        for (const ReplyChunk& chunk : e.reply) {
            Bytes b = Hex(chunk.hex);
            reply.insert(reply.end(), b.begin(), b.end());
        }
        // Silence and floods past every receive area the fuzzer makes by itself.
        if (reply.empty() || reply.size() > kLongestSeedReply) continue;
        out.push_back("reply request=" + Quoted(ToHex(Hex(e.request))) + " bytes=" + Quoted(ToHex(reply)));
    }
    return out;
}

}  // namespace vl::testkit::fuzz
