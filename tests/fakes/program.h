#ifndef CONV_TESTS_FAKES_PROGRAM_H
#define CONV_TESTS_FAKES_PROGRAM_H

#include <string>
#include <vector>

#include "system/program.h"

namespace conv {

// The program as the run and the sweep see it: its path, the file or folder named,
// what it wrote, and what it passed on as it stands (a sweep's children's output).
class FakeProgram : public Program {
public:
    std::string executablePath;
    int executableError = 0;
    std::string firstArgument = "/rec/take1.wav";
    std::vector<std::string> furtherArguments;
    std::string written;
    std::string passedOn;
    std::string workingFolder = "/home/me";  // empty: it cannot be had
    std::vector<std::string> explained;
    PathStyle style = PosixStyle();

    PathStyle Style() const override { return style; }
    bool ExecutablePath(std::string* path, SystemError* error) override {
        if (executableError != 0) {
            *error = {executableError, "no such file"};
            return false;
        }
        *path = executablePath;
        return true;
    }
    std::string FirstArgument() override { return firstArgument; }
    std::vector<std::string> FurtherArguments() override { return furtherArguments; }
    bool WorkingFolder(std::string* path, SystemError* error) override {
        if (workingFolder.empty()) {
            *error = {2, "no such folder"};
            return false;
        }
        *path = workingFolder;
        return true;
    }
    void Write(const std::string& text) override { written += text; }
    void WriteAsIs(const std::string& bytes) override { passedOn += bytes; }
    void Explain(const std::string& line) override { explained.push_back(line); }
    bool Explains() override { return true; }
    std::vector<std::string> progress;  // each line shown, in order
    void ShowProgress(const std::string& line) override { progress.push_back(line); }
};

}  // namespace conv

#endif
