#include "rules/log_line.h"
#include "system/log.h"
#include "system/log_platform.h"

namespace conv {

SystemLog::~SystemLog() {
    if (file_ != kNoFile) CloseNativeFile(file_);
}

bool SystemLog::Open(const std::string& path, std::uint64_t maxBytes, bool flush, bool create,
                     SystemError* error) {
    maxBytes_ = maxBytes;
    flush_ = flush;
    if (OpenAt(path, create, error)) return true;
    const std::string user = UserPath();
    if (user.empty()) return false;
    if (create) MakeFoldersFor(user);
    SystemError unopened;
    OpenAt(user, create, &unopened);
    return false;
}

void SystemLog::Append(const std::string& what) {
    if (file_ == kNoFile) return;
    const std::string line = LogLine(LocalTime(), ProcessId(), what, kLineEnd);
    // Another run may have kept the log aside since this one opened it (a sweep holds
    // its log for as long as its runs take): the line then goes to the log begun anew.
    const bool keptAside = !Names(path_, file_);
    std::uint64_t size;
    const bool full = !keptAside && SizeOf(file_, &size) && LogIsFull(size, line.size(), maxBytes_);
    if (keptAside || full) {
        if (full) MoveAside(path_, path_ + ".1");
        CloseNativeFile(file_);
        file_ = kNoFile;
        SystemError unopened;
        if (!OpenAt(path_, true, &unopened)) return;
    }
    AppendLine(file_, line, flush_);
}

}  // namespace conv
