/*
 * Encrypts outgoing messages and decrypts incoming ones for one port, framing the ciphertext as
 * DLE STX ... DLE ETX unless the channel is raw. Init sets defaults and buffers, LoadOptions may
 * replace the settings from a configuration file, and both end in Configure, which turns the texts
 * into key bytes and mode codes. Encrypt leaves its result in the channel. Received bytes pass
 * through a small state machine into the frame buffer; a complete frame is decrypted into a ring,
 * which Read empties. Operator messages for repeating faults are limited by flags that Configure
 * resets.
 */
#include "scanner/devices/crypto/crypto_channel.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <openssl/crypto.h>

#include "common/comma_block_string.h"
#include "common/hex_text.h"
#include "platform/utf.h"
#include "scanner/devices/crypto/cipher_buffer.h"
#include "scanner/devices/crypto/config_text_file.h"
#include "scanner/devices/crypto/crypto_host.h"
#include "scanner/devices/crypto/crypto_text.h"

namespace {


constexpr char16_t kBlockKeyword[] = u"CryptoCommunication";
constexpr char16_t kOptionKeyword[] = u"Option";

// Faults told to the operator once per configuration.
enum : uint32_t {
    kReportedKey = 1u << 0,
    kReportedLength = 1u << 1,
    kReportedOverrun = 1u << 2,
};

void WipeBytes(std::vector<uint8_t>& bytes) {
    if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
    bytes.clear();
}

// Folds only the letters a to z; all other characters must match exactly.
bool EqualsIgnoreCase(const std::u16string& text, const char* ascii) {
    size_t n = std::strlen(ascii);
    if (text.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        char16_t a = text[i];
        char16_t b = static_cast<unsigned char>(ascii[i]);
        if (a >= u'a' && a <= u'z') a = static_cast<char16_t>(a - u'a' + u'A');
        if (b >= u'a' && b <= u'z') b = static_cast<char16_t>(b - u'a' + u'A');
        if (a != b) return false;
    }
    return true;
}

// Two characters per byte, an odd last one ignored. Only '0'-'9' and upper-case 'A'-'F' count
// (any other character counts 0): peers derive their keys the same way, so it stays that strict.
std::vector<uint8_t> HexTextToBytes(const std::u16string& text) {
    std::vector<uint8_t> out(text.size() / 2);
    // "3F" gives 0x3F but "3f" gives 0x30, since the lower-case digit counts 0. A text of 33
    // characters gives 16 bytes.
    for (size_t i = 0; i < out.size(); ++i) out[i] = HexToByteW(text.data() + 2 * i);
    return out;
}

bool UsesIv(int32_t mode) { return mode == CipherModeCBC || mode == CipherModeOFB || mode == CipherModeCFB; }

std::string PortPrefix(const CryptoChannel* ch) {
    if (ch->portNumber < 0) return "CryptoCommunication: ";
    char buf[48];
    // Port 7 gives "Port:007 CryptoCommunication: ". A negative number means that no port is
    // named.
    std::snprintf(buf, sizeof buf, "Port:%03d CryptoCommunication: ", ch->portNumber);
    return buf;
}

// A configuration word quoted for a message, cut to a sensible length.
std::string Quoted(const std::u16string& word) {
    std::u16string cut = word.size() > 24 ? word.substr(0, 24) : word;
    return "\"" + plat::Utf16ToUtf8(cut) + "\"";
}

void ReportOnce(CryptoChannel* ch, uint32_t what, const std::string& text) {
    // Without this flag a permanent fault would produce a message for each byte or telegram.
    if (ch->reported & what) return;
    ch->reported |= what;
    crypto_host::MessageDisplay(PortPrefix(ch) + text);
}

void AppendPlaintext(CryptoChannel* ch, const uint8_t* data, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        ch->ring[static_cast<size_t>(ch->ringWrite)] = data[i];
        // The write index names the next free slot. Equal indexes mean an empty ring, so one slot
        // always stays unused.
        ch->ringWrite = (ch->ringWrite + 1) % kCryptoRingSize;
        if (ch->ringWrite == ch->ringRead) {
            // Full ring: the oldest unread byte gives way, so the ring stays a consistent
            // queue of the newest 4095 bytes rather than appearing empty.
            ch->ringRead = (ch->ringRead + 1) % kCryptoRingSize;
            ++ch->droppedBytes;
            ReportOnce(ch, kReportedOverrun, "received data not read in time, oldest bytes dropped");
        }
    }
}

