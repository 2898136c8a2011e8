#ifndef CONV_TESTS_FAILING_MOUNT_H
#define CONV_TESTS_FAILING_MOUNT_H

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "tests/run_program.h"

namespace conv {

// failing_fs (FAILING_FS, unmounted with FUSERMOUNT) mounted over `directory` at
// `mountPoint` for as long as it lives.
class FailingMount {
public:
    FailingMount(const std::string& directory, std::uint64_t failFrom,
                 const std::string& mountPoint)
        : mountPoint_(mountPoint) {
        // Mounted in the background: the program returns once the mount is there.
        const Finished run = RunProgram({"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", FAILING_FS,
                                         directory, std::to_string(failFrom), mountPoint});
        mounted_ = run.status == 0;
        message_ = run.output;
    }
    ~FailingMount() {
        if (mounted_) {
            const Finished run = RunProgram({FUSERMOUNT, "-u", mountPoint_});
            EXPECT_EQ(run.status, 0) << "unmounting " << mountPoint_;
        }
    }
    FailingMount(const FailingMount&) = delete;
    FailingMount& operator=(const FailingMount&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& message() const { return message_; }

    // Where FUSE cannot work at all here, as opposed to a fault of the file system.
    bool unavailable() const {
        return !mounted_ && (message_.find(std::strerror(EPERM)) != std::string::npos ||
                             message_.find(std::strerror(ENODEV)) != std::string::npos);
    }

private:
    std::string mountPoint_;
    bool mounted_ = false;
    std::string message_;
};

}  // namespace conv

#endif
