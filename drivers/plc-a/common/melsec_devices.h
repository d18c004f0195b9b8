#pragma once
// MELSEC device keywords as the MELSEC drivers read them: the device codes of the 3E frame, the
// numbering and unit rules, the packing of bit points into ten-point cells, and the write
// address read as a device number.
//
// A keyword's beginning names the device ("D", "SM", "ZR" ...); the rest may carry a word suffix
// ("MW" reads the internal relays in 16-point words) or, for the data registers, a pair form
// ("DF2" floats and "DD2" double words over two registers). Keywords are compared without regard
// to letter case.
#include <cstdint>

#include "drivers/framework/abi/port_records.h"

namespace melsec {

// The 3E device code of a keyword, 0 when the keyword names no MELSEC device.
uint8_t MelsecDeviceCode(const char* keyword);

// Devices numbered in hexadecimal (SB, SW, DX, DY, ZR, X, Y, B, W): a write address is their
// number as it stands, and a read of them is always made in word units.
bool IsMelsecHexDevice(const char* keyword);
// Word devices (SD, TN, SN, CN, SW, ZR, D, W, Z, R; "D" compared on one character, so DX, DY and
// the pair forms count too): their head device number is used as given, where a bit device read
// or written in words has its number multiplied by 16.
bool IsMelsecWordDevice(const char* keyword);
// A 'w' or 'W' anywhere after the first character.
bool HasWordSuffix(const char* keyword);
bool IsDf2Device(const char* keyword);
bool IsDd2Device(const char* keyword);
// Word units for a read: the word suffix, a hexadecimal device or a word device.
bool ReadsInWords(const char* keyword);

// Ten bit points of a bit-unit reply (two points per byte, the first in the high half) as bits 0
// to 9 of a cell, so that cell i holds the decimally numbered points start + 10i to start + 10i + 9.
uint16_t PackTenBits(const uint8_t* fiveBytes);

// The device number a write address names. The host hands the address as the number whose
// hexadecimal digits were typed: a device numbered in hexadecimal takes it as it stands, a
// decimally numbered one reads those digits as decimal; times16 then makes it the first of 16
// points (a word written to a bit device). Answers 1 with the number, or refuses with 2002 and
// its text: a decimal device's address holding a digit A-F (the panel cut the number at the
// letter and wrote another device than the one typed), or a number past limit.
int32_t WriteDeviceNumber(LOCAL_PORT_STRUCT* port, uint32_t address, bool hexNumbering, bool times16,
                          int64_t limit, int32_t& number);

// The largest device number a 24-bit head device number field carries.
constexpr int64_t kMaxDeviceNumber = 0xFFFFFF;

// Failure texts of the MELSEC drivers.
constexpr const char* kSizeMismatchText = "Read Data Size Mismatched.";

// "%s is not MelSec PLC DEVICE." with the keyword; answers 2006.
int32_t RefuseNotDevice(LOCAL_PORT_STRUCT* port, const char* keyword);
// "Read Data Size Mismatched."; answers 2006.
int32_t RefuseSizeMismatch(LOCAL_PORT_STRUCT* port);
// A device number its field cannot carry: "Device Number Range Error. Device Number = %lld,
// Need 0 ~ %lld"; answers 2002, nothing is sent.
int32_t RefuseDeviceNumber(LOCAL_PORT_STRUCT* port, int64_t number, int64_t limit);

}  // namespace melsec