void DecryptFrame(CryptoChannel* ch) {
    // Configure has found the key or IV unfit, so the frame is dropped without a message.
    if (!ch->keyUsable) return;
    std::vector<uint8_t> plain;
    const auto mode = static_cast<CipherMode>(ch->mode);
    const auto padding = static_cast<PaddingMode>(ch->padding);
    // The plaintext goes to a local buffer first, so a failed decryption adds nothing to the ring.
    CipherStatus st = ch->algorithm == 1
        ? AriaDecryptBuffer(ch->frame.data(), ch->frameLength, ch->keyBytes.data(), ch->keyLength,
                            ch->ivBytes.data(), ch->ivLength, mode, padding, plain)
        : AesDecryptBuffer(ch->frame.data(), ch->frameLength, ch->keyBytes.data(), ch->keyLength,
                           ch->ivBytes.data(), ch->ivLength, mode, padding, plain);
    if (st == CipherStatus::Ok) AppendPlaintext(ch, plain.data(), plain.size());
}

// Takes one data byte with the DLE doubling already removed. Bytes that arrive outside a frame are
// ignored, which skips line noise and the tail of a frame joined midway.
void AppendFrameByte(CryptoChannel* ch, uint8_t byte) {
    if (!ch->inFrame) return;
    if (ch->frameLength >= kCryptoFrameSize) {
        // Longer than any frame we can hold: keep collecting to stay in step with the framing,
        // but the frame's head is gone, so its ETX must not decrypt the rest.
        ch->frameLength = 0;
        ch->frameOverflow = 1;
    }
    ch->frame[static_cast<size_t>(ch->frameLength++)] = byte;
}

}  // namespace

CryptoChannel::~CryptoChannel() {
    WipeBytes(keyBytes);
    WipeBytes(ivBytes);
    crypto_detail::WipeText(keyText);
    crypto_detail::WipeText(ivText);
}

// Sizes the ring and frame buffers that receiving and reading insist on, so it has to run before
// them. It also discards any half-received frame and unread plaintext, and leaves the channel
// disabled, with default texts already converted.
void CryptoChannelInit(CryptoChannel* ch) {
    if (!ch) return;
    ch->enabled = 0;
    ch->raw = 0;
    ch->algorithmText = u"AES";
    ch->modeText = u"CBC";
    ch->paddingText = u"PKCS7";
    // Wiped before the assignment, which could otherwise release the old text's memory with the
    // key still in it.
    crypto_detail::WipeText(ch->keyText);
    crypto_detail::WipeText(ch->ivText);
    ch->keyText = crypto_host::GetSetting(crypto_host::kChannelKeySetting, crypto_host::kChannelKeyDefault);
    ch->ivText = crypto_host::GetSetting(crypto_host::kChannelIvSetting, crypto_host::kChannelIvDefault);
    ch->lastOutput.clear();
    ch->ring.assign(kCryptoRingSize, 0);
    ch->frame.assign(kCryptoFrameSize, 0);
    ch->frameLength = 0;
    ch->dleSeen = 0;
    ch->inFrame = 0;
    ch->frameOverflow = 0;
    ch->ringWrite = 0;
    ch->ringRead = 0;
    ch->droppedBytes = 0;
    CryptoChannelConfigure(ch);
}

