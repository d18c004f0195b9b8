// Reply values into scan memory: every value at one cell of WORD, DWORD and FLOAT memory alike.
#include <string>

#include "drivers/meters/pdrv001_gmpc2/gmpc.h"

namespace gmpc {

namespace {

constexpr int32_t kSize[] = {1, 2, 4, 4, 1, 2};  // by Values::Kind

}  // namespace

// A field whose bytes are not all in the reply keeps its cell and stores nothing.
Values& Values::Put(Kind kind, int32_t i) {
    if (r_.Has(i, kSize[static_cast<int>(kind)])) {
        switch (kind) {
            case Kind::Byte: PokeWordDwordFloatFromWord(port_, next_, r_.B(i)); break;
            case Kind::Word: PokeWordDwordFloatFromWord(port_, next_, r_.W(i)); break;
            case Kind::Dword: PokeWordDwordFloatFromDword(port_, next_, r_.D(i)); break;
            case Kind::Float: PokeWordDwordFloatFromFloat(port_, next_, r_.F(i)); break;
            case Kind::Bcd: PokeWordDwordFloatFromWord(port_, next_, drv::DecodeBcdByte(r_.B(i))); break;
            case Kind::BcdWord:
                PokeWordDwordFloatFromWord(port_, next_,
                                           static_cast<uint16_t>(drv::HexDigitsAsDecimalLenient(r_.W(i))));
                break;
        }
    }
    ++next_;
    return *this;
}

Values& Values::Run(Kind kind, int32_t i, int32_t count) {
    for (int32_t k = 0; k < count; ++k) Put(kind, i + k * kSize[static_cast<int>(kind)]);
    return *this;
}

Values& Values::B(int32_t i) { return Put(Kind::Byte, i); }
Values& Values::W(int32_t i) { return Put(Kind::Word, i); }
Values& Values::D(int32_t i) { return Put(Kind::Dword, i); }
Values& Values::F(int32_t i) { return Put(Kind::Float, i); }
Values& Values::H(int32_t i) { return Put(Kind::Bcd, i); }
Values& Values::HW(int32_t i) { return Put(Kind::BcdWord, i); }
Values& Values::Bytes(int32_t i, int32_t count) { return Run(Kind::Byte, i, count); }
Values& Values::Words(int32_t i, int32_t count) { return Run(Kind::Word, i, count); }
Values& Values::Dwords(int32_t i, int32_t count) { return Run(Kind::Dword, i, count); }
Values& Values::Floats(int32_t i, int32_t count) { return Run(Kind::Float, i, count); }
Values& Values::Bcds(int32_t i, int32_t count) { return Run(Kind::Bcd, i, count); }
Values& Values::BcdWords(int32_t i, int32_t count) { return Run(Kind::BcdWord, i, count); }

Values& Values::Word(uint16_t v) {
    PokeWordDwordFloatFromWord(port_, next_++, v);
    return *this;
}

Values& Values::Layout(int32_t i, const uint8_t* widths, int count) {
    for (int k = 0; k < count; ++k) {
        if (widths[k] == 2) {
            W(i);
        } else {
            B(i);
        }
        i += widths[k];
    }
    return *this;
}

Values& Values::Clock(uint32_t ms) {
    const uint32_t fields[] = {ms / 3600000u, (ms / 60000u) % 60u, (ms / 1000u) % 60u, ms % 1000u};
    for (uint32_t f : fields) PokeWordDwordFloatFromDword(port_, next_++, f);
    return *this;
}

Values& Values::Text(int32_t i, int32_t end) {
    std::string text;
    for (int32_t k = i; k < end && r_.Has(k) && r_.B(k) != 0; ++k) text.push_back(static_cast<char>(r_.B(k)));
    PokeString(port_, next_++, text.c_str());
    return *this;
}

}  // namespace gmpc
