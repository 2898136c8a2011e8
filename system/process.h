#ifndef CONV_SYSTEM_PROCESS_H
#define CONV_SYSTEM_PROCESS_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "system/system_error.h"

namespace conv {

// A program conv starts (the encoder, or conv itself for one recording of a folder),
// described alike on every platform: no shell, no window, no handle of conv's but its
// three standard ones, conv's environment and current directory.
struct ProcessStart {
    // Its words, the program's path first, handed over one by one where the system
    // takes words (POSIX), so that no file name can change what it is told.
    std::vector<std::string> words;
    // Where the system hands a program one command line (Windows): the line to hand
    // over, whose first word names the program; empty, the words each in quotes.
    std::string commandLine;
    // Which of its standard streams comes back to conv: its output (a conv run's
    // lines), its errors (the encoder's, when kept) or neither. Its input and the rest
    // lead nowhere, but a conv run's errors, which are conv's own.
    enum class Captured { Nothing, Output, Errors } captured = Captured::Nothing;
    std::size_t keptAtMost = 0;  // of what it writes there, only the last this many bytes
    // conv itself: it starts with conv's signals still held back, so that a stop sent
    // before it looks for one is not lost, and is handed a stop as it came. Any other
    // program starts with every signal at its default.
    bool isConv = false;
};

// How a started process ended, with what it wrote to its captured stream.
struct ProcessEnd {
    bool known = false;   // false when its end could not be had
    bool exited = false;  // it returned from its main, rather than being ended by a signal
    // As the system reports it: its exit code, or on POSIX 128 + N for a death by signal N.
    std::uint32_t code = 0xFFFFFFFF;
    int status = 0;  // when it exited, its status as its main returned it: 254 on POSIX reads as -2
    std::vector<std::string> words;  // as it was started
    std::string captured;
    // The signal (SIGINT, SIGTERM, SIGHUP or another stop signal) that asked conv to stop
    // while it waited; 0 when none came.
    int stoppedBy = 0;
};

// The processes conv has started and waits for, any number at once: a sweep's runs,
// or the encoder alone. Each is ended with conv, however conv ends (SIGKILL
// included; on Windows by a job that holds them from their first instruction, where
// the system gives one). One stop policy for all: a stop asked of conv while it waits
// is passed on, once, to every process still running, as the signal that came to a
// conv run (which ends as it was asked) and as SIGTERM to any other program (which
// every program takes as a request to end), and is held back again, so that conv can
// end by it once it has dealt with what is left.
class Processes {
public:
    Processes();
    ~Processes();
    Processes(const Processes&) = delete;
    Processes& operator=(const Processes&) = delete;

    // How many processors this program may use.
    static std::size_t Processors();

    // How many processes one wait can watch at once.
    static std::size_t MostWatched();

    // Starts the process and watches it; false, with the reason in `error`, when it
    // cannot be started (its program not found or not run included).
    bool Start(const ProcessStart& start, SystemError* error);

    // Waits, with no time limit, for whichever started process ends next, and
    // releases it. Only while some process runs. A wait that fails is an end not
    // known, never an earlier code.
    ProcessEnd WaitNext();

    // The signal that has asked conv to stop so far, passed on as above; 0 while
    // none has. Never waits.
    int StoppedBy();

private:
    // Takes the signals that came as data: a stop is passed on (POSIX).
    void TakeSignals();

    struct Watched;  // the platform's record of the running processes
    std::unique_ptr<Watched> watched_;
};

}  // namespace conv

#endif