// Wipes keys, plaintext and buffers and gives the large buffers back. The emptied ring and frame
// then make the receive and read calls do nothing until Init sizes them again. Pointers returned
// by CryptoChannelEncrypt into lastOutput are no longer valid.
void CryptoChannelDestroy(CryptoChannel* ch) {
    if (!ch) return;
    WipeBytes(ch->keyBytes);
    WipeBytes(ch->ivBytes);
    ch->keyLength = ch->ivLength = 0;
    // A destroyed channel that is still marked enabled refuses to send rather than going plain.
    ch->keyUsable = 0;
    WipeBytes(ch->lastOutput);
    WipeBytes(ch->ring);
    WipeBytes(ch->frame);
    ch->ring.shrink_to_fit();
    ch->frame.shrink_to_fit();
    ch->lastOutput.shrink_to_fit();
    ch->frameLength = ch->ringWrite = ch->ringRead = 0;
    ch->dleSeen = ch->inFrame = ch->frameOverflow = 0;
    crypto_detail::WipeText(ch->keyText);
    crypto_detail::WipeText(ch->ivText);
    ch->modeText.clear();
    ch->paddingText.clear();
    ch->algorithmText.clear();
}

// The comparison is exact, including upper and lower case.
bool CryptoChannelIsBlockStart(const CryptoChannel*, const std::u16string& field) { return field == kBlockKeyword; }

// Reads on from the file's current position to the block's END line or the end of the file. Other
// keywords are skipped, and if several Option lines occur, the last one counts. With a null file
// only the conversion in Configure is run.
void CryptoChannelLoadOptions(CryptoChannel* ch, ConfigTextFile* file) {
    if (!ch) return;
    std::u16string line;
    while (file && file->ReadLine(line)) {
        CommaBlockStringW fields(line.c_str());
        std::u16string first;
        fields.GetTokenString(first);
        if (first == kBlockKeyword) {
            std::u16string second;
            fields.GetTokenString(second);
            if (EqualsIgnoreCase(second, "END")) break;
            // A block line with any other second field, such as the opening line, is passed over.
            continue;
        }
        if (first != kOptionKeyword) continue;
        // The fields are taken strictly in this order: enabled, algorithm, mode, padding, key, IV,
        // raw. Each call moves on to the next field, so the calls must not be rearranged.
        uint8_t enabled = 0;
        fields.GetBool(enabled);
        ch->enabled = enabled ? 1 : 0;
        fields.GetTokenString(ch->algorithmText);
        fields.GetTokenString(ch->modeText);
        fields.GetTokenString(ch->paddingText);
        crypto_detail::WipeText(ch->keyText);
        fields.GetTokenString(ch->keyText);
        crypto_detail::WipeText(ch->ivText);
        fields.GetTokenString(ch->ivText);
        int32_t raw = 0;
        fields.GetInt(raw);
        ch->raw = static_cast<uint32_t>(raw);
    }
    // The last line read may have been the one with the key.
    crypto_detail::WipeText(line);
    CryptoChannelConfigure(ch);
}

