#pragma once
// Encoders and decoders of the BACnet services the stack knows (ASHRAE 135 clause 21):
// ReadProperty (12), ReadPropertyMultiple (14), WriteProperty (15), Who-Is and I-Am,
// DeviceCommunicationControl (17) and ReinitializeDevice (20). [n] below is context tag n.
//
//   uint8_t apdu[bacnet::kServiceBuffer];
//   int n = bacnet::EncodeReadPropertyMultipleHeader(apdu, 1);          // 00 05 01 0E
//   n += bacnet::EncodeReadAccessSpecStart(apdu + n, 0, 1);             // 0C 00 00 00 01 1E
//   n += bacnet::EncodePropertyReference(apdu + n, 85, -1);             // 09 55
//   n += bacnet::EncodeReadAccessSpecEnd(apdu + n);                     // 1F
//
// Encoders write into a buffer of kServiceBuffer octets unless they are given a capacity, and
// answer the octets written (0 when a required input is missing). Decoders are given the length
// they may read and answer the octets consumed, -1 when a required tag is absent or wrong.
#include <cstdint>

#include "drivers/hvac/pdrv002_bacnet_ip/bacnet_values.h"

namespace bacnet {

constexpr int kServiceBuffer = kMaxApdu + 64;
constexpr uint32_t kPresentValue = 85;

struct ReadPropertyData {
    uint16_t objectType = 0;
    uint32_t instance = 0;
    uint32_t property = 0;
    int32_t arrayIndex = -1;  // -1: none
};

struct WritePropertyData {
    uint16_t objectType = 0;
    uint32_t instance = 0;
    uint32_t property = 0;
    int32_t arrayIndex = -1;
    uint8_t value[kMaxApdu] = {};  // the encoded value
    int32_t valueLength = 0;
    uint16_t priority = 0;  // 0: none sent; sent as it is (the device refuses one past 16)
};

struct PropertyReference {
    uint32_t property = 0;
    int32_t arrayIndex = -1;
    const PropertyReference* next = nullptr;
};

struct ReadAccessSpec {
    uint16_t objectType = 0;
    uint32_t instance = 0;
    const PropertyReference* properties = nullptr;
    const ReadAccessSpec* next = nullptr;
};

// ---- ReadProperty ----------------------------------------------------------------------------------
int EncodeReadPropertyRequest(uint8_t* p, uint8_t invokeId, const ReadPropertyData& data);
int DecodeReadPropertyRequest(const uint8_t* p, int length, ReadPropertyData* out);
int EncodeReadPropertyAckHeader(uint8_t* p, uint8_t invokeId, const ReadPropertyData& data);
int EncodeReadPropertyAckEnd(uint8_t* p);
int EncodeReadPropertyAck(uint8_t* p, uint8_t invokeId, const ReadPropertyData& data, const uint8_t* value,
                          int valueLength);
// The value lies from *valuePosition for *valueLength octets, up to the closing [3] that must end
// the service data.
int DecodeReadPropertyAck(const uint8_t* p, int length, ReadPropertyData* out, int* valuePosition, int* valueLength);

// ---- ReadPropertyMultiple -----------------------------------------------------------------------------
int EncodeReadPropertyMultipleHeader(uint8_t* p, uint8_t invokeId);   // 00 05 id 0E
int EncodeReadAccessSpecStart(uint8_t* p, uint16_t objectType, uint32_t instance);
int EncodePropertyReference(uint8_t* p, uint32_t property, int32_t arrayIndex);
int EncodeReadAccessSpecEnd(uint8_t* p);
// The whole request; 0 as soon as a part does not fit in capacity.
int EncodeReadPropertyMultipleRequest(uint8_t* p, int capacity, uint8_t invokeId, const ReadAccessSpec* specs);
int DecodeReadAccessSpecStart(const uint8_t* p, int length, uint16_t* objectType, uint32_t* instance);
bool IsReadAccessSpecEnd(const uint8_t* p, int length);
// A property reference as the acknowledgement walk meets it: any context tag (an opening or
// closing tag gives property 0), then an array index when a context tag 1 follows. tagNumber out is
// the number of the last tag decoded, looked-at tags included.
int DecodePropertyReference(const uint8_t* p, int length, uint32_t* property, int32_t* arrayIndex,
                            uint8_t* tagNumber);
int EncodeReadPropertyMultipleAckHeader(uint8_t* p, uint8_t invokeId);  // 30 id 0E
int EncodeReadAccessResultStart(uint8_t* p, uint16_t objectType, uint32_t instance);
int EncodeResultPropertyReference(uint8_t* p, uint32_t property, int32_t arrayIndex);
int EncodeResultValue(uint8_t* p, const uint8_t* value, int valueLength);
int EncodeResultError(uint8_t* p, uint32_t errorClass, uint32_t errorCode);
int EncodeReadAccessResultEnd(uint8_t* p);
int DecodeReadAccessResultStart(const uint8_t* p, int length, uint16_t* objectType, uint32_t* instance);
bool IsReadAccessResultEnd(const uint8_t* p, int length);
int DecodeResultPropertyReference(const uint8_t* p, int length, uint32_t* property, int32_t* arrayIndex);

// ---- WriteProperty -----------------------------------------------------------------------------------
int EncodeWritePropertyRequest(uint8_t* p, uint8_t invokeId, const WritePropertyData& data);
// -2 without the closing [3]; priority 16 when absent, -5 when 0 or above 16.
int DecodeWritePropertyRequest(const uint8_t* p, int length, WritePropertyData* out);

// ---- Who-Is and I-Am ---------------------------------------------------------------------------------
// The limits only when both lie in 0 to 4,194,303.
int EncodeWhoIs(uint8_t* p, int32_t lowLimit, int32_t highLimit);
// The service data; each limit stored only when at most 4,194,303 (untouched when absent).
int DecodeWhoIs(const uint8_t* p, int length, int32_t* lowLimit, int32_t* highLimit);
int DecodeWhoIsApdu(const uint8_t* apdu, int length, int32_t* lowLimit, int32_t* highLimit);  // checks 10 08
int EncodeIAm(uint8_t* p, uint32_t deviceInstance, uint32_t maxApdu, uint8_t segmentation, uint16_t vendorId);
int DecodeIAm(const uint8_t* p, int length, uint32_t* deviceInstance, uint32_t* maxApdu, uint8_t* segmentation,
              uint16_t* vendorId);
int DecodeIAmApdu(const uint8_t* apdu, int length, uint32_t* deviceInstance, uint32_t* maxApdu, uint8_t* segmentation,
                  uint16_t* vendorId);

// ---- DeviceCommunicationControl and ReinitializeDevice -------------------------------------------------
int EncodeDeviceCommunicationControl(uint8_t* p, uint8_t invokeId, uint16_t minutes, uint8_t enableDisable,
                                     const char* password);
int DecodeDeviceCommunicationControl(const uint8_t* p, int length, uint16_t* minutes, uint8_t* enableDisable,
                                     CharacterString* password);
int EncodeReinitializeDevice(uint8_t* p, uint8_t invokeId, uint8_t state, const char* password);
int DecodeReinitializeDevice(const uint8_t* p, int length, uint8_t* state, CharacterString* password);
// The whole APDU: the invoke ID from octet 2, at least 5 octets.
int DecodeReinitializeDeviceApdu(const uint8_t* apdu, int length, uint8_t* invokeId, uint8_t* state,
                                 CharacterString* password);

}  // namespace bacnet
