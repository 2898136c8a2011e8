// The built program with the real encoder, reading a recording from a disk that
// fails midway: the encoder takes the failing read for the end of the file and
// exits 0, so only the Opus file's length shows that the recording is not all there.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include "proof/opus_stream.h"
#include "tests/failing_mount.h"
#include "tests/program_folder.h"
#include "tests/run_program.h"
#include "tests/source_files.h"
#include "tests/string_bytes.h"
#include "tests/temp_dir.h"

namespace conv {
namespace {

namespace fs = std::filesystem;

TEST(ReadErrorEndToEnd, AFailingReadMidwayKeepsTheSource) {
    if (access("/dev/fuse", F_OK) != 0) GTEST_SKIP() << "/dev/fuse: " << std::strerror(errno);
    TempDir program;
    const std::string dir = InstallWithRealEncoder(program);

    // Two seconds at 48 kHz, its header finalised: the encoder has no reason to stop early.
    const std::uint64_t frames = 96000;
    const std::string source = WaveOf({}, frames);
    const struct {
        const char* name;
        std::uint64_t failFrom;
        bool converted;
    } cases[] = {
        {"a read error a third of the way in", source.size() / 3, false},
        {"a read error in the last 100 bytes", source.size() - 100, false},
        {"no read error", UINT64_MAX, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir under, mountPoint, direct;
        WriteBytes(under / "take.wav", source);
        const FailingMount mount(under.path().string(), c.failFrom, mountPoint.path().string());
        if (mount.unavailable()) GTEST_SKIP() << "FUSE cannot mount here: " << mount.message();
        ASSERT_TRUE(mount.mounted()) << mount.message();
        const std::string input = mountPoint / "take.wav";

        // The encoder run on its own: exit 0 and a whole stream, all of it or short.
        const Finished encoded = RunProgram(
            {SYSTEM_OPUSENC, "--quiet", "--vbr", "--bitrate", "32", input, direct / "take.opus"});
        EXPECT_EQ(encoded.status, 0);
        StringBytes opus(ReadBytes(direct / "take.opus"));
        OpusStream stream;
        EXPECT_TRUE(WholeOpusStream(opus, stream));
        if (c.converted) {
            EXPECT_EQ(stream.samples, static_cast<std::int64_t>(frames));
        } else {
            EXPECT_LT(stream.samples, static_cast<std::int64_t>(frames));
        }

        const Finished run = RunProgram({dir + "/conv", input});
        EXPECT_EQ(run.status, c.converted ? 0 : 1);
        EXPECT_EQ(run.output.rfind("cmdline = ", 0), 0u) << run.output;
        if (c.converted) {
            EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << run.output;
            EXPECT_EQ(NamesIn(under.path().string()), std::set<std::string>{"take.opus"});
        } else {
            const std::string failure = "\nError converting " + input;
            const std::size_t tail = std::min(run.output.size(), failure.size());
            EXPECT_EQ(run.output.substr(run.output.size() - tail), failure);
            EXPECT_EQ(NamesIn(under.path().string()), std::set<std::string>{"take.wav"});
            EXPECT_TRUE(ReadBytes(under / "take.wav") == source) << "the source was changed";
        }
    }
}

}  // namespace
}  // namespace conv
