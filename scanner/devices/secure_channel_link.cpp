#include "scanner/devices/secure_channel_link.h"

#include "scanner/devices/crypto/crypto_channel.h"

bool ChannelInForce(const CryptoChannel* channel) { return CryptoChannelIsEnabled(channel); }

const uint8_t* ChannelEncrypt(CryptoChannel* channel, const uint8_t* data, int length, int& outLength) {
    outLength = 0;
    const uint8_t* wire = CryptoChannelEncrypt(channel, data, length, &outLength);
    if (wire == nullptr) outLength = 0;
    return wire;
}

bool ChannelWireBytes(CryptoChannel* channel, const uint8_t* data, int length, const uint8_t*& bytes, int& count) {
    bytes = data;
    count = length;
    if (ChannelInForce(channel)) {
        bytes = ChannelEncrypt(channel, data, length, count);
        if (bytes == nullptr) return false;
    }
    return !(count < 0 || (count > 0 && bytes == nullptr));
}

void ChannelReceiveByte(CryptoChannel* channel, uint8_t byte) { CryptoChannelReceiveByte(channel, byte); }

int ChannelRead(CryptoChannel* channel, uint8_t* destination, int capacity) {
    return CryptoChannelRead(channel, destination, capacity);
}

int ChannelUnread(const CryptoChannel* channel) {
    if (!ChannelInForce(channel) || channel->ring.size() != kCryptoRingSize) return 0;
    const int unread = channel->ringWrite - channel->ringRead;
    return unread < 0 ? unread + kCryptoRingSize : unread;
}
