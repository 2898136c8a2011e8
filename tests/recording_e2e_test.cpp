// The built program with the real encoder on a recording that another program
// is still writing: it is converted only once that program has let it go.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/program_folder.h"
#include "tests/run_program.h"
#include "tests/source_files.h"
#include "tests/temp_dir.h"

namespace conv {
namespace {

namespace fs = std::filesystem;

// A recorder that has written the first part of a recording and holds it open
// for writing while it pauses, as recorders do between buffers.
class Recorder {
public:
    Recorder(const std::string& path, const std::string& bytes)
        : fd_(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)) {
        EXPECT_GE(fd_, 0);
        Write(bytes);
    }
    ~Recorder() { Finish(); }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    void Write(const std::string& bytes) {
        EXPECT_EQ(write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    void Finish() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

TEST(RecordingEndToEnd, StillBeingWrittenStaysUntilTheRecorderLetsGo) {
    TempDir temp;
    const std::string dir = InstallWithRealEncoder(temp);

    // Recorders that cannot go back to their header until they finish: a WAV
    // whose data size is still 0, and a FLAC encoded live, without a total.
    const std::string wave = WaveOf({48000, 1, kPcm16, false, "", "", 0}, 96000);
    const std::string flac = Flac(48000, 96000, 0);
    ASSERT_FALSE(flac.empty());
    const struct {
        const char* name;
        const char* file;
        std::string bytes;
    } cases[] = {{"a WAV with a data size of 0", "take.wav", wave},
                 {"a FLAC without a total", "take.flac", flac}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = dir + "/" + c.file, output = dir + "/take.opus";
        const std::size_t half = c.bytes.size() / 2;
        Recorder recorder(input, c.bytes.substr(0, half));
        const Finished paused = RunProgram({dir + "/conv", input});
        EXPECT_EQ(paused.status, 1);
        EXPECT_NE(paused.output.find("\nError converting " + input), std::string::npos)
            << paused.output;
        EXPECT_FALSE(fs::exists(output));
        recorder.Write(c.bytes.substr(half));
        recorder.Finish();
        EXPECT_EQ(ReadBytes(input), c.bytes) << "the recording lost what came after the pause";

        const Finished finished = RunProgram({dir + "/conv", input});
        EXPECT_EQ(finished.status, 0);
        EXPECT_EQ(finished.output.find("Error"), std::string::npos) << finished.output;
        EXPECT_FALSE(fs::exists(input));
        EXPECT_EQ(RunProgram({"/usr/bin/opusinfo", output}).status, 0);
        fs::remove(output);
    }
}

}  // namespace
}  // namespace conv
