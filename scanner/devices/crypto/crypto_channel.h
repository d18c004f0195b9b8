#pragma once
// A port's secure channel: an optional encryption layer between the port's protocol and its
// COM, TCP client or TCP server device.
//
// On the wire each message is DLE STX, the ciphertext with every 10h byte sent twice, DLE ETX
// (10h 02h ... 10h 03h); with the raw option the bare ciphertext is sent and nothing is
// received. There is no length, checksum or sequence number: a damaged frame decrypts to
// garbage or is dropped, and the protocol above sees a bad or missing reply.
//
// Use from a device, only when CryptoChannelIsEnabled():
//   write: const uint8_t* wire = CryptoChannelEncrypt(ch, msg, len, &wireLen);
//          send wire[0..wireLen) instead of the message (it belongs to the channel until its next
//          Encrypt). A null answer means the message cannot be sent safely (unusable key or IV, or
//          a length the mode cannot take): send nothing and fail the write.
//   read:  n = CryptoChannelRead(ch, buf, max); if n == 0, read every byte the port has, pass
//          them in order to CryptoChannelReceiveByte (or CryptoChannelReceive), then
//          n = CryptoChannelRead(ch, buf, max). Plaintext beyond max waits for the next read.
//
// Ownership: the port's configuration reader creates the object (new + CryptoChannelInit) and
// keeps it in the port record; CryptoChannelDestroy releases what the channel holds and the
// owner then deletes it. Devices only borrow the pointer. A channel serves one port and is used
// from that port's scan step only; it takes no lock.
#include <cstdint>
#include <string>
#include <vector>

class ConfigTextFile;

inline constexpr int kCryptoRingSize = 4096;
inline constexpr int kCryptoFrameSize = 4096;
inline constexpr uint8_t kCryptoDle = 0x10;
inline constexpr uint8_t kCryptoStx = 0x02;
inline constexpr uint8_t kCryptoEtx = 0x03;

struct CryptoChannel {
    std::u16string modeText;      // "CBC", "ECB", "OFB", "CFB" or "CTS"
    std::u16string paddingText;   // "None", "PKCS7", "Zeros", "ANSIX923" or "ISO10126"
    std::u16string keyText;       // hex, 32, 48 or 64 digits
    std::u16string ivText;        // hex, 32 digits
    uint32_t raw = 0;             // nonzero: bare ciphertext, no framing, nothing received
    int32_t keyLength = 0;
    std::vector<uint8_t> keyBytes;
    int32_t ivLength = 0;
    std::vector<uint8_t> ivBytes;
    int32_t mode = 0;             // CipherMode
    int32_t padding = 0;          // PaddingMode
    uint32_t algorithm = 0;       // 0 AES, 1 ARIA
    std::vector<uint8_t> lastOutput;  // bytes most recently handed out by CryptoChannelEncrypt
    std::vector<uint8_t> ring;        // decrypted bytes waiting for the device, kCryptoRingSize
    std::vector<uint8_t> frame;       // ciphertext of the frame being received, kCryptoFrameSize
    int32_t frameLength = 0;
    uint8_t dleSeen = 0;
    uint8_t inFrame = 0;
    int32_t ringWrite = 0;
    int32_t ringRead = 0;
    uint8_t enabled = 0;
    std::u16string algorithmText;  // "AES" or "ARIA"

    // Beyond the configured state:
    int32_t portNumber = -1;      // only to name the port in messages; set by the owner
    uint8_t keyUsable = 0;        // key (and IV where the mode reads one) have usable lengths
    uint8_t frameOverflow = 0;    // the frame being received outgrew the frame buffer
    uint32_t reported = 0;        // faults already told to the operator (once each)
    uint32_t droppedBytes = 0;    // unread plaintext overwritten because the ring was full

    ~CryptoChannel();
};

// Defaults (disabled, AES, CBC, PKCS7, key and IV texts from the settings), the two buffers, then
// CryptoChannelConfigure.
void CryptoChannelInit(CryptoChannel* channel);
// Releases buffers, key material (wiped) and texts.
void CryptoChannelDestroy(CryptoChannel* channel);
inline bool CryptoChannelIsEnabled(const CryptoChannel* channel) { return channel && channel->enabled; }

// True when a line's first field opens the channel's block: "CryptoCommunication", exactly.
bool CryptoChannelIsBlockStart(const CryptoChannel* channel, const std::u16string& field);
// Reads the block's lines from `file` (positioned after the opening line) up to
// "CryptoCommunication,END" or the end of the file, keeps the last "Option" line, configures.
void CryptoChannelLoadOptions(CryptoChannel* channel, ConfigTextFile* file);
// Derives key and IV bytes and the mode, padding and algorithm codes from the texts. Unknown
// words keep their fall-backs (ECB, None, AES); with the channel enabled that, and a key or IV of
// a length that cannot be used, is told once in the last message.
void CryptoChannelConfigure(CryptoChannel* channel);

// The bytes to put on the wire for a message; the message itself when the channel is disabled;
// null (outLength 0) when an enabled channel cannot encrypt it.
const uint8_t* CryptoChannelEncrypt(CryptoChannel* channel, const uint8_t* data, int length, int* outLength);
// One received wire byte; a completed frame's plaintext goes to the ring.
void CryptoChannelReceiveByte(CryptoChannel* channel, uint8_t byte);
void CryptoChannelReceive(CryptoChannel* channel, const uint8_t* data, int length);
// Up to `capacity` unread plaintext bytes; 0 when none or capacity <= 0.
int CryptoChannelRead(CryptoChannel* channel, uint8_t* destination, int capacity);
