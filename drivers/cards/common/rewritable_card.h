#pragma once
// What the rewritable card reader-printers share (the Star Micronics TCP series and the KU-R3400):
// command texts with escapes, decimal data fields, the command file another program leaves for a
// write of station 255, and the columns of the read-method list.
#include <cstdint>

#include "drivers/cards/common/side_file.h"
#include "drivers/framework/driver.h"

namespace cards {

// Puts the text into the frame, decoding its escapes: \\ \n \r \t, and \xHH (two hexadecimal
// digits, upper case; any other character counts 0). A backslash before any other character is
// dropped and the character kept; "\x" with fewer than two characters after it puts nothing and
// ends the text, and so does a backslash at its end. A text that does not fit fails the writer.
void CopyEscapedText(drv::FrameWriter& frame, const char* text);

// The first n bytes (at most 79) read as a decimal number the way the C library reads one
// (leading blanks, sign, digits, point, exponent); 0 for n of 0 or less or no number.
double ParseDecimalField(const uint8_t* bytes, int n);

// The command file of a write with station 255 ("%s\SCAN\comm%03d.ini" of the port, left by
// another program): its first non-empty line (at most size - 1 characters) goes to line. The file
// is deleted once read, an empty one too. Answers 1, or 2007 with "<lead> File Does Not Exist.
// \nFilename = <panel path>" or "<lead> Data is Empty. \nFilename = <panel path>".
int32_t LoadCommandLine(LOCAL_PORT_STRUCT* port, char* line, int size, const char* lead);

// Captions "Station,", "Type,", "Start Address,", "buf address," and the device's own last one,
// and the rows under them: columns 15, 15, 12, 14 and 50 units of half the font's height plus
// its leading.
void DrawPrinterTitle(VlDrawContext* dc, int32_t x, int32_t y, const char* deviceCaption);
void DrawPrinterRow(VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method);

}  // namespace cards
