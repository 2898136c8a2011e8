// A run or a sweep killed at each of its own calls, under strace, and taken up by
// the next (conv_fixture.h); a volume mounted again under another device number.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <iostream>
#include <set>
#include <thread>

#include "tests/conv_fixture.h"
#include "tests/default_document.h"
#include "tests/fake_records.h"
#include "tests/run_program.h"
#include "tests/temp_dir.h"
#include "tests/tone.h"

extern char** environ;

namespace conv {
namespace {

// conv's words run under strace, killed outright (SIGKILL) at the `when`th `call` it
// makes itself: the calls of the programs it starts are not counted.
std::vector<std::string> KilledAt(const std::string& call, int when,
                                  const std::vector<std::string>& words) {
    std::vector<std::string> traced{
        "/usr/bin/strace", "-o", "/dev/null", "-e",
        "inject=" + call + ":signal=SIGKILL:when=" + std::to_string(when)};
    traced.insert(traced.end(), words.begin(), words.end());
    return traced;
}

// The lines the fake encoder has recorded: one a run.
std::size_t EncoderRuns(const std::string& received) {
    const std::string record = ReadBytes(received);
    return static_cast<std::size_t>(std::count(record.begin(), record.end(), '\n'));
}

// True once no process runs any of `programs`, within ten seconds.
bool NoneRunning(const std::set<std::string>& programs) {
    for (int waited = 0; waited < 10000; waited += 10) {
        bool running = false;
        for (const auto& entry : fs::directory_iterator("/proc")) {
            std::error_code gone;
            const fs::path exe = fs::read_symlink(entry.path() / "exe", gone);
            running |= !gone && programs.count(exe.string()) != 0;
        }
        if (!running) return true;
        usleep(10000);
    }
    return false;
}

class KilledRun : public Ownership {
public:
    const std::set<std::string> programFiles{
        "conv", "opusenc", "opusenc.control", "opusenc.received", "opusenc.startup", "conv.json"};

    void SetUp() override {
        Ownership::SetUp();
        if (RunProgram({"/usr/bin/strace", "-o", "/dev/null", "/bin/true"}).status != 0)
            GTEST_SKIP() << "strace cannot trace here";
        WriteBytes(output, "");
        if (setxattr(output.c_str(), "user.conv.probe", "1", 1, 0) != 0)
            GTEST_SKIP() << "no extended attributes here, so no mark: " << std::strerror(errno);
        fs::remove(output);
        UseFakeEncoder();
        // There from the start, so that conv's own calls are those of a conversion.
        WriteBytes(dir + "/conv.json", DefaultDocument);
    }

    // The names in the folder besides the program's own.
    std::set<std::string> Left() const {
        std::set<std::string> left;
        for (const std::string& name : NamesIn(dir))
            if (programFiles.count(name) == 0) left.insert(name);
        return left;
    }
};

// Killed at each of its own calls from the output's creation on, one at a time, a
// run leaves what the next run for the recording ends with only its whole Opus file
// from, the recording encoded once in all: a cut-off run's whole file is kept.
TEST_F(KilledRun, EachMomentIsTakenUpByTheNextRun) {
    enum Recording { Named, Aside, Gone };  // where the kill left the recording
    const struct {
        const char* call;
        int when;
        bool encoded;  // killed once the encoder had ended
        Recording recording;
    } cases[] = {
        {"fsetxattr", 1, false, Named},   // the mark on the file not yet named
        {"linkat", 1, false, Named},      // the file given its name
        {"fchmod", 2, true, Named},       // the flush: the recording's bits
        {"utimensat", 1, true, Named},    // its date
        {"fsync", 1, true, Named},        // the Opus file on disk
        {"fsync", 2, true, Named},        // its name on disk
        {"renameat2", 1, true, Named},    // the recording given conv's own name
        {"unlink", 1, true, Aside},       // the recording, under that name, removed
        {"fsync", 3, true, Gone},         // the recording's going on disk
        {"fremovexattr", 1, true, Gone},  // the mark's removal
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.call) + " " + std::to_string(c.when));
        fs::remove(output);
        fs::remove(received);
        WriteBytes(input, ToneWave());
        RunProgram(KilledAt(c.call, c.when, {program, input}));
        EXPECT_EQ(EncoderRuns(received), c.encoded ? 1u : 0u);
        EXPECT_EQ(fs::exists(input), c.recording == Named);
        const std::set<std::string> left = Left();
        EXPECT_EQ(std::any_of(left.begin(), left.end(),
                              [](const std::string& name) {
                                  return name.rfind("take1.wav.conv-removing", 0) == 0;
                              }),
                  c.recording == Aside);
        if (c.recording != Gone) {
            const Finished retried = RunProgram({program, input});
            EXPECT_EQ(retried.status, 0) << retried.output;
        }
        EXPECT_EQ(Left(), std::set<std::string>{"take1.opus"});
        EXPECT_TRUE(ReadBytes(output) == ToneOpus());
        char mark[128];
        EXPECT_EQ(getxattr(output.c_str(), "user.conv.recording", mark, sizeof mark) > 0,
                  c.recording == Gone)
            << "a mark outlives only a recording already gone";
        EXPECT_EQ(EncoderRuns(received), 1u);
    }
}

