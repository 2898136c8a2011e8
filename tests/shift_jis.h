#ifndef CONV_TESTS_SHIFT_JIS_H
#define CONV_TESTS_SHIFT_JIS_H

namespace conv {

// The lead bytes of Shift-JIS, a double-byte code page whose trail bytes include
// the backslash (0x5C) and the double quote (0x22): the tests' stand-in for IsDBCSLeadByte.
inline bool ShiftJisLeadByte(unsigned char byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

}  // namespace conv

#endif
