#ifndef CONV_TESTS_FAKES_CHILDREN_H
#define CONV_TESTS_FAKES_CHILDREN_H

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "system/children.h"

namespace conv {

// A child that exited with `status`, having written `output`, its run for `argument`.
inline ChildEnd Exited(int status, const std::string& output = "",
                       const std::string& argument = "") {
    ChildEnd end;
    end.exited = true;
    end.status = status;
    end.argument = argument;
    end.output = output;
    return end;
}

// A child ended by a signal.
inline ChildEnd Killed() { return ChildEnd{}; }

// Children that end in the order they were started, each as `ends` says for its
// recording; a stop can be asked during the nth wait, or while the sweep writes
// what the nth child wrote (the stop then seen only by asking).
class FakeChildren : public Children {
public:
    std::string program;  // the one every child is to run
    std::size_t mostAtOnce = 2;
    std::map<std::string, ChildEnd> ends;  // by the recording's path; else converted
    std::size_t stopAtWait = 0;            // 1 for the first wait; 0 for none
    std::size_t stopAfterWait = 0;         // after the nth wait has returned; 0 for none
    std::string startFailsFor;
    std::string startRaisesFor;  // a start that throws, as one out of memory would
    std::vector<std::string> started;
    std::size_t mostRunning = 0;

    std::size_t MostAtOnce() override { return mostAtOnce; }
    bool Start(const std::string& program, const std::string& argument,
               SystemError* error) override {
        EXPECT_EQ(program, this->program);
        if (argument == startRaisesFor) throw std::runtime_error("out of memory");
        if (argument == startFailsFor) {
            *error = {11, "Resource temporarily unavailable"};
            return false;
        }
        started.push_back(argument);
        running_.push_back(argument);
        mostRunning = std::max(mostRunning, running_.size());
        return true;
    }
    ChildEnd WaitNext() override {
        EXPECT_FALSE(running_.empty());
        const std::string path = running_.front();
        running_.pop_front();
        const auto found = ends.find(path);
        ChildEnd end = found != ends.end() ? found->second : Exited(0, "cmdline = " + path + "\n");
        end.argument = path;
        stopped_ = stopped_ || ++waits_ == stopAtWait;
        end.stopAsked = stopped_;
        stopped_ = stopped_ || waits_ == stopAfterWait;
        return end;
    }
    bool StopAsked() override { return stopped_; }

private:
    std::deque<std::string> running_;
    std::size_t waits_ = 0;
    bool stopped_ = false;
};

}  // namespace conv

#endif
