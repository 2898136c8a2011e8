// The built program where it is deployed: on what is no recording or is conv's own,
// on names at the folder's limit, as root over a folder another user owns, on a
// recording another user's recorder still writes, and on memory cards (exFAT and
// FAT through FUSE).
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>

#include "identity/names.posix.h"
#include "identity/private_name.h"
#include "tests/program_folder.h"
#include "tests/run_program.h"
#include "tests/temp_dir.h"
#include "tests/tone.h"

namespace conv {
namespace {

namespace fs = std::filesystem;

// Users with no entry in the user database, as the tests act for them.
constexpr uid_t kOwner = 4321;
constexpr uid_t kOther = 4322;

std::vector<std::string> As(uid_t user, std::vector<std::string> words) {
    const std::string id = std::to_string(user);
    words.insert(words.begin(),
                 {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"});
    return words;
}

void Own(const std::string& path, uid_t user) {
    ASSERT_EQ(lchown(path.c_str(), user, user), 0) << path << ": " << std::strerror(errno);
}

class Deployment : public ProgramFolder {
protected:
    const std::string log = folder + "/conv.log";

    void SetUp() override {
        ProgramFolder::SetUp();
        WriteBytes(settingsPath, R"({"Logging":{"LogToFile":true}})");
    }

    // The log's lines that name `path`.
    std::string LogOf(const std::string& path) const {
        std::string lines;
        for (std::size_t at = 0, end; at < ReadBytes(log).size(); at = end + 1) {
            const std::string all = ReadBytes(log);
            end = all.find('\n', at);
            if (end == std::string::npos) end = all.size();
            const std::string line = all.substr(at, end - at);
            if (line.find(path) != std::string::npos) lines += line + "\n";
        }
        return lines;
    }

    // The fake encoder told to wait for opusenc.release; its records made
    // beforehand, for any user to write.
    void EncoderHolds() {
        WriteBytes(encoder + ".control", "0 hold");
        for (const char* record : {".received", ".startup"}) {
            WriteBytes(encoder + record, "");
            fs::permissions(encoder + record, fs::perms(0666));
        }
        fs::remove(encoder + ".holding");
        fs::remove(encoder + ".release");
        // Where the encoder, as any user, says that it holds.
        fs::permissions(folder, fs::perms(01777));
    }
    void WaitUntilItHolds() const {
        for (int waited = 0; !fs::exists(encoder + ".holding") && waited < 10000; waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(fs::exists(encoder + ".holding"));
    }
};

TEST_F(Deployment, WhatIsNoRecordingIsRefusedBeforeTheEncoderAndNamesAtTheLimitConvert) {
    WriteBytes(log, "");
    const std::string take = work + "/take.wav";
    const long limit = NameLimitOf(work);
    // ".wave" as long as ".opus", so that its Opus file's name is at the limit too.
    const std::string longest = work + "/" + std::string(static_cast<std::size_t>(limit) - 5, 'n');
    const struct {
        const char* name;
        std::function<std::string()> arrange;  // gives the path conv is named
        int status;
        const char* why;               // the log's cause; empty when converted
        const char* params = "--raw";  // what would take anything for samples
    } cases[] = {
        {"a name at the folder's limit", [&] { return longest + ".wave"; }, 0, "", "--vbr"},
        {"its private name taken",
         [&] {
             WriteBytes(work + "/" + PrivateNameFor("take.wav", limit, 0), "another file");
             return take;
         },
         0, "", "--vbr"},
        {"a FIFO",
         [&] {
             fs::remove(take);
             EXPECT_EQ(mkfifo(take.c_str(), 0644), 0);
             return take;
         },
         1, "it is a FIFO, not a recording"},
        {"a link",
         [&] {
             fs::create_symlink(take, work + "/link.wav");
             return work + "/link.wav";
         },
         1, "it is a link; name the recording itself"},
        {"conv itself", [&] { return program; }, 1, "it is conv itself, not a recording"},
        {"its encoder, by another name",
         [&] {
             fs::create_hard_link(encoder, work + "/encoder.wav");
             return work + "/encoder.wav";
         },
         1, "it is conv's encoder, not a recording"},
        {"its settings file, spelled otherwise", [&] { return folder + "/./conv.json"; }, 1,
         "it is conv's settings file, not a recording"},
        {"its log, through a folder link",
         [&] {
             fs::create_directory_symlink(folder, work + "/program");
             return work + "/program/conv.log";
         },
         1, "it is conv's log, not a recording"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(settingsPath,
                   std::string(R"({"Logging":{"LogToFile":true},"Conversion":{"Params":")") +
                       c.params + "\"}}");
        fs::remove(take);
        WriteBytes(take, ToneWave());
        WriteBytes(longest + ".wave", ToneWave());
        const std::string named = c.arrange();
        const std::string programBefore = ReadBytes(program),
                          settingsBefore = ReadBytes(settingsPath);
        const std::string before = fs::is_regular_file(named) ? ReadBytes(named) : "";
        const Finished run = RunProgram({program, named});
        EXPECT_EQ(run.status, c.status) << run.output;
        const std::string opus = named.substr(0, named.rfind('.')) + ".opus";
        if (c.status == 0) {
            EXPECT_FALSE(fs::exists(named));
            EXPECT_GT(fs::file_size(opus), 0u);
            fs::remove(opus);
            continue;
        }
        EXPECT_EQ(run.output, "Error converting " + named);
        EXPECT_NE(LogOf(named).find(c.why), std::string::npos) << ReadBytes(log);
        EXPECT_FALSE(fs::exists(opus));
        EXPECT_EQ(ReadBytes(program), programBefore);
        EXPECT_EQ(ReadBytes(settingsPath), settingsBefore);
        // The log itself has this run's lines added.
        if (!before.empty() && !fs::equivalent(named, log)) {
            EXPECT_EQ(ReadBytes(named), before);
        }
        EXPECT_FALSE(fs::exists(encoder + ".received")) << "the encoder was started";
    }
    EXPECT_EQ(ReadBytes(work + "/" + PrivateNameFor("take.wav", limit, 0)), "another file");
}

TEST_F(Deployment, RootWorksAsTheFoldersOwnerWhateverTheOwnerSwaps) {
    if (geteuid() != 0) GTEST_SKIP() << "only root changes user";
    fs::permissions(root, fs::perms(0755));
    const std::string home = root + "/home", victim = root + "/victim";
    fs::create_directory(home);
    Own(home, kOwner);
    WriteBytes(victim, "root's own file");
    const std::string take = home + "/take.wav", opus = home + "/take.opus";

    // The Opus file swapped for a link to a root-owned file before the encoder opens it.
    WriteBytes(take, ToneWave());
    Own(take, kOwner);
    EncoderHolds();
    Finished run;
    std::thread conv([&] { run = RunProgram({program, take}); });
    WaitUntilItHolds();
    fs::remove(opus);
    fs::create_symlink(victim, opus);
    WriteBytes(encoder + ".release", "");
    conv.join();
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_EQ(ReadBytes(victim), "root's own file");
    EXPECT_EQ(ReadBytes(take), ToneWave());
    EXPECT_NE(LogOf(take).find("works as the user (uid 4321, gid 4321), its owner"),
              std::string::npos)
        << ReadBytes(log);
    fs::remove(opus);

    // Converted untouched, the Opus file is the owner's.
    fs::remove(encoder + ".control");
    run = RunProgram({program, take});
    EXPECT_EQ(run.status, 0) << run.output;
    struct stat made;
    ASSERT_EQ(lstat(opus.c_str(), &made), 0);
    EXPECT_EQ(made.st_uid, kOwner);
    EXPECT_FALSE(fs::exists(take));

    // A folder its group or anyone may change, and not sticky, is refused.
    WriteBytes(take, ToneWave());
    Own(take, kOwner);
    fs::remove(opus);
    fs::permissions(home, fs::perms(0777));
    run = RunProgram({program, take});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(LogOf(take).find("the folder " + home +
                               " may be changed by users other than its "
                               "owner (it is writable by its group or by all, and not sticky)"),
              std::string::npos)
        << ReadBytes(log);
    EXPECT_EQ(ReadBytes(take), ToneWave());
    fs::permissions(home, fs::perms(0755));

    // The swept folder swapped for a link to a root folder once listed: the
    // sweep goes on in the folder it listed.
    const std::string rootFolder = root + "/rootfolder";
    fs::create_directory(rootFolder);
    std::vector<std::string> takes;
    for (int n = 0; n < 4; ++n) {
        takes.push_back("take" + std::to_string(n) + ".wav");
        WriteBytes(home + "/" + takes.back(), ToneWave());
        Own(home + "/" + takes.back(), kOwner);
        WriteBytes(rootFolder + "/" + takes.back(), "root's recording");
    }
    fs::remove(opus);
    fs::remove(take);
    EncoderHolds();
    std::thread sweep([&] { run = RunProgram({"/usr/bin/taskset", "-c", "0", program, home}); });
    WaitUntilItHolds();
    fs::rename(home, root + "/listed");
    fs::create_directory_symlink(rootFolder, home);
    WriteBytes(encoder + ".release", "");
    sweep.join();
    EXPECT_EQ(run.status, 0) << run.output;
    for (const std::string& name : takes) {
        EXPECT_EQ(ReadBytes(rootFolder + "/" + name), "root's recording");
        EXPECT_FALSE(fs::exists(root + "/listed/" + name)) << name;
    }
    EXPECT_EQ(NamesIn(rootFolder).size(), takes.size());
    for (const auto& entry : fs::directory_iterator(root + "/listed")) {
        struct stat status;
        ASSERT_EQ(lstat(entry.path().c_str(), &status), 0);
        EXPECT_EQ(status.st_uid, kOwner) << entry.path();
    }
}

TEST_F(Deployment, RecordingAnotherUserStillWritesIsNeverDeleted) {
    if (geteuid() != 0) GTEST_SKIP() << "only root acts as other users";
    fs::permissions(root, fs::perms(0755));
    fs::permissions(work, fs::perms(01777));
    const std::string take = work + "/take.wav";
    WriteBytes(take, "");
    Own(take, kOwner);
    // The recorder, as the recording's owner, writes its first part and holds it
    // open until the runs are done.
    const std::string first = ToneWave(), then = "the next second";
    const std::string done = work + "/runs.done";
    // The log, for the runs of both users to write.
    WriteBytes(log, "");
    fs::permissions(log, fs::perms(0666));
    const pid_t recorder = fork();
    if (recorder == 0) {
        const int fd = setgroups(0, nullptr) == 0 && setresgid(kOwner, kOwner, kOwner) == 0 &&
                               setresuid(kOwner, kOwner, kOwner) == 0
                           ? open(take.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC)
                           : -1;
        const auto written = [fd](const std::string& bytes) {
            return write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        };
        if (fd < 0 || !written(first)) _exit(1);
        for (int waited = 0; access(done.c_str(), F_OK) != 0 && waited < 500; ++waited)
            usleep(20000);
        _exit(written(then) ? 0 : 1);
    }
    for (int waited = 0; fs::file_size(take) < first.size() && waited < 5000; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(fs::file_size(take), first.size());

    // The recorder's own user is told of it, and nothing is converted.
    const Finished own = RunProgram(As(kOwner, {program, take}));
    // Another user may read and convert it, but no lease tells of the writer.
    const Finished other = RunProgram(As(kOther, {program, take}));
    WriteBytes(done, "");
    int recorded = -1;
    ASSERT_EQ(waitpid(recorder, &recorded, 0), recorder);
    EXPECT_TRUE(WIFEXITED(recorded) && WEXITSTATUS(recorded) == 0);
    EXPECT_EQ(ReadBytes(take), first + then) << "the recording lost what came after the pause";
    EXPECT_EQ(own.status, 1) << own.output;
    EXPECT_NE(LogOf(take).find("another program still has it open for writing"), std::string::npos)
        << ReadBytes(log) << other.output << own.output;
    // The other user's run converted it, and kept it.
    EXPECT_EQ(other.status, 2) << other.output;
    EXPECT_NE(LogOf(take).find("but not deleted: conv cannot tell whether another program "
                               "still writes it"),
              std::string::npos)
        << ReadBytes(log);
    EXPECT_GT(fs::file_size(work + "/take.opus"), 0u);
}

// A memory card of 64 MiB, formatted `kind`, mounted through FUSE at `mountPoint`
// for as long as it lives (exFAT by exfat-fuse, over a loop device, which it asks
// for when run as root; FAT by fusefat, over the image), writable by its owner
// alone, as a card is mounted for one user.
class CardMount {
public:
    CardMount(const std::string& kind, const std::string& image, const std::string& mountPoint)
        : mountPoint_(mountPoint) {
        fs::create_directory(mountPoint);
        if (truncate(image.c_str(), 0) != 0) WriteBytes(image, "");
        EXPECT_EQ(truncate(image.c_str(), 64 << 20), 0);
        if (kind == "exFAT") {
            const Finished loop = RunProgram({"/usr/sbin/losetup", "-f", "--show", image});
            noLoopDevice_ = loop.status != 0;
            if (!noLoopDevice_) device_ = loop.output.substr(0, loop.output.find('\n'));
            mounted_ =
                !noLoopDevice_ && Quiet({"/usr/sbin/mkfs.exfat", image}) &&
                Quiet({"/usr/sbin/mount.exfat-fuse", "-o", "umask=022", device_, mountPoint});
        } else {
            mounted_ = Quiet({"/usr/sbin/mkfs.vfat", image}) &&
                       Quiet({"/usr/bin/fusefat", "-o", "rw+", image, mountPoint});
        }
    }
    ~CardMount() {
        if (mounted_) {
            EXPECT_EQ(RunProgram({FUSERMOUNT, "-u", mountPoint_}).status, 0);
        }
        if (!device_.empty()) RunProgram({"/usr/sbin/losetup", "-d", device_});
    }
    CardMount(const CardMount&) = delete;
    CardMount& operator=(const CardMount&) = delete;

    bool mounted() const { return mounted_; }
    // Where the machine gives no loop device (a container without them).
    bool noLoopDevice() const { return noLoopDevice_; }

private:
    static bool Quiet(const std::vector<std::string>& words) {
        std::vector<std::string> quiet{"/bin/sh", "-c", "exec \"$0\" \"$@\" >/dev/null 2>&1"};
        quiet.insert(quiet.end(), words.begin(), words.end());
        return RunProgram(quiet).status == 0;
    }

    std::string mountPoint_, device_;
    bool mounted_ = false;
    bool noLoopDevice_ = false;
};

TEST_F(Deployment, MemoryCardsConvertDeleteAndGiveACutOffRunsRecordingBack) {
    if (geteuid() != 0 || access("/dev/fuse", F_OK) != 0)
        GTEST_SKIP() << "mounting a card image through FUSE takes root and /dev/fuse";
    for (const std::string kind : {"exFAT", "FAT"}) {
        SCOPED_TRACE(kind);
        WriteBytes(log, "");
        CardMount card(kind, root + "/card.img", root + "/card");
        if (card.noLoopDevice()) GTEST_SKIP() << "no loop device for the exFAT image";
        ASSERT_TRUE(card.mounted());
        const std::string take = root + "/card/take.wav", opus = root + "/card/take.opus";

        WriteBytes(take, ToneWave());
        Finished run = RunProgram({program, take});
        EXPECT_EQ(run.status, 0) << run.output << ReadBytes(log);
        EXPECT_FALSE(fs::exists(take));
        EXPECT_GT(fs::file_size(opus), 0u);
        // What the card refused is said.
        EXPECT_NE(LogOf(take).find("not done: the file system refuses both"), std::string::npos)
            << ReadBytes(log);
        fs::remove(opus);

        // A run cut off while deleting it left the recording under its private
        // name, beside its proven Opus file: a sweep of the card runs for the
        // recording, which proves that file again.
        const std::string aside =
            root + "/card/" + PrivateNameFor("take.wav", NameLimitOf(root + "/card"), 0);
        WriteBytes(aside, ToneWave());
        WriteBytes(opus, ToneOpus());
        run = RunProgram({program, root + "/card"});
        EXPECT_EQ(run.status, 0) << run.output << ReadBytes(log);
        EXPECT_NE(LogOf(take).find("given its name back"), std::string::npos) << ReadBytes(log);
        EXPECT_NE(LogOf(take).find("proven again"), std::string::npos) << ReadBytes(log);
        EXPECT_EQ(NamesIn(root + "/card"), (std::set<std::string>{"take.opus"}));
        EXPECT_EQ(ReadBytes(opus), ToneOpus());
    }
}

}  // namespace
}  // namespace conv
