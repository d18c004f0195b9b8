/* Orbelink: publish and read named tag values through shared memory.
 *
 * One server program declares a fixed set of tags (each a float64 or a text), publishes them and
 * sets their values; any number of client programs on the same machine read them by name and hand
 * one write request at a time back to the server through a mailbox. Texts are zero-terminated
 * UTF-16. Functions with a result answer 1 for success and 0 for failure.
 *
 * The server side and the client side are each process-wide; one process may be both. Calls into
 * one side from several threads must be serialised by the caller.
 *
 * Another program that may write a region can also cut it (ftruncate) while it is mapped here,
 * and the next touch of a page the cut took would end this program with SIGBUS. So the library
 * installs a SIGBUS handler of its own when it maps its first region: a fault inside one of its
 * regions gets zero pages there and the region is made anew (the server) or mapped anew once the
 * server has made it (a client) at the next call; the cut is said once on standard error. Every
 * other SIGBUS goes on to the handler the program installed before, or ends the program as it
 * would have. A program that meets SIGBUS itself switches this off by setting the environment
 * variable ORBELINK_SIGBUS_HANDLER to 0 before its first call. The library is never unloaded
 * once loaded, so its handler stays valid.
 */
#ifndef ORBELINK_H
#define ORBELINK_H

#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#if defined(ORBELINK_BUILD)
#define ORBELINK_API __attribute__((visibility("default")))
#else
#define ORBELINK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Type codes of SharedTagServerInitTag and of a write request's value type. */
#define ORBELINK_TYPE_DOUBLE 2
#define ORBELINK_TYPE_STRING 9

/* Size of the record SharedTagServerGetWriteItem copies out, and where its fields lie. */
#define ORBELINK_WRITE_ITEM_SIZE 10000
#define ORBELINK_WRITE_ITEM_BUSY 0          /* uint8, 1 in a taken request */
#define ORBELINK_WRITE_ITEM_VALUE_TYPE 1    /* uint8, 2 or 9 */
#define ORBELINK_WRITE_ITEM_TAG_NAME 4      /* UTF-16 x 256 */
#define ORBELINK_WRITE_ITEM_VALUE 516       /* float64, or UTF-16 text of up to 4095 units */
#define ORBELINK_WRITE_ITEM_PACKED_QUAD 8708 /* uint32 */
#define ORBELINK_WRITE_ITEM_TEXT2 8712      /* UTF-16 x 80 */
#define ORBELINK_WRITE_ITEM_TEXT3 8872      /* UTF-16 x 564 */

/* Server side, in calling order. */
ORBELINK_API void SharedTagServerInit(int32_t tagCount, int32_t maxStringLength);
ORBELINK_API void SharedTagServerInitTag(int32_t index, const char16_t* name, int32_t type);
ORBELINK_API void SharedTagServerInitSTRING(void);
ORBELINK_API void SharedTagServerSetDOUBLE(int32_t index, double value);
ORBELINK_API void SharedTagServerSetSTRING(int32_t index, const char16_t* text);
ORBELINK_API int32_t SharedTagServerGetWriteItem(void* buffer, uint32_t size);
ORBELINK_API void SharedTagServerUnInit(void);

/* Client side. Keep one indexHint per tag, starting at -1. */
ORBELINK_API void SharedTagClientInit(void);
ORBELINK_API void SharedTagClientCheckMapChanged(void);
ORBELINK_API int32_t SharedTagClientGetDOUBLE(const char16_t* name, int32_t* indexHint, double* value);
ORBELINK_API int32_t SharedTagClientGetSTRING(const char16_t* name, int32_t* indexHint,
                                              char16_t* buffer, int32_t count);
ORBELINK_API int32_t SharedTagClientWriteDOUBLE(const char16_t* name, double value,
                                                const char16_t* text1, const char16_t* text2,
                                                const char16_t* text3);
ORBELINK_API int32_t SharedTagClientWriteSTRING(const char16_t* name, const char16_t* value,
                                                int32_t length, const char16_t* text1,
                                                const char16_t* text2, const char16_t* text3);
ORBELINK_API void SharedTagClientUnInit(void);

#ifdef __cplusplus
}
#endif

#endif /* ORBELINK_H */
