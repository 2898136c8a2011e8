#include "system/system_error.h"

#include <windows.h>

#include "identity/system_words.windows.h"

namespace conv {

SystemError LastSystemError() {
    const DWORD code = GetLastError();
    return {static_cast<int>(code), SystemWords(code)};
}

}  // namespace conv
