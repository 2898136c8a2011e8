#ifndef CONV_SYSTEM_PROGRAM_H
#define CONV_SYSTEM_PROGRAM_H

#include <cstddef>
#include <string>
#include <vector>

#include "rules/paths.h"
#include "system/system_error.h"

namespace conv {

// The program's own place: where it lies, what it was asked to convert, and the
// standard output it speaks through. One per platform, a fake in the tests.
class Program {
public:
    virtual ~Program() = default;

    // How this platform spells paths and which bytes lead a double-byte character.
    virtual PathStyle Style() const = 0;

    // Stores the full path of the running executable, never cut short; false, with
    // the reason in `error`, when it cannot be had.
    virtual bool ExecutablePath(std::string* path, SystemError* error) = 0;

    // Argument 1 of the command line, or empty text when no file was named.
    virtual std::string FirstArgument() = 0;

    // The arguments after FirstArgument, as this platform's command line gives them
    // (on POSIX empty ones not counted, as for FirstArgument).
    virtual std::vector<std::string> FurtherArguments() = 0;

    // Stores the full path of the folder the program was started in, by which a
    // relative name is found; false, with the reason in `error`, when it cannot be had.
    virtual bool WorkingFolder(std::string* path, SystemError* error) = 0;

    // Writes text to standard output at once. Whether that worked is never looked at.
    virtual void Write(const std::string& text) = 0;

    // Writes bytes to standard output as Write does, but as they are: where Write
    // gives each line feed the platform's line end (CR LF on Windows), these keep
    // the line ends they have, as another conv run wrote them.
    virtual void WriteAsIs(const std::string& bytes) = 0;

    // Shows `line`, a failure's cause, where a person who typed the command looks:
    // on standard error when that is a terminal. Nothing happens otherwise, so
    // that a script's or a recorder's streams carry only what they always have.
    virtual void Explain(const std::string& line) = 0;

    // Whether Explain shows anything here: whether a person may be looking.
    virtual bool Explains() = 0;

    // Shows `line`, how a sweep goes, where Explain shows a cause, in place of the
    // line it showed last; an empty one takes that away. Nothing happens where
    // Explain shows nothing.
    virtual void ShowProgress(const std::string& line) = 0;
};

}  // namespace conv

#endif
