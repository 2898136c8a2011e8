#include "converter/system.h"

namespace conv {

SystemLog::~SystemLog() {
    if (file_ != kNoFile) CloseNativeFile(file_);
}

void SystemLog::Open(const std::string& path, std::uint64_t maxBytes, bool flush, bool create) {
    maxBytes_ = maxBytes;
    flush_ = flush;
    if (OpenAt(path, create)) return;
    const std::string user = UserPath();
    if (create) MakeFoldersFor(user);
    OpenAt(user, create);
}

}  // namespace conv