// Derives everything that the send and receive paths use from the five texts. It must be called
// again after any of them changes, because nothing else converts them. Unknown words fall back to
// a fixed choice, while a bad key or IV makes the channel unusable; the findings are gathered into
// one message.
void CryptoChannelConfigure(CryptoChannel* ch) {
    if (!ch) return;
    WipeBytes(ch->keyBytes);
    WipeBytes(ch->ivBytes);
    ch->keyBytes = HexTextToBytes(ch->keyText);
    ch->keyLength = static_cast<int32_t>(ch->keyBytes.size());
    ch->ivBytes = HexTextToBytes(ch->ivText);
    ch->ivLength = static_cast<int32_t>(ch->ivBytes.size());

    std::string problems;
    auto note = [&problems](const std::string& text) {
        if (!problems.empty()) problems += "; ";
        problems += text;
    };

    // Words are matched with their case, so "cbc" takes the last branch: ECB, with a note.
    if (ch->modeText == u"CBC") ch->mode = CipherModeCBC;
    else if (ch->modeText == u"OFB") ch->mode = CipherModeOFB;
    else if (ch->modeText == u"CFB") ch->mode = CipherModeCFB;
    else if (ch->modeText == u"CTS") ch->mode = CipherModeCounter;
    else {
        ch->mode = CipherModeECB;
        if (ch->modeText != u"ECB") note("unknown mode " + Quoted(ch->modeText) + ", ECB used");
    }

    if (ch->paddingText == u"PKCS7") ch->padding = PaddingPKCS7;
    else if (ch->paddingText == u"Zeros") ch->padding = PaddingZeros;
    else if (ch->paddingText == u"ANSIX923") ch->padding = PaddingANSIX923;
    else if (ch->paddingText == u"ISO10126") ch->padding = PaddingISO10126;
    else {
        ch->padding = PaddingNone;
        if (ch->paddingText != u"None") note("unknown padding " + Quoted(ch->paddingText) + ", None used");
    }

    if (ch->algorithmText == u"ARIA") ch->algorithm = 1;
    else {
        ch->algorithm = 0;
        if (ch->algorithmText != u"AES") note("unknown algorithm " + Quoted(ch->algorithmText) + ", AES used");
    }

    const bool keyOk = ch->keyLength == 16 || ch->keyLength == 24 || ch->keyLength == 32;
    // Stricter than the buffer functions, which accept longer IVs: 34 digits give 17 bytes and are
    // refused here. ECB and counter mode use no IV, so its length does not matter to them.
    const bool ivOk = !UsesIv(ch->mode) || ch->ivLength == 16;
    ch->keyUsable = keyOk && ivOk ? 1 : 0;
    if (!keyOk) {
        note("key must be 32, 48 or 64 hex digits (has " + std::to_string(ch->keyText.size()) +
             "), nothing is sent or received");
    }
    if (!ivOk) {
        note("IV must be 32 hex digits (has " + std::to_string(ch->ivText.size()) + "), nothing is sent or received");
    }

    // A new configuration may report its faults afresh. Problems of a disabled channel are not
    // shown, since it passes data through unencrypted anyway.
    ch->reported = 0;
    if (ch->enabled && !problems.empty()) {
        if (!ch->keyUsable) ch->reported |= kReportedKey;  // said here already
        crypto_host::MessageDisplay(PortPrefix(ch) + problems);
    }
}

// Returns a pointer and stores its length in outLength; null means that nothing may be sent. The
// result belongs to the channel and holds until the next successful encryption or Destroy, except
// on a disabled channel, where the caller's own pointer comes back.
const uint8_t* CryptoChannelEncrypt(CryptoChannel* ch, const uint8_t* data, int length, int* outLength) {
    if (outLength) *outLength = 0;
    if (!ch) return nullptr;
    if (!ch->enabled) {
        if (outLength) *outLength = length;
        return data;
    }
    // Refusing here keeps an enabled channel from ever falling back to plain text.
    if (!ch->keyUsable) {
        ReportOnce(ch, kReportedKey, "key or IV unusable, nothing is sent");
        return nullptr;
    }
    if (length < 0 || (length > 0 && !data)) return nullptr;

    std::vector<uint8_t> cipher;
    const auto mode = static_cast<CipherMode>(ch->mode);
    const auto padding = static_cast<PaddingMode>(ch->padding);
    CipherStatus st = ch->algorithm == 1
        ? AriaEncryptBuffer(data, length, ch->keyBytes.data(), ch->keyLength, ch->ivBytes.data(), ch->ivLength,
                            mode, padding, cipher)
        : AesEncryptBuffer(data, length, ch->keyBytes.data(), ch->keyLength, ch->ivBytes.data(), ch->ivLength,
                           mode, padding, cipher);
    // A usual cause is ECB or CBC with padding None and a message that is not a multiple of 16
    // bytes.
    if (st != CipherStatus::Ok) {
        ReportOnce(ch, kReportedLength,
                   "message of " + std::to_string(length) + " bytes not sent: " + CipherStatusText(st));
        return nullptr;
    }

    if (ch->raw) {
        ch->lastOutput = std::move(cipher);
    } else {
        size_t doubled = 0;
        // Counts the DLE bytes that need doubling so that one reservation suffices. The 4 extra
        // bytes are the two frame marks: 16 cipher bytes with one DLE among them make 16 + 1 + 4 =
        // 21.
        for (uint8_t b : cipher) doubled += b == kCryptoDle;
        ch->lastOutput.clear();
        ch->lastOutput.reserve(cipher.size() + doubled + 4);
        ch->lastOutput.push_back(kCryptoDle);
        ch->lastOutput.push_back(kCryptoStx);
        for (uint8_t b : cipher) {
            // A DLE in the data is sent twice, so that the receiver cannot take it and the byte
            // after it for a frame mark.
            if (b == kCryptoDle) ch->lastOutput.push_back(kCryptoDle);
            ch->lastOutput.push_back(b);
        }
        ch->lastOutput.push_back(kCryptoDle);
        ch->lastOutput.push_back(kCryptoEtx);
    }
    if (outLength) *outLength = static_cast<int>(ch->lastOutput.size());
    static const uint8_t kNothing = 0;  // an empty raw message is still a success
    // data() of an empty vector may be null, which callers would read as a failure.
    return ch->lastOutput.empty() ? &kNothing : ch->lastOutput.data();
}

