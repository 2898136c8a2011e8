#ifndef CONV_CONVERTER_PROGRAM_POSIX_H
#define CONV_CONVERTER_PROGRAM_POSIX_H

#include "converter/program.h"

namespace conv {

// The program on Linux and other POSIX systems: its path from /proc, its words from main.
class PosixProgram : public Program {
public:
    // Ignores SIGPIPE, so that a caller who stops reading cannot end the run
    // before the source has been dealt with; gives SIGCHLD its default, so that
    // the encoder's exit code can be had whatever the caller set; and gives
    // closed standard streams /dev/null, so that no file of ours is written to
    // as if it were output.
    PosixProgram(int argc, char** argv);

    PathStyle Style() const override;
    int ExecutablePath(std::string& path) override;
    std::string FirstArgument() override;
    void Write(const std::string& text) override;

private:
    int argc_;
    char** argv_;
};

}  // namespace conv

#endif
