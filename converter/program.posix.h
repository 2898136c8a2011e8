#ifndef CONV_CONVERTER_PROGRAM_POSIX_H
#define CONV_CONVERTER_PROGRAM_POSIX_H

#include <csignal>

#include "converter/program.h"

namespace conv {

// The signals held back for the whole run: those that ask conv to stop (SIGINT,
// SIGTERM, SIGHUP), answered once conv's own output is dealt with, and SIGCHLD,
// by which the encoder's end is seen.
const sigset_t& HeldBackSignals();

// The program on Linux and other POSIX systems: its path from /proc, its words from main.
class PosixProgram : public Program {
public:
    // Ignores SIGPIPE, so that a caller who stops reading cannot end the run
    // before the source has been dealt with; gives SIGCHLD its default, so that
    // the encoder's exit code can be had whatever the caller set; holds back the
    // signals above; and gives closed standard streams /dev/null, so that no
    // file of ours is written to as if it were output.
    PosixProgram(int argc, char** argv);

    // Ends the program by the first signal that asked it to stop during the run,
    // if one came, as it would have ended then; returns otherwise.
    void EndAsAsked();

    PathStyle Style() const override;
    bool ExecutablePath(std::string* path, SystemError* error) override;
    std::size_t ArgumentCount() override;
    std::string FirstArgument() override;
    void Write(const std::string& text) override;

private:
    int argc_;
    char** argv_;
};

}  // namespace conv

#endif
