#pragma once
// ASCII case folding for every comparison the panel made without regard to case (registry keys,
// file names, ini keys, keywords, write type texts): only A-Z and a-z fold; every other byte or
// code unit, including UTF-8 and UTF-16 letters outside ASCII, compares exactly.
namespace plat {

template <typename Ch>
constexpr Ch AsciiLower(Ch c) {
    return (c >= Ch('A') && c <= Ch('Z')) ? static_cast<Ch>(c + 32) : c;
}

template <typename Ch>
constexpr Ch AsciiUpper(Ch c) {
    return (c >= Ch('a') && c <= Ch('z')) ? static_cast<Ch>(c - 32) : c;
}

// The code unit's value with A-Z folded to a-z; a char is taken as unsigned, so a UTF-8 byte
// compares with the UTF-16 unit of the same value.
template <typename Ch>
constexpr char32_t AsciiFolded(Ch c) {
    char32_t unit;
    if constexpr (sizeof(Ch) == 1) unit = static_cast<unsigned char>(c);
    else unit = static_cast<char32_t>(c);
    return AsciiLower(unit);
}

template <typename A, typename B>
constexpr bool AsciiEqualNoCase(A a, B b) {
    return AsciiFolded(a) == AsciiFolded(b);
}

}  // namespace plat
