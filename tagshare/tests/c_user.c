/* A user written in C: the public header must compile as C and the entry points link by their
   plain names. */
#include "tagshare/Orbelink.h"

int OrbelinkCUserRoundTrip(void) {
    static const char16_t name[] = {'T', 0};
    int32_t hint = -1;
    double value = 0;
    SharedTagServerInit(1, 8);
    SharedTagServerInitTag(0, name, ORBELINK_TYPE_DOUBLE);
    SharedTagServerInitSTRING();
    SharedTagServerSetDOUBLE(0, 6.5);
    SharedTagClientInit();
    int32_t ok = SharedTagClientGetDOUBLE(name, &hint, &value);
    SharedTagClientUnInit();
    SharedTagServerUnInit();
    return ok == 1 && hint == 0 && value == 6.5;
}
