#ifndef CONV_SYSTEM_CHILDREN_H
#define CONV_SYSTEM_CHILDREN_H

#include <cstddef>
#include <memory>
#include <string>

#include "system/process.h"
#include "system/system_error.h"

namespace conv {

// How a child ended, with all it wrote to its standard output.
struct ChildEnd {
    bool exited = false;   // false when it ended by a signal or its end could not be had
    int status = 0;        // its exit status as its main returned it: 254 on POSIX reads as -2
    std::string argument;  // the one it was started with: its run's recording
    std::string output;
    // A stop was asked of this program (SIGINT, SIGTERM, SIGHUP or another stop signal) and passed
    // on to every child then running.
    bool stopAsked = false;
};

// The conv runs of a sweep, one per recording, each a process of its own. One
// per platform, a fake in the tests.
class Children {
public:
    virtual ~Children() = default;

    // How many children may run at once: a quarter more than the processors this
    // program may use, one more at least.
    virtual std::size_t MostAtOnce() = 0;

    // Starts `program` with `argument` as its one argument: no shell, no window,
    // its standard input leading nowhere, its standard output captured, no other
    // handle of this program's; ended with this program, however that ends. False,
    // with the reason in `error`, when it cannot be started.
    virtual bool Start(const std::string& program, const std::string& argument,
                       SystemError* error) = 0;

    // Waits, with no time limit, for whichever started child ends next, and
    // releases it. Only while some child runs. A stop asked for meanwhile is
    // passed on to every running child as it came.
    virtual ChildEnd WaitNext() = 0;

    // Whether a stop has been asked of this program so far (passed on as by
    // WaitNext). Never waits.
    virtual bool StopAsked() = 0;
};

// The children as this platform starts them and waits for them (Processes).
class SystemChildren : public Children {
public:
    SystemChildren();
    ~SystemChildren() override;
    SystemChildren(const SystemChildren&) = delete;
    SystemChildren& operator=(const SystemChildren&) = delete;

    std::size_t MostAtOnce() override;
    bool Start(const std::string& program, const std::string& argument,
               SystemError* error) override;
    ChildEnd WaitNext() override;
    bool StopAsked() override;

private:
    Processes processes_;
};

}  // namespace conv

#endif