// State machine fed one byte at a time. Its state lives in the channel, so a frame, or even a DLE
// and the byte after it, may be split over any number of calls. A DLE is held back until the next
// byte decides whether it marks a start, an end or a data byte.
void CryptoChannelReceiveByte(CryptoChannel* ch, uint8_t byte) {
    // Both buffers are indexed without further checks below, so a channel that was not initialised
    // or has been destroyed is left alone.
    if (!ch || ch->frame.size() != kCryptoFrameSize || ch->ring.size() != kCryptoRingSize) return;
    // A raw channel has no boundaries to find messages by, so it takes nothing in.
    if (ch->raw) return;
    if (!ch->dleSeen) {
        if (byte == kCryptoDle) ch->dleSeen = 1;
        else AppendFrameByte(ch, byte);
        return;
    }
    // Cleared before the switch, because whatever byte follows completes the pair.
    ch->dleSeen = 0;
    switch (byte) {
        case kCryptoStx:
            // Also restarts an unfinished frame whose DLE ETX was lost.
            ch->inFrame = 1;
            ch->frameLength = 0;
            ch->frameOverflow = 0;
            break;
        case kCryptoEtx:
            if (!ch->inFrame) break;
            // Only a non-empty frame of whole 16-byte blocks is decrypted, in the stream modes
            // too. Any other frame is dropped, and the state is reset either way.
            if (!ch->frameOverflow && ch->frameLength > 0 && ch->frameLength % 16 == 0) DecryptFrame(ch);
            ch->inFrame = 0;
            ch->frameLength = 0;
            ch->frameOverflow = 0;
            break;
        case kCryptoDle:
            // A doubled DLE stands for one data byte, undoing what CryptoChannelEncrypt inserted.
            AppendFrameByte(ch, kCryptoDle);
            break;
        default:
            // A DLE before anything else: both bytes vanish and the frame goes on.
            break;
    }
}

void CryptoChannelReceive(CryptoChannel* ch, const uint8_t* data, int length) {
    if (!data) return;
    for (int i = 0; i < length; ++i) CryptoChannelReceiveByte(ch, data[i]);
}

// Moves up to capacity bytes of plaintext out of the ring, oldest first, and answers how many; 0
// when there are none. Frame boundaries are not kept, so one read may span several messages or end
// within one.
int CryptoChannelRead(CryptoChannel* ch, uint8_t* destination, int capacity) {
    if (!ch || !destination || capacity <= 0 || ch->ring.size() != kCryptoRingSize) return 0;
    int unread = ch->ringWrite - ch->ringRead;
    // The write index has wrapped past the end: in a ring of 4096, write 5 and read 4090 give
    // -4085 + 4096 = 11 unread bytes.
    if (unread < 0) unread += kCryptoRingSize;
    const int n = unread < capacity ? unread : capacity;
    for (int i = 0; i < n; ++i) {
        destination[i] = ch->ring[static_cast<size_t>(ch->ringRead)];
        ch->ringRead = (ch->ringRead + 1) % kCryptoRingSize;
    }
    return n;
}
