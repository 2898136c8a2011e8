// The built program against settings files that do not load as written: with the
// real encoder beside it, each run converts nothing, says why on its standard
// output and in its log, and leaves the recording and the settings file byte for
// byte as they were. And saves made while runs read the file: every save survives,
// and no run converts under anything but what a save wrote.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/program_folder.h"
#include "tests/run_program.h"
#include "tests/temp_dir.h"
#include "tests/tone.h"

namespace conv {
namespace {

namespace fs = std::filesystem;

// The program folder open to every user, with the system's encoder beside conv.
class SettingsRefused : public ProgramFolder {
protected:
    void SetUp() override {
        ProgramFolder::SetUp();
        fs::remove(encoder);
        fs::create_symlink(SYSTEM_OPUSENC, encoder);
        fs::permissions(root, fs::perms(0755));
        fs::permissions(folder, fs::perms(0777));
        // Sticky, as a shared folder root works in must be.
        fs::permissions(work, fs::perms(01777));
    }
};

TEST_F(SettingsRefused, RecordingStaysAsItWasAndTheCauseIsTold) {
    const std::string recording = work + "/take1.wav";
    // As root, a run started as nobody, who may write the folder but not read the
    // file; any other user finds a file without permissions unreadable.
    const std::vector<std::string> asNobody =
        geteuid() == 0 ? std::vector<std::string>{"/usr/bin/setpriv", "--reuid=65534",
                                                  "--regid=65534", "--clear-groups", "--"}
                       : std::vector<std::string>{};
    const std::string mine = "{ \"Conversion\" : { \"Params\" : \"--bitrate 77\" } }\n";
    const struct {
        const char* name;
        std::function<void()> arrange;
        std::string why;  // empty: the file loads and the recording is converted
        std::vector<std::string> prefix;
    } cases[] = {
        {"the user's settings", [&] { WriteBytes(settingsPath, mine); }, ""},
        {"a trailing comma",
         [&] {
             WriteBytes(
                 settingsPath,
                 "{\n   \"Conversion\" : {\n      \"Params\" : \"--bitrate 64\",\n   }\n}\n");
         },
         "line 4, column 4: Missing '}' or object member name"},
        {"the options as a number",
         [&] { WriteBytes(settingsPath, "{ \"Conversion\" : { \"Params\" : 64 } }\n"); },
         "\"Params\" in \"Conversion\" is a number, where conv takes text"},
        {"read-only, with a typo",
         [&] {
             WriteBytes(settingsPath, "{ \"Conversion\" : { \"Params\" : \"--bitrate 77\", } }\n");
             fs::permissions(settingsPath, fs::perms(0444));
         },
         "line 1, column 47: Missing '}' or object member name"},
        {"unreadable by the run's user",
         [&] {
             WriteBytes(settingsPath, mine);
             fs::permissions(settingsPath, fs::perms::none);
         },
         "it cannot be opened: Permission denied", asNobody},
        {"saved as Latin-1",
         [&] {
             WriteBytes(settingsPath,
                        "{ \"Conversion\" : { \"Params\" : \"--comment ARTIST=M\xFCller\" } }\n");
         },
         "its text is not UTF-8: save it as UTF-8"},
        {"larger than 1 MiB",
         [&] { WriteBytes(settingsPath, mine + std::string(10 * 1024 * 1024, '\n')); },
         "it is larger than 1048576 bytes"},
        {"a folder", [&] { fs::create_directory(settingsPath); }, "it is a folder"},
        {"a link to nothing", [&] { fs::create_symlink(folder + "/gone.json", settingsPath); },
         "it is a link to nothing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(settingsPath);
        fs::remove(folder + "/conv.log");
        fs::remove(work + "/take1.opus");
        c.arrange();
        const std::string settingsBefore =
            fs::is_regular_file(settingsPath) ? ReadBytes(settingsPath) : "";
        const std::set<std::string> folderBefore = NamesIn(folder);
        WriteBytes(recording, ToneWave());
        std::vector<std::string> words = c.prefix;
        words.push_back(program);
        words.push_back(recording);
        const Finished finished = RunProgram(words);
        if (fs::is_regular_file(settingsPath)) fs::permissions(settingsPath, fs::perms(0644));

        if (c.why.empty()) {
            EXPECT_EQ(finished.status, 0) << finished.output;
            EXPECT_FALSE(fs::exists(recording));
            EXPECT_GT(fs::file_size(work + "/take1.opus"), 0u);
            continue;
        }
        EXPECT_EQ(finished.status, 1);
        EXPECT_EQ(finished.output,
                  "Settings file does not load (" + settingsPath + ": " + c.why + "), exiting\n");
        EXPECT_EQ(ReadBytes(recording), ToneWave());
        EXPECT_FALSE(fs::exists(work + "/take1.opus"));
        if (fs::is_regular_file(settingsPath)) EXPECT_EQ(ReadBytes(settingsPath), settingsBefore);
        std::set<std::string> folderAfter = NamesIn(folder);
        folderAfter.erase("conv.log");
        EXPECT_EQ(folderAfter, folderBefore);
        const std::string log = ReadBytes(folder + "/conv.log");
        EXPECT_NE(log.find("settings: " + settingsPath +
                           " does not load, so nothing is converted: " + c.why),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find(recording + ": not converted: the settings file does not load"),
                  std::string::npos)
            << log;
    }
    fs::remove_all(settingsPath);
}

// The program folder with the fake encoder, which converts at once, for many runs.
using SettingsSaved = ProgramFolder;

// Writes `bytes` to a new file at `path` through a descriptor no program started
// meanwhile by another thread inherits: one that did would hold the recording open
// for writing.
void WriteUninherited(const std::string& path, const std::string& bytes) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
}

TEST_F(SettingsSaved, EverySaveSurvivesRunsBesideItAndNoRunTakesTheDefaults) {
    WriteBytes(encoder + ".control", "0 tone");
    std::atomic<bool> saving{true};
    std::atomic<int> converted{0}, refused{0}, otherwise{0};
    // Runs one after another on recordings of their own, beside the saves.
    const auto runs = [&](int lane) {
        for (int n = 0; saving; ++n) {
            const std::string recording =
                work + "/r" + std::to_string(lane) + "-" + std::to_string(n) + ".wav";
            WriteUninherited(recording, ToneWave());
            const Finished finished = RunProgram({program, recording});
            const bool users = finished.output.find(" --bitrate 4") != std::string::npos;
            if (finished.status == 0 && users) {
                ++converted;
            } else if (finished.status == 1 && fs::exists(recording) &&
                       (finished.output.rfind("Settings file does not load (", 0) == 0 ||
                        (users &&
                         finished.output.find("Error converting ") != std::string::npos))) {
                // It read the file between the truncation and the write; or it saw
                // the recording open for writing, as it is for a moment in every
                // program another lane starts meanwhile, until that one's exec.
                ++refused;
            } else {
                ++otherwise;
                ADD_FAILURE() << finished.status << ": " << finished.output
                              << ReadBytes(folder + "/conv.log");
            }
        }
    };
    WriteBytes(settingsPath, "{ \"Conversion\" : { \"Params\" : \"--bitrate 40\" } }\n");
    std::vector<std::thread> lanes;
    for (int lane = 0; lane < 4; ++lane) lanes.emplace_back(runs, lane);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    int saves = 0;
    std::string saved;
    while (std::chrono::steady_clock::now() < end) {
        saved = "{ \"Conversion\" : { \"Params\" : \"--bitrate 4" + std::to_string(saves % 10) +
                "\" }, \"Logging\" : { \"LogToFile\" : true } }\n";
        if (saves % 2 == 0) {
            // As a shell's `>` saves: cut to nothing, then written.
            WriteUninherited(settingsPath, saved);
        } else {
            // As an editor saves: a new file, renamed over the old.
            WriteUninherited(settingsPath + ".new", saved);
            fs::rename(settingsPath + ".new", settingsPath);
        }
        ++saves;
        EXPECT_EQ(ReadBytes(settingsPath), saved);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    saving = false;
    for (std::thread& lane : lanes) lane.join();
    EXPECT_EQ(ReadBytes(settingsPath), saved);
    EXPECT_EQ(NamesIn(folder),
              (std::set<std::string>{"conv", "conv.json", "conv.log", "opusenc", "opusenc.control",
                                     "opusenc.received", "opusenc.startup"}));
    EXPECT_GT(converted, 0);
    EXPECT_EQ(otherwise, 0);
    std::cout << saves << " saves; " << converted << " runs converted, " << refused
              << " refused a file being saved\n";
}

}  // namespace
}  // namespace conv