// A sweep killed at many moments (as it starts a run, as it waits for one) ends its
// runs with it wherever they are; the next sweep of the folder converts every
// recording, and nothing else is left.
TEST_F(KilledRun, ASweepKilledAtAnyMomentIsTakenUpByTheNext) {
    const std::string folder = dir + "/takes";
    const struct {
        const char* call;
        int when;
    } cases[] = {{"vfork", 2}, {"vfork", 4}, {"vfork", 6}, {"wait4", 1}, {"wait4", 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.call) + " " + std::to_string(c.when));
        fs::remove_all(folder);
        fs::create_directory(folder);
        std::set<std::string> converted;
        for (int take = 0; take < 6; ++take) {
            WriteBytes(folder + "/t" + std::to_string(take) + ".wav", ToneWave());
            converted.insert("t" + std::to_string(take) + ".opus");
        }
        // Two processors, so that three runs at most are at work when it is killed and
        // the last recordings are still to be started: a cut-off sweep, every time.
        std::vector<std::string> twoAtOnce{"/usr/bin/taskset", "-c", "0,1"};
        const std::vector<std::string> killed = KilledAt(c.call, c.when, {program, folder});
        twoAtOnce.insert(twoAtOnce.end(), killed.begin(), killed.end());
        RunProgram(twoAtOnce);
        EXPECT_NE(NamesIn(folder), converted) << "the sweep was not cut off";
        // Its runs end with it, each as a stop asked for ends it.
        EXPECT_TRUE(NoneRunning({program, encoder}));
        const Finished swept = RunProgram({program, folder});
        EXPECT_EQ(swept.status, 0) << swept.output;
        EXPECT_EQ(NamesIn(folder), converted);
        for (const std::string& name : converted)
            EXPECT_EQ(ReadBytes(folder + "/" + name), ToneOpus());
    }
}

// Loop devices and their mounts made for a test, taken down with it.
class LoopMounts {
public:
    ~LoopMounts() {
        for (auto mount = mounts_.rbegin(); mount != mounts_.rend(); ++mount) Unmount(*mount);
        for (const std::string& device : devices_) RunProgram({"/sbin/losetup", "-d", device});
    }
    // A loop device for `image`; empty where none can be had.
    std::string Attach(const std::string& image) {
        const Finished attached = RunProgram({"/sbin/losetup", "--find", "--show", image});
        if (attached.status != 0) return "";
        const std::string device = attached.output.substr(0, attached.output.find('\n'));
        devices_.push_back(device);
        return device;
    }
    bool Mount(const std::string& device, const std::string& at) {
        fs::create_directories(at);
        if (RunProgram({"/bin/mount", device, at}).status != 0) return false;
        mounts_.push_back(at);
        return true;
    }
    void Unmount(const std::string& at) {
        RunProgram({"/bin/umount", at});
        mounts_.erase(std::remove(mounts_.begin(), mounts_.end(), at), mounts_.end());
    }
    void Detach(const std::string& device) {
        RunProgram({"/sbin/losetup", "-d", device});
        devices_.erase(std::remove(devices_.begin(), devices_.end(), device), devices_.end());
    }

private:
    std::vector<std::string> devices_, mounts_;
};

// The mark names the recording by what a remount keeps: the whole Opus file of a run
// cut off on a volume mounted again, under another device number, is kept by the
// next run, with no second encoding.
TEST_F(KilledRun, AMarkOutlastsAVolumeMountedAgainElsewhere) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a file system wants root";
    const std::string image = dir + "/volume.img", spare = dir + "/spare.img";
    for (const std::string& file : {image, spare}) {
        WriteBytes(file, "");
        fs::resize_file(file, 16 << 20);
    }
    ASSERT_EQ(RunProgram({"/sbin/mkfs.ext4", "-q", "-F", image}).status, 0);
    LoopMounts loops;
    const std::string first = loops.Attach(image);
    if (first.empty() || !loops.Mount(first, dir + "/first"))
        GTEST_SKIP() << "no loop device can be mounted here";
    WriteBytes(dir + "/first/take.wav", ToneWave());
    RunProgram(KilledAt("fsync", 1, {program, dir + "/first/take.wav"}));
    ASSERT_TRUE(ReadBytes(dir + "/first/take.opus") == ToneOpus()) << "not cut off there";
    const dev_t before = StatusOf(dir + "/first/take.wav").st_dev;
    loops.Unmount(dir + "/first");
    loops.Detach(first);
    // The device it had is taken first, so that the volume comes back under another.
    ASSERT_FALSE(loops.Attach(spare).empty());
    ASSERT_TRUE(loops.Mount(loops.Attach(image), dir + "/second"));
    ASSERT_NE(StatusOf(dir + "/second/take.wav").st_dev, before);

    const Finished retried = RunProgram({program, dir + "/second/take.wav"});
    EXPECT_EQ(retried.status, 0) << retried.output;
    EXPECT_EQ(NamesIn(dir + "/second"), (std::set<std::string>{"lost+found", "take.opus"}));
    EXPECT_TRUE(ReadBytes(dir + "/second/take.opus") == ToneOpus());
    EXPECT_EQ(EncoderRuns(received), 1u);
}

}  // namespace
}  // namespace conv
