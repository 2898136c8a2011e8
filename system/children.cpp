#include "system/children.h"

#include <algorithm>
#include <limits>

namespace conv {

SystemChildren::SystemChildren() = default;
SystemChildren::~SystemChildren() = default;

std::size_t SystemChildren::MostAtOnce() {
    // A run leaves its processor idle while it starts, flushes its Opus file and
    // deletes its recording: a quarter more runs than processors (one more at
    // least) keep every processor encoding meanwhile.
    const std::size_t processors = Processes::Processors();
    return std::min(processors + (processors + 3) / 4, Processes::MostWatched());
}

bool SystemChildren::Start(const std::string& program, const std::string& argument,
                           SystemError* error) {
    ProcessStart start;
    start.words = {program, argument};
    start.captured = ProcessStart::Captured::Output;
    start.keptAtMost = std::numeric_limits<std::size_t>::max();
    start.isConv = true;
    return processes_.Start(start, error);
}

ChildEnd SystemChildren::WaitNext() {
    const ProcessEnd ended = processes_.WaitNext();
    ChildEnd end;
    end.exited = ended.exited;
    end.status = ended.status;
    if (ended.words.size() == 2) end.argument = ended.words[1];
    end.output = ended.captured;
    end.stopAsked = ended.stoppedBy != 0;
    return end;
}

bool SystemChildren::StopAsked() { return processes_.StoppedBy() != 0; }

}  // namespace conv
