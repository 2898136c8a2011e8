#ifndef CONV_TESTS_DEFAULT_DOCUMENT_H
#define CONV_TESTS_DEFAULT_DOCUMENT_H

#include <string>

namespace conv {

// The settings file conv writes when there is none, as text (LF line ends; on
// Windows each line ends in CR LF on disk).
inline const std::string DefaultDocument =
    "{\n"
    "   \"Conversion\" : {\n"
    "      \"Params\" : \"--vbr --bitrate 32\"\n"
    "   },\n"
    "   \"Logging\" : {\n"
    "      \"Flush\" : false,\n"
    "      \"LogToFile\" : false,\n"
    "      \"MaxFileSize\" : 10485760,\n"
    "      \"MaxUiLogLines\" : 5000\n"
    "   }\n"
    "}\n";

}  // namespace conv

#endif
