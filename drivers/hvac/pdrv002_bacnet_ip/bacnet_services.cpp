#include "drivers/hvac/pdrv002_bacnet_ip/bacnet_services.h"

#include <cstring>

#include "drivers/hvac/pdrv002_bacnet_ip/bacnet_apdu.h"

namespace bacnet {
namespace {

int ConfirmedHeader(uint8_t* p, uint8_t invokeId, uint8_t service) {
    p[0] = kPduConfirmedRequest;
    p[1] = 0x05;  // segments unspecified, 1476 octets
    p[2] = invokeId;
    p[3] = service;
    return 4;
}

int ObjectAndProperty(uint8_t* p, uint16_t type, uint32_t instance, uint32_t property, int32_t arrayIndex) {
    int n = EncodeContextObjectId(p, 0, type, instance);
    if (n == 0) return 0;
    n += EncodeContextEnumerated(p + n, 1, property);
    if (arrayIndex >= 0) n += EncodeContextUnsigned(p + n, 2, static_cast<uint32_t>(arrayIndex));
    return n;
}

// An optional array index in context tag tagNumber: its octets (0 when absent, index untouched).
int OptionalArrayIndex(const uint8_t* p, int length, uint8_t tagNumber, int32_t* index) {
    uint32_t value = 0;
    const int n = DecodeContextUnsigned(p, length, tagNumber, &value);
    if (n <= 0) return 0;
    *index = static_cast<int32_t>(value);
    return n;
}

// [0] object identifier, [1] property, optional [2] array index.
int DecodeObjectAndProperty(const uint8_t* p, int length, uint16_t* type, uint32_t* instance, uint32_t* property,
                            int32_t* arrayIndex) {
    BacnetObjectId id;
    int n = DecodeContextObjectId(p, length, 0, &id);
    if (n < 0) return -1;
    uint32_t prop = 0;
    const int m = DecodeContextEnumerated(p + n, length - n, 1, &prop);
    if (m < 0) return -1;
    n += m;
    int32_t index = -1;
    n += OptionalArrayIndex(p + n, length - n, 2, &index);
    *type = id.type;
    *instance = id.instance;
    *property = prop;
    *arrayIndex = index;
    return n;
}

int CharacterStringItem(uint8_t* p, uint8_t tagNumber, const char* text) {
    CharacterString s;
    if (!s.SetText(text)) return 0;
    return EncodeContextCharacterString(p, tagNumber, s);
}

// An optional context character string [tagNumber]; 0 when absent, -1 when it does not decode.
int OptionalCharacterString(const uint8_t* p, int length, uint8_t tagNumber, CharacterString* out) {
    int tagOctets = 0;
    if (!IsContextTagWithLength(p, length, tagNumber, &tagOctets)) {
        if (out) *out = CharacterString{};
        return 0;
    }
    uint32_t lenValue = 0;
    DecodeTagNumberAndLength(p, length, nullptr, &lenValue);
    CharacterString s;
    const int n = DecodeCharacterString(p + tagOctets, length - tagOctets, lenValue, &s);
    if (n < 0) return -1;
    if (out) *out = s;
    return tagOctets + n;
}

}  // namespace

// ---- ReadProperty ----------------------------------------------------------------------------------

int EncodeReadPropertyRequest(uint8_t* p, uint8_t invokeId, const ReadPropertyData& d) {
    if (!p) return 0;
    const int n = ConfirmedHeader(p, invokeId, 12);
    const int m = ObjectAndProperty(p + n, d.objectType, d.instance, d.property, d.arrayIndex);
    return m ? n + m : 0;
}

int DecodeReadPropertyRequest(const uint8_t* p, int length, ReadPropertyData* out) {
    ReadPropertyData d;
    const int n = DecodeObjectAndProperty(p, length, &d.objectType, &d.instance, &d.property, &d.arrayIndex);
    if (n < 0) return -1;
    if (out) *out = d;
    return n;
}

int EncodeReadPropertyAckHeader(uint8_t* p, uint8_t invokeId, const ReadPropertyData& d) {
    if (!p) return 0;
    p[0] = kPduComplexAck;
    p[1] = invokeId;
    p[2] = 12;
    const int m = ObjectAndProperty(p + 3, d.objectType, d.instance, d.property, d.arrayIndex);
    if (m == 0) return 0;
    return 3 + m + EncodeOpeningTag(p + 3 + m, 3);
}

int EncodeReadPropertyAckEnd(uint8_t* p) { return p ? EncodeClosingTag(p, 3) : 0; }

int EncodeReadPropertyAck(uint8_t* p, uint8_t invokeId, const ReadPropertyData& d, const uint8_t* value,
                          int valueLength) {
    if (valueLength < 0 || valueLength > kMaxApdu || (valueLength && !value)) return 0;
    int n = EncodeReadPropertyAckHeader(p, invokeId, d);
    if (n == 0) return 0;
    if (valueLength) std::memcpy(p + n, value, static_cast<size_t>(valueLength));
    n += valueLength;
    return n + EncodeReadPropertyAckEnd(p + n);
}

int DecodeReadPropertyAck(const uint8_t* p, int length, ReadPropertyData* out, int* valuePosition, int* valueLength) {
    ReadPropertyData d;
    int n = DecodeObjectAndProperty(p, length, &d.objectType, &d.instance, &d.property, &d.arrayIndex);
    if (n < 0 || !IsOpeningTagNumber(p + n, length - n, 3)) return -1;
    n += DecodeTagNumber(p + n, length - n, nullptr);
    // The value runs up to the closing [3] in the last octet.
    if (length - n < 1 || !IsClosingTagNumber(p + length - 1, 1, 3)) return -1;
    if (out) *out = d;
    if (valuePosition) *valuePosition = n;
    if (valueLength) *valueLength = length - n - 1;
    return length;
}

// ---- ReadPropertyMultiple -----------------------------------------------------------------------------

int EncodeReadPropertyMultipleHeader(uint8_t* p, uint8_t invokeId) { return p ? ConfirmedHeader(p, invokeId, 14) : 0; }

int EncodeReadAccessSpecStart(uint8_t* p, uint16_t objectType, uint32_t instance) {
    if (!p) return 0;
    const int n = EncodeContextObjectId(p, 0, objectType, instance);
    return n ? n + EncodeOpeningTag(p + n, 1) : 0;
}

int EncodePropertyReference(uint8_t* p, uint32_t property, int32_t arrayIndex) {
    if (!p) return 0;
    int n = EncodeContextEnumerated(p, 0, property);
    if (arrayIndex >= 0) n += EncodeContextUnsigned(p + n, 1, static_cast<uint32_t>(arrayIndex));
    return n;
}

int EncodeReadAccessSpecEnd(uint8_t* p) { return p ? EncodeClosingTag(p, 1) : 0; }

int EncodeReadPropertyMultipleRequest(uint8_t* p, int capacity, uint8_t invokeId, const ReadAccessSpec* specs) {
    if (!p) return 0;
    uint8_t part[32];
    int n = 0;
    // Each part is built aside and copied only when the output still has room for it.
    auto put = [&](int length) {
        if (length <= 0 || n + length > capacity) return false;
        std::memcpy(p + n, part, static_cast<size_t>(length));
        n += length;
        return true;
    };
    if (!put(EncodeReadPropertyMultipleHeader(part, invokeId))) return 0;
    for (const ReadAccessSpec* s = specs; s; s = s->next) {
        if (!put(EncodeReadAccessSpecStart(part, s->objectType, s->instance))) return 0;
        for (const PropertyReference* r = s->properties; r; r = r->next) {
            if (!put(EncodePropertyReference(part, r->property, r->arrayIndex))) return 0;
        }
        if (!put(EncodeReadAccessSpecEnd(part))) return 0;
    }
    return n;
}

int DecodeReadAccessSpecStart(const uint8_t* p, int length, uint16_t* objectType, uint32_t* instance) {
    BacnetObjectId id;
    const int n = DecodeContextObjectId(p, length, 0, &id);
    if (n < 0 || !IsOpeningTagNumber(p + n, length - n, 1)) return -1;
    if (objectType) *objectType = id.type;
    if (instance) *instance = id.instance;
    return n + DecodeTagNumber(p + n, length - n, nullptr);
}

bool IsReadAccessSpecEnd(const uint8_t* p, int length) { return IsClosingTagNumber(p, length, 1); }

int DecodePropertyReference(const uint8_t* p, int length, uint32_t* property, int32_t* arrayIndex,
                            uint8_t* tagNumber) {
    if (!p || length < 1 || !IsContextSpecificTag(p[0])) return -1;
    uint8_t tag = 0;
    uint32_t lenValue = 0;
    int n = DecodeTagNumberAndLength(p, length, &tag, &lenValue);
    if (n == 0) return -1;
    uint32_t prop = 0;
    if (!IsOpeningTag(p[0]) && !IsClosingTag(p[0])) {
        const int m = DecodeUnsigned(p + n, length - n, lenValue, &prop);
        if (m < 0) return -1;
        n += m;
    }
    int32_t index = -1;
    if (n < length && IsContextSpecificTag(p[n]) && !IsClosingTag(p[n])) {
        uint8_t next = 0;
        uint32_t nextLength = 0;
        const int t = DecodeTagNumberAndLength(p + n, length - n, &next, &nextLength);
        if (t > 0) {
            tag = next;
            if (next == 1 && !IsOpeningTag(p[n])) {
                uint32_t value = 0;
                const int m = DecodeUnsigned(p + n + t, length - n - t, nextLength, &value);
                if (m >= 0) {
                    n += t + m;
                    index = static_cast<int32_t>(value);
                }
            }
        }
    }
    if (property) *property = prop;
    if (arrayIndex) *arrayIndex = index;
    if (tagNumber) *tagNumber = tag;
    return n;
}

int EncodeReadPropertyMultipleAckHeader(uint8_t* p, uint8_t invokeId) {
    if (!p) return 0;
    p[0] = kPduComplexAck;
    p[1] = invokeId;
    p[2] = 14;
    return 3;
}

int EncodeReadAccessResultStart(uint8_t* p, uint16_t objectType, uint32_t instance) {
    return EncodeReadAccessSpecStart(p, objectType, instance);
}

int EncodeResultPropertyReference(uint8_t* p, uint32_t property, int32_t arrayIndex) {
    if (!p) return 0;
    int n = EncodeContextEnumerated(p, 2, property);
    if (arrayIndex >= 0) n += EncodeContextUnsigned(p + n, 3, static_cast<uint32_t>(arrayIndex));
    return n;
}

int EncodeResultValue(uint8_t* p, const uint8_t* value, int valueLength) {
    if (!p || valueLength < 0 || valueLength > kMaxApdu || (valueLength && !value)) return 0;
    int n = EncodeOpeningTag(p, 4);
    if (valueLength) std::memcpy(p + n, value, static_cast<size_t>(valueLength));
    n += valueLength;
    return n + EncodeClosingTag(p + n, 4);
}

int EncodeResultError(uint8_t* p, uint32_t errorClass, uint32_t errorCode) {
    if (!p) return 0;
    int n = EncodeOpeningTag(p, 5);
    n += EncodeApplicationEnumerated(p + n, errorClass);
    n += EncodeApplicationEnumerated(p + n, errorCode);
    return n + EncodeClosingTag(p + n, 5);
}

int EncodeReadAccessResultEnd(uint8_t* p) { return p ? EncodeClosingTag(p, 1) : 0; }

int DecodeReadAccessResultStart(const uint8_t* p, int length, uint16_t* objectType, uint32_t* instance) {
    return DecodeReadAccessSpecStart(p, length, objectType, instance);
}

bool IsReadAccessResultEnd(const uint8_t* p, int length) { return IsClosingTagNumber(p, length, 1); }

int DecodeResultPropertyReference(const uint8_t* p, int length, uint32_t* property, int32_t* arrayIndex) {
    uint32_t prop = 0;
    int n = DecodeContextEnumerated(p, length, 2, &prop);
    if (n < 0) return -1;
    int32_t index = -1;
    n += OptionalArrayIndex(p + n, length - n, 3, &index);
    if (property) *property = prop;
    if (arrayIndex) *arrayIndex = index;
    return n;
}

// ---- WriteProperty -----------------------------------------------------------------------------------

int EncodeWritePropertyRequest(uint8_t* p, uint8_t invokeId, const WritePropertyData& d) {
    if (!p || d.valueLength < 0 || d.valueLength > kMaxApdu) return 0;
    int n = ConfirmedHeader(p, invokeId, 15);
    const int m = ObjectAndProperty(p + n, d.objectType, d.instance, d.property, d.arrayIndex);
    if (m == 0) return 0;
    n += m;
    n += EncodeOpeningTag(p + n, 3);
    std::memcpy(p + n, d.value, static_cast<size_t>(d.valueLength));
    n += d.valueLength;
    n += EncodeClosingTag(p + n, 3);
    if (d.priority) n += EncodeContextUnsigned(p + n, 4, d.priority);
    return n;
}

int DecodeWritePropertyRequest(const uint8_t* p, int length, WritePropertyData* out) {
    if (!out) return -1;
    WritePropertyData& d = *out;
    int n = DecodeObjectAndProperty(p, length, &d.objectType, &d.instance, &d.property, &d.arrayIndex);
    if (n < 0 || !IsOpeningTagNumber(p + n, length - n, 3)) return -1;
    const int enclosed = EnclosedDataLength(p + n, length - n, d.property);
    if (enclosed < 0) return -2;
    n += DecodeTagNumber(p + n, length - n, nullptr);
    if (enclosed > kMaxApdu) return -1;
    std::memcpy(d.value, p + n, static_cast<size_t>(enclosed));
    d.valueLength = enclosed;
    n += enclosed;
    if (!IsClosingTagNumber(p + n, length - n, 3)) return -2;
    n += DecodeTagNumber(p + n, length - n, nullptr);
    d.priority = 16;
    uint32_t priority = 0;
    const int m = DecodeContextUnsigned(p + n, length - n, 4, &priority);
    if (m > 0) {
        if (priority == 0 || priority > 16) return -5;
        d.priority = static_cast<uint8_t>(priority);
        n += m;
    }
    return n;
}

// ---- Who-Is and I-Am ---------------------------------------------------------------------------------

int EncodeWhoIs(uint8_t* p, int32_t lowLimit, int32_t highLimit) {
    if (!p) return 0;
    p[0] = kPduUnconfirmedRequest;
    p[1] = 8;
    int n = 2;
    const auto inRange = [](int32_t v) { return v >= 0 && static_cast<uint32_t>(v) <= kMaxInstance; };
    if (inRange(lowLimit) && inRange(highLimit)) {
        n += EncodeContextUnsigned(p + n, 0, static_cast<uint32_t>(lowLimit));
        n += EncodeContextUnsigned(p + n, 1, static_cast<uint32_t>(highLimit));
    }
    return n;
}

int DecodeWhoIs(const uint8_t* p, int length, int32_t* lowLimit, int32_t* highLimit) {
    if (length <= 0) return 0;
    uint32_t low = 0, high = 0;
    const int a = DecodeContextUnsigned(p, length, 0, &low);
    if (a < 0) return -1;
    const int b = DecodeContextUnsigned(p + a, length - a, 1, &high);
    if (b < 0) return -1;
    if (lowLimit && low <= kMaxInstance) *lowLimit = static_cast<int32_t>(low);
    if (highLimit && high <= kMaxInstance) *highLimit = static_cast<int32_t>(high);
    return a + b;
}

int DecodeWhoIsApdu(const uint8_t* apdu, int length, int32_t* lowLimit, int32_t* highLimit) {
    if (!apdu || length < 2 || apdu[0] != kPduUnconfirmedRequest || apdu[1] != 8) return -1;
    const int n = DecodeWhoIs(apdu + 2, length - 2, lowLimit, highLimit);
    return n < 0 ? -1 : n + 2;
}

int EncodeIAm(uint8_t* p, uint32_t deviceInstance, uint32_t maxApdu, uint8_t segmentation, uint16_t vendorId) {
    if (!p) return 0;
    p[0] = kPduUnconfirmedRequest;
    p[1] = 0;
    int n = 2;
    const int id = EncodeApplicationObjectId(p + n, 8, deviceInstance);
    if (id == 0) return 0;
    n += id;
    n += EncodeApplicationUnsigned(p + n, maxApdu);
    n += EncodeApplicationEnumerated(p + n, segmentation);
    return n + EncodeApplicationUnsigned(p + n, vendorId);
}

int DecodeIAm(const uint8_t* p, int length, uint32_t* deviceInstance, uint32_t* maxApdu, uint8_t* segmentation,
              uint16_t* vendorId) {
    BacnetObjectId id;
    int n = DecodeApplicationObjectId(p, length, &id);
    if (n < 0 || id.type != 8) return -1;
    uint32_t apdu = 0, seg = 0, vendor = 0;
    int m = DecodeApplicationUnsigned(p + n, length - n, &apdu);
    if (m < 0) return -1;
    n += m;
    m = DecodeApplicationEnumerated(p + n, length - n, &seg);
    if (m < 0 || seg >= 4) return -1;
    n += m;
    m = DecodeApplicationUnsigned(p + n, length - n, &vendor);
    if (m < 0 || vendor >= 65536) return -1;
    n += m;
    if (deviceInstance) *deviceInstance = id.instance;
    if (maxApdu) *maxApdu = apdu;
    if (segmentation) *segmentation = static_cast<uint8_t>(seg);
    if (vendorId) *vendorId = static_cast<uint16_t>(vendor);
    return n;
}

int DecodeIAmApdu(const uint8_t* apdu, int length, uint32_t* deviceInstance, uint32_t* maxApdu, uint8_t* segmentation,
                  uint16_t* vendorId) {
    if (!apdu || length < 2 || apdu[0] != kPduUnconfirmedRequest || apdu[1] != 0) return -1;
    const int n = DecodeIAm(apdu + 2, length - 2, deviceInstance, maxApdu, segmentation, vendorId);
    return n < 0 ? -1 : n + 2;
}

// ---- DeviceCommunicationControl and ReinitializeDevice -------------------------------------------------

int EncodeDeviceCommunicationControl(uint8_t* p, uint8_t invokeId, uint16_t minutes, uint8_t enableDisable,
                                     const char* password) {
    if (!p) return 0;
    int n = ConfirmedHeader(p, invokeId, 17);
    if (minutes) n += EncodeContextUnsigned(p + n, 0, minutes);
    n += EncodeContextEnumerated(p + n, 1, enableDisable);
    if (password) n += CharacterStringItem(p + n, 2, password);
    return n;
}

int DecodeDeviceCommunicationControl(const uint8_t* p, int length, uint16_t* minutes, uint8_t* enableDisable,
                                     CharacterString* password) {
    int n = 0;
    uint32_t value = 0;
    const int a = DecodeContextUnsigned(p, length, 0, &value);
    if (a > 0) n = a;
    if (minutes) *minutes = a > 0 ? static_cast<uint16_t>(value) : 0;
    uint32_t state = 0;
    const int b = DecodeContextEnumerated(p + n, length - n, 1, &state);
    if (b < 0) return -1;
    n += b;
    if (enableDisable) *enableDisable = static_cast<uint8_t>(state);
    const int c = OptionalCharacterString(p + n, length - n, 2, password);
    return c < 0 ? -1 : n + c;
}

int EncodeReinitializeDevice(uint8_t* p, uint8_t invokeId, uint8_t state, const char* password) {
    if (!p) return 0;
    int n = ConfirmedHeader(p, invokeId, 20);
    n += EncodeContextEnumerated(p + n, 0, state);
    if (password) n += CharacterStringItem(p + n, 1, password);
    return n;
}

int DecodeReinitializeDevice(const uint8_t* p, int length, uint8_t* state, CharacterString* password) {
    uint32_t value = 0;
    const int a = DecodeContextEnumerated(p, length, 0, &value);
    if (a < 0) return -1;
    if (state) *state = static_cast<uint8_t>(value);
    const int b = OptionalCharacterString(p + a, length - a, 1, password);
    return b < 0 ? -1 : a + b;
}

int DecodeReinitializeDeviceApdu(const uint8_t* apdu, int length, uint8_t* invokeId, uint8_t* state,
                                 CharacterString* password) {
    if (!apdu || length < 5 || apdu[0] != kPduConfirmedRequest || apdu[3] != 20) return -1;
    if (invokeId) *invokeId = apdu[2];
    const int n = DecodeReinitializeDevice(apdu + 4, length - 4, state, password);
    return n < 0 ? -1 : n + 4;
}

}  // namespace bacnet
