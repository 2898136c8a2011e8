#ifndef CONV_TESTS_FAKE_ENCODER_H
#define CONV_TESTS_FAKE_ENCODER_H

// Between the fake encoder's shared part (fake_encoder.cpp) and its platform's
// part (fake_encoder.posix.cpp, fake_encoder.windows.cpp), which holds main. It
// uses neither iostreams nor std::filesystem: linked statically for the bench,
// either would add a tenth of a millisecond to its start.
#include <cstdio>
#include <string>

namespace conv::fake {

// Where a file's name starts: at the encoder's folder, or one of its last two words.
enum class Base { Folder, Input, Output };

// A file's name: where it starts and, in ASCII, what follows.
struct Name {
    Base base;
    const char* rest;
};

// The platform's part: how this run was started, and its files by their names there.
class Platform {
public:
    std::string told;     // what it was told, as the platform hands it over
    std::string started;  // how it was started, in one line
    bool named = false;   // its last two words name an input and an output

    // Opens a file as std::fopen does with `mode`; nullptr when it cannot.
    virtual std::FILE* Open(Name name, const char* mode) const = 0;
    // Moves `from` into the place of `to`; false when it cannot.
    virtual bool Move(Name from, Name to) const = 0;
    // Writes over bytes in the middle of the file in place, as another program
    // may, and puts its modification (and on Windows creation) date back; false
    // when it cannot.
    virtual bool RewriteKeepingDates(Name name) const = 0;

protected:
    ~Platform() = default;
};

// Does what opusenc.control beside the encoder says and records the run; gives
// the exit field, which the platform's part ends by.
std::string Act(const Platform& platform);

}  // namespace conv::fake

#endif
