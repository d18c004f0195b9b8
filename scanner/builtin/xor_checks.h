#pragma once
// The XOR frame checks of the built-in protocols; the additive sums and CRCs are in common/checksum.h.
#include <cstdint>

// HOST-LINK FCS: XOR of the characters from "@" through the last one before the check.
uint8_t HostLinkFcs(const void* data, int length);
// PCD block check: XOR of the bytes after STX up to and including ETX.
uint8_t BccXor(const void* data, int length);
