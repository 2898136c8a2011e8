#ifndef CONV_SYSTEM_PROGRAM_WINDOWS_H
#define CONV_SYSTEM_PROGRAM_WINDOWS_H

#include "system/program.h"

namespace conv {

// How this Windows system spells paths: the lead bytes of its ANSI code page.
PathStyle SystemPathStyle();

// The program on Windows, through kernel32: its path from GetModuleFileNameA, its
// command line from GetCommandLineA, split as a Windows program splits its own.
// A GUI-subsystem program has no terminal, so it explains nothing beyond the log.
class WindowsProgram : public Program {
public:
    PathStyle Style() const override;
    bool ExecutablePath(std::string* path, SystemError* error) override;
    std::string FirstArgument() override;
    std::vector<std::string> FurtherArguments() override;
    bool WorkingFolder(std::string* path, SystemError* error) override;
    void Write(const std::string& text) override;
    void WriteAsIs(const std::string& bytes) override;
    void Explain(const std::string&) override {}
    bool Explains() override { return false; }
    void ShowProgress(const std::string&) override {}
};

}  // namespace conv

#endif
