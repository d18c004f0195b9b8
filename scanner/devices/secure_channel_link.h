#pragma once
// How the COM, TCP client and TCP server devices reach the port's secure channel. The channel is
// tested on every read and write, so with no channel or a disabled one the plain paths run.
#include <cstdint>

struct CryptoChannel;

// True when the channel is there and enabled.
bool ChannelInForce(const CryptoChannel* channel);
// The bytes to put on the wire for a message (framed ciphertext); they belong to the channel
// until its next encryption. Null (and outLength 0) when nothing could be made.
const uint8_t* ChannelEncrypt(CryptoChannel* channel, const uint8_t* data, int length, int& outLength);
// The bytes a device writes for a message: the message itself, or with the channel in force
// its encryption. False when there is nothing that can be sent (the encryption failed).
bool ChannelWireBytes(CryptoChannel* channel, const uint8_t* data, int length, const uint8_t*& bytes, int& count);
// Feeds one raw received byte to the channel's receive machine.
void ChannelReceiveByte(CryptoChannel* channel, uint8_t byte);
// Takes up to capacity plaintext bytes the channel holds; 0 when none.
int ChannelRead(CryptoChannel* channel, uint8_t* destination, int capacity);
// Plaintext the channel has deciphered and the protocol not yet taken; 0 with no channel in force.
int ChannelUnread(const CryptoChannel* channel);
