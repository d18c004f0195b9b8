#pragma once
// The BACnet application layer (ASHRAE 135 clause 20.1): the PDU headers, DecodeApdu with its
// handler tables, the device-communication-control state and the texts of Reject and Abort
// reasons.
//
//   bacnet::ApduAckInfo info{};
//   uint8_t reason = 0, service = 0;
//   int header = 0;
//   uint8_t type = bacnet::DecodeApdu(nullptr, apdu, n, &reason, &header, &service, &info);
//   // 30h 07h 0Eh ...: type 30h, info.invokeId 7, service 14, header 3
//
// The handler tables, the APDU time-out and retries and the communication-control state are kept
// once for the plug-in, empty, 3000 ms, 3 and "enable" at load; the driver changes none of them.
// Everything reads at most the length it is given.
#include <cstdint>
#include <string>

namespace bacnet {

enum PduType : uint8_t {
    kPduConfirmedRequest = 0x00,
    kPduUnconfirmedRequest = 0x10,
    kPduSimpleAck = 0x20,
    kPduComplexAck = 0x30,
    kPduSegmentAck = 0x40,
    kPduError = 0x50,
    kPduReject = 0x60,
    kPduAbort = 0x70,
};

struct ConfirmedRequestInfo {
    uint8_t segmented = 0;
    uint8_t moreFollows = 0;
    uint8_t segmentedResponseAccepted = 0;
    int32_t maxSegments = 0;
    int32_t maxApdu = 0;
    uint8_t invokeId = 0;
    uint8_t sequenceNumber = 0;
    uint8_t proposedWindowSize = 0;
};
// What DecodeApdu tells the caller of an acknowledgement (or of any PDU: its invoke ID).
using ApduAckInfo = ConfirmedRequestInfo;

using ConfirmedHandler = void (*)(const uint8_t* serviceData, int length, void* callerData,
                                  const ConfirmedRequestInfo& info);
using UnrecognizedServiceHandler = ConfirmedHandler;
using UnconfirmedHandler = void (*)(const uint8_t* serviceData, int length, void* callerData);
using AckHandler = void (*)(const uint8_t* serviceData, int length, void* callerData, const ApduAckInfo& info);
using ErrorHandler = void (*)(uint32_t errorClass, uint32_t errorCode, void* callerData, uint8_t invokeId);
using RejectHandler = void (*)(uint8_t invokeId, uint8_t reason, void* callerData);
using AbortHandler = RejectHandler;

// The PDU type (00h .. 70h), or 0 for a missing or short APDU, a type above 70h and an
// unconfirmed request while communication is disabled. headerLength starts at 3.
uint8_t DecodeApdu(void* callerData, const uint8_t* apdu, int length, uint8_t* reason, int* headerLength,
                   uint8_t* serviceChoice, ApduAckInfo* info);
// 4, or 6 when segmented; -1 when the APDU is too short.
int DecodeConfirmedRequestHeader(const uint8_t* apdu, int length, ConfirmedRequestInfo* info, uint8_t* serviceChoice,
                                 const uint8_t** serviceData, int* serviceLength);
// 3 for an unsegmented Complex-ACK of the expected service, else -1.
int DecodeComplexAckHeader(const uint8_t* apdu, int length, uint8_t* invokeId, const uint8_t** serviceData,
                           int* serviceLength, uint8_t expectedService);
int EncodeSimpleAck(uint8_t* p, uint8_t invokeId, uint8_t serviceChoice);  // 20h, invoke ID, service

// The second octet of a Confirmed-Request; the stack always sends 05h.
uint8_t EncodeMaxSegmentsMaxApdu(int32_t maxSegments, int32_t maxApdu);
int32_t DecodeMaxSegments(uint8_t octet);  // 0, 2, 4 ... 64, or 65 for more than 64
int32_t DecodeMaxApdu(uint8_t octet);      // 50 .. 1476, 0 for other codes

// Handler setters answer what they were given; a choice outside a table is not stored.
uint8_t SetConfirmedHandler(uint8_t serviceChoice, ConfirmedHandler handler);  // choices below 30
UnrecognizedServiceHandler SetUnrecognizedServiceHandler(UnrecognizedServiceHandler handler);
uint8_t SetUnconfirmedHandler(uint8_t serviceChoice, UnconfirmedHandler handler);  // below 10
uint8_t SetSimpleAckHandler(uint8_t serviceChoice, AckHandler handler);   // Simple-ACK services only
uint8_t SetComplexAckHandler(uint8_t serviceChoice, AckHandler handler);  // Complex-ACK services only
uint8_t SetErrorHandler(uint8_t serviceChoice, ErrorHandler handler);     // below 30
RejectHandler SetRejectHandler(RejectHandler handler);
AbortHandler SetAbortHandler(AbortHandler handler);
bool IsSimpleAckService(uint8_t serviceChoice);  // 0, 1, 2, 5, 8, 9, 11, 15, 16, 17, 19, 20, 22, 25, 27, 28
// Whether a handler is set for the service of that services-supported bit (below 40).
bool IsServiceSupported(uint32_t bit);

uint32_t GetApduTimeout();
void SetApduTimeout(uint32_t ms);
uint32_t GetApduRetries();
void SetApduRetries(uint32_t retries);

// Device communication control: 0 enable, 1 disable, 2 disable-initiation.
uint8_t GetDccState();
bool IsDccEnabled();
bool IsDccDisabled();
bool IsDccInitiationDisabled();
uint32_t GetDccSecondsLeft();
bool SetDccState(uint8_t state, uint32_t minutes);  // a state above 2 is refused
void DccTimerTick(uint32_t seconds);              // back to enable when the time has run out

// "Reject Reason = Unrecognized Service. Code = 9" ... (the English texts of the driver).
std::string AbortReasonText(uint8_t reason);
std::string RejectReasonText(uint8_t reason);

}  // namespace bacnet
