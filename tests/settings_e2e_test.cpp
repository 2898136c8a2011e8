// The built program against a settings file it must not lose: one its user may
// not read, one nested deeper than the parser goes, one made read-only, and one
// the user is saving in place between a run's read and its replace. Each run
// converts with the defaults and leaves the user's file as it found it.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/program_folder.h"
#include "tests/temp_dir.h"
#include "tests/tone.h"

extern char** environ;

namespace conv {
namespace {

namespace fs = std::filesystem;

// Starts `words` with standard output into the file `output`; -1 when it cannot.
pid_t Start(const std::vector<std::string>& words, const std::string& output) {
    std::vector<char*> argv;
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t child = -1;
    if (posix_spawn(&child, argv[0], &files, nullptr, argv.data(), environ) != 0) child = -1;
    posix_spawn_file_actions_destroy(&files);
    return child;
}

// The exit status, or -1 when the process did not exit.
int Wait(pid_t child) {
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The program folder open to every user, as conv may replace its settings file
// there, and the work folder too.
class SettingsKept : public ProgramFolder {
protected:
    void SetUp() override {
        ProgramFolder::SetUp();
        fs::permissions(root, fs::perms(0755));
        fs::permissions(folder, fs::perms(0777));
        fs::permissions(work, fs::perms(0777));
    }

    // Starts conv on a fresh recording, with `prefix` (another user, say) before it.
    pid_t StartConv(const std::vector<std::string>& prefix = {}) {
        WriteBytes(work + "/take1.wav", ToneWave());
        fs::remove(work + "/take1.opus");
        std::vector<std::string> words = prefix;
        words.push_back(program);
        words.push_back(work + "/take1.wav");
        return Start(words, work + "/stdout");
    }

    // The run ended normally and told the encoder the default options.
    void ExpectRanWithTheDefaults(int status) {
        EXPECT_EQ(status, 0);
        const std::string printed = ReadBytes(work + "/stdout");
        EXPECT_EQ(printed.rfind("cmdline = ", 0), 0u) << printed;
        EXPECT_NE(printed.find(" --vbr --bitrate 32 "), std::string::npos) << printed;
    }

    // The settings file is the user's own, the same file with the same bytes, and
    // nothing was left beside it.
    void ExpectKept(const struct stat& before, const std::string& bytes) {
        struct stat after;
        ASSERT_EQ(lstat(settingsPath.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(ReadBytes(settingsPath), bytes);
        EXPECT_EQ(NamesIn(folder), (std::set<std::string>{"conv", "conv.json", "opusenc"}));
    }
};

TEST_F(SettingsKept, FileTheRunCannotReadOrParseIsLeftAsItIs) {
    const std::string mine = "{ \"Conversion\" : { \"Params\" : \"--bitrate 77\" } }\n";
    // As root, the run is started as nobody, who may write the folder but not
    // read the file; any other user finds a file without permissions unreadable.
    const std::vector<std::string> asNobody =
        geteuid() == 0 ? std::vector<std::string>{"/usr/bin/setpriv", "--reuid=65534",
                                                  "--regid=65534", "--clear-groups", "--"}
                       : std::vector<std::string>{};
    const struct {
        const char* name;
        std::string bytes;
        fs::perms mode;
        std::vector<std::string> prefix;
    } cases[] = {
        {"unreadable by the run's user", mine, fs::perms::none, asNobody},
        {"nesting deeper than the parser goes",
         std::string(2000, '[') + "\"--bitrate 77\"" + std::string(2000, ']'),
         fs::perms(0644),
         {}},
        // Root may write it, and anyone may replace it in this folder: it stays
        // because its user made it read-only.
        {"read-only, with a typo",
         "{ \"Conversion\" : { \"Params\" : \"--bitrate 77\", } }\n",
         fs::perms(0444),
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(settingsPath, c.bytes);
        fs::permissions(settingsPath, c.mode);
        struct stat before;
        ASSERT_EQ(lstat(settingsPath.c_str(), &before), 0);
        ExpectRanWithTheDefaults(Wait(StartConv(c.prefix)));
        fs::permissions(settingsPath, fs::perms(0644));
        ExpectKept(before, c.bytes);
    }
}

TEST_F(SettingsKept, SaveInPlaceBetweenARunsReadAndItsReplaceIsKept) {
    // An editor saving in place cuts the file to nothing, then writes the new text;
    // a run that reads in between finds an empty file and writes the defaults. The
    // race is made to happen every time: fanotify holds every open in the program
    // folder until this test allows it, and the run's open of its temporary file
    // (it has read the empty file and is about to replace it) is allowed only once
    // the save is done.
    const int gate = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC);
    if (gate < 0) GTEST_SKIP() << "fanotify's permission events need CAP_SYS_ADMIN";
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        WriteBytes(settingsPath, "{}\n");
        const std::string saved = "{ \"Conversion\" : { \"Params\" : \"--bitrate " +
                                  std::to_string(40 + round) + "\" } }\n";
        const int editor = open(settingsPath.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        ASSERT_GE(editor, 0);
        struct stat before;
        ASSERT_EQ(fstat(editor, &before), 0);
        ASSERT_EQ(fanotify_mark(gate, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_EVENT_ON_CHILD, AT_FDCWD,
                                folder.c_str()),
                  0);

        // The run's own start opens files in the folder too, so the gate is kept
        // beside it rather than after it.
        std::atomic<bool> running{true};
        bool savedBeforeReplace = false;
        std::thread keeper([&] {
            while (running) {
                pollfd ready{gate, POLLIN, 0};
                if (poll(&ready, 1, 20) != 1) continue;
                fanotify_event_metadata events[16];
                ssize_t length = read(gate, events, sizeof events);
                for (const fanotify_event_metadata* event = events; FAN_EVENT_OK(event, length);
                     event = FAN_EVENT_NEXT(event, length)) {
                    const std::string opened =
                        fs::read_symlink("/proc/self/fd/" + std::to_string(event->fd)).string();
                    if (!savedBeforeReplace && opened.size() > 4 &&
                        opened.compare(opened.size() - 4, 4, ".tmp") == 0) {
                        savedBeforeReplace = write(editor, saved.data(), saved.size()) ==
                                             static_cast<ssize_t>(saved.size());
                    }
                    const fanotify_response allow{event->fd, FAN_ALLOW};
                    EXPECT_EQ(write(gate, &allow, sizeof allow),
                              static_cast<ssize_t>(sizeof allow));
                    close(event->fd);
                }
            }
        });
        const int status = Wait(StartConv());
        running = false;
        keeper.join();
        fanotify_mark(gate, FAN_MARK_REMOVE, FAN_OPEN_PERM | FAN_EVENT_ON_CHILD, AT_FDCWD,
                      folder.c_str());
        close(editor);

        EXPECT_TRUE(savedBeforeReplace) << "the run wrote no temporary file";
        ExpectRanWithTheDefaults(status);
        ExpectKept(before, saved);
    }
    close(gate);
}

}  // namespace
}  // namespace conv
