#include "system/system_error.h"

#include <cerrno>
#include <cstring>

namespace conv {

SystemError LastSystemError() {
    const int code = errno;
    return {code, std::strerror(code)};
}

}  // namespace conv
