#ifndef CONV_SYSTEM_PROGRAM_POSIX_H
#define CONV_SYSTEM_PROGRAM_POSIX_H

#include <chrono>
#include <csignal>

#include "system/program.h"

namespace conv {

// The signals held back for the whole run: those that ask conv to stop, every one
// that would end it (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGXCPU,
// the real-time ones, …) but SIGKILL and SIGSTOP, which cannot be held, SIGPIPE,
// which conv ignores, and those its caller set to be ignored, answered once conv's
// own output is dealt with; and SIGCHLD, by which a child's end is seen.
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
    ~PosixProgram() override;
    PosixProgram(const PosixProgram&) = delete;
    PosixProgram& operator=(const PosixProgram&) = delete;

    // Ends the program by the first signal that asked it to stop during the run,
    // if one came, as it would have ended then; returns otherwise.
    void EndAsAsked();

    PathStyle Style() const override;
    bool ExecutablePath(std::string* path, SystemError* error) override;
    std::string FirstArgument() override;
    std::vector<std::string> FurtherArguments() override;
    bool WorkingFolder(std::string* path, SystemError* error) override;

    // Writes the whole text, but gives up, then and from then on, once a stop is
    // asked for while standard output cannot take it.
    void Write(const std::string& text) override;
    // POSIX keeps every text as its bytes: the same as Write.
    void WriteAsIs(const std::string& bytes) override { Write(bytes); }

    // On a line of its own, also where standard output is that terminal and was
    // left inside a line ("Error converting take1.wav" ends in none).
    void Explain(const std::string& line) override;
    bool Explains() override;
    // Rewritten in place on the terminal; taken away before standard output is
    // written where that is the same terminal, so that the lines passed on stand alone.
    void ShowProgress(const std::string& line) override;

private:
    // Waits until standard output can take more: true once it can. Once a stop is
    // asked for, it waits only until kMomentAfterStop has passed since the stop was
    // seen, so that a reader that catches up still has conv's last lines and one that
    // never reads holds nothing back; false then.
    bool WaitToWrite();
    static constexpr std::chrono::milliseconds kMomentAfterStop{250};

    int argc_;
    char** argv_;
    int output_ = 1;         // standard output, or a description of it that never blocks
    bool toSocket_ = false;  // standard output is a socket, written by sends that never block
    int stops_ = -1;         // watches the stop signals while a write waits
    bool stopAsked_ = false;
    std::chrono::steady_clock::time_point lastWrites_;  // once stopAsked_, writes end here
    bool lineOpen_ = false;  // what standard output was last given ends inside a line
    bool progressShown_ = false;
};

}  // namespace conv

#endif
