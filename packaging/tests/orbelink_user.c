/* A program of someone else's built against the installed Orbelink, the way its users build:
 * cc orbelink_user.c $(pkg-config --cflags --libs orbelink).
 *
 *   orbelink_user publish NAME VALUE   publishes one tag, says "published", and keeps it until
 *                                      its standard input ends
 *   orbelink_user read NAME            prints the tag's value; ends with 1 when it is not there
 */
#include <Orbelink.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void ToUtf16(const char* text, char16_t* out, size_t count) {
    size_t i = 0;
    for (; text[i] && i + 1 < count; ++i) out[i] = (unsigned char)text[i];
    out[i] = 0;
}

int main(int argc, char** argv) {
    char16_t name[64];
    if (argc == 4 && strcmp(argv[1], "publish") == 0) {
        ToUtf16(argv[2], name, sizeof name / sizeof name[0]);
        SharedTagServerInit(1, 16);
        SharedTagServerInitTag(0, name, ORBELINK_TYPE_DOUBLE);
        SharedTagServerInitSTRING();
        SharedTagServerSetDOUBLE(0, strtod(argv[3], NULL));
        printf("published\n");
        fflush(stdout);
        while (getchar() != EOF) {
        }
        SharedTagServerUnInit();
        return 0;
    }
    if (argc == 3 && strcmp(argv[1], "read") == 0) {
        int32_t hint = -1;
        double value = 0;
        ToUtf16(argv[2], name, sizeof name / sizeof name[0]);
        SharedTagClientInit();
        const int32_t found = SharedTagClientGetDOUBLE(name, &hint, &value);
        SharedTagClientUnInit();
        if (found != 1) return 1;
        printf("%g\n", value);
        return 0;
    }
    fprintf(stderr, "usage: orbelink_user publish NAME VALUE | read NAME\n");
    return 2;
}
