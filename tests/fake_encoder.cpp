// Stands in for opusenc: in the end-to-end tests of both platforms, and in the
// bench, which installs it statically linked. It does what a file beside it says:
//   opusenc.control   "<exit> <action>"; without it "0 tone", and nothing is
//                     recorded, so that the bench's runs cost little beyond a
//                     process start
//     <exit>          the exit code; on POSIX also "kill", to die by SIGKILL
//     <action>        what becomes of the output file, its last word:
//                     tone     a whole one-second Opus stream (ToneOpus) is written
//                              to it, once the input, the word before, could be read
//                     copy     the input, the word before, is copied to it, so that a
//                              mangled input name fails the conversion
//                     junk     bytes that are no Opus stream are written to it
//                     empty    it is cut to nothing
//                     skip     it is left as conv made it
//                     stream   opusenc.stream, beside the encoder, is copied to it
//                     replace  copy, then a new file ("a new take") takes the input's place
//                     hold     opusenc.holding is written beside it, then it waits
//                              until opusenc.release is there, then does as tone
//                     toneheld as tone, then as hold but for the tone
//                     rewrite  tone, then a part of the input is written over in
//                              place, its size kept and its dates put back
//   opusenc.received  with a control file, each run appends what it was told and a
//                     newline: on POSIX its words, each ended by a zero byte; on
//                     Windows its command line as UTF-8
//   opusenc.startup   likewise how it was started: on POSIX "sigpipe=default|ignored
//                     fds=<descriptors above 2 it found open>"; on Windows
//                     "<STARTUPINFO flags> <show state>"
// A file it cannot read or write, or an action it does not know, ends it with
// exit code 99, which no test chooses.
#include "tests/fake_encoder.h"

#include <chrono>
#include <thread>

#include "tests/tone.h"

namespace conv::fake {
namespace {

const std::string kCannot = "99";

constexpr Name kControl{Base::Folder, "opusenc.control"};
constexpr Name kReceived{Base::Folder, "opusenc.received"};
constexpr Name kStartup{Base::Folder, "opusenc.startup"};
constexpr Name kStream{Base::Folder, "opusenc.stream"};
constexpr Name kInput{Base::Input, ""};
constexpr Name kNewInput{Base::Input, ".new"};
constexpr Name kOutput{Base::Output, ""};
constexpr Name kHolding{Base::Folder, "opusenc.holding"};
constexpr Name kRelease{Base::Folder, "opusenc.release"};

bool Read(const Platform& platform, Name name, std::string& bytes) {
    std::FILE* in = platform.Open(name, "rb");
    if (in == nullptr) return false;
    char buffer[65536];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) bytes.append(buffer, got);
    const bool whole = !std::ferror(in);
    std::fclose(in);
    return whole;
}

// Unbuffered, so that each record is one write and runs started at once (the
// batch tests, on POSIX) append theirs whole.
bool Write(const Platform& platform, Name name, const std::string& bytes, const char* mode = "wb") {
    std::FILE* out = platform.Open(name, mode);
    if (out == nullptr) return false;
    std::setvbuf(out, nullptr, _IONBF, 0);
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    return std::fclose(out) == 0 && written;
}

// Says that it holds, then waits until it is released; false when it cannot say
// so, or nothing releases it within a minute.
bool Hold(const Platform& platform) {
    std::string released;
    if (!Write(platform, kHolding, "")) return false;
    for (int waited = 0; !Read(platform, kRelease, released); waited += 10) {
        if (waited > 60000) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace

std::string Act(const Platform& platform) {
    char exit[32] = "0", action[32] = "tone";
    std::string control;
    if (Read(platform, kControl, control)) {
        std::sscanf(control.c_str(), "%31s %31s", exit, action);
        if (!Write(platform, kReceived, platform.told + "\n", "ab") ||
            !Write(platform, kStartup, platform.started + "\n", "ab"))
            return kCannot;
    }
    const std::string what = action;
    if (what == "skip" || !platform.named) return exit;
    if (what == "hold" && !Hold(platform)) return kCannot;
    std::string bytes;
    if (what == "tone" || what == "hold" || what == "toneheld" || what == "rewrite") {
        // Only for an input it can read, so that a mangled input name fails.
        std::string input;
        if (!Read(platform, kInput, input)) return kCannot;
        bytes = ToneOpus();
    } else if (what == "junk") {
        bytes = "OggS fake opus data";
    } else if (what == "stream") {
        if (!Read(platform, kStream, bytes)) return kCannot;
    } else if (what == "copy" || what == "replace") {
        if (!Read(platform, kInput, bytes)) return kCannot;
    } else if (what != "empty") {
        return kCannot;
    }
    if (!Write(platform, kOutput, bytes)) return kCannot;
    if (what == "replace" &&
        !(Write(platform, kNewInput, "a new take") && platform.Move(kNewInput, kInput)))
        return kCannot;
    if (what == "rewrite" && !platform.RewriteKeepingDates(kInput)) return kCannot;
    if (what == "toneheld" && !Hold(platform)) return kCannot;
    return exit;
}

}  // namespace conv::fake
