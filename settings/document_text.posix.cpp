#include "settings/document_text.h"

namespace conv {

// POSIX systems have kept their text in UTF-8 for decades; a file in another
// encoding would hand the encoder bytes it takes for other characters.
bool LegacyText(const std::string&, std::string&, std::string& why) {
    why = "its text is not UTF-8: save it as UTF-8";
    return false;
}

}  // namespace conv
