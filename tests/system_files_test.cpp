// The real file seam on a temporary folder: the output reserved, kept or discarded,
// the versions that tell a recording apart from a changed one, and the source's
// removal, each checked by what it leaves on disk.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "identity/names.posix.h"
#include "identity/private_name.h"
#include "system/files.h"
#include "tests/temp_dir.h"

namespace conv {
namespace {

namespace fs = std::filesystem;

struct stat StatusOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path << ": " << std::strerror(errno);
    return status;
}

// The kernel stamps files from a clock that moves in ticks of a few milliseconds:
// a change made in the same tick as the look before it would carry the same times.
void NextTick() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

// Appends `bytes` to `path` as the encoder writes its output: by name, from outside.
void Append(const std::string& path, const std::string& bytes) {
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0) << path << ": " << std::strerror(errno);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
}

class SystemFilesTest : public ::testing::Test {
protected:
    TempDir temp;
    SystemFiles files;
    const std::string source = temp / "take.wav";
    const std::string output = temp / "take.opus";

    // The recording, written with `mode`, and its version as the run first sees it.
    FileVersion Recording(mode_t mode = 0644) {
        WriteBytes(source, "RIFF recording");
        EXPECT_EQ(chmod(source.c_str(), mode), 0);
        return VersionAt(source);
    }

    FileVersion VersionAt(const std::string& path) {
        FileVersion version;
        SystemError error;
        EXPECT_TRUE(files.Inspect(path, &version, &error)) << path << ": " << error.words;
        return version;
    }

    std::unique_ptr<ReservedOutput> Reserved(const FileVersion& recording) {
        std::unique_ptr<ReservedOutput> reserved;
        SystemError error;
        EXPECT_EQ(files.Reserve(output, recording, &reserved, &error), Reservation::Reserved)
            << error.words;
        return reserved;
    }
};

TEST_F(SystemFilesTest, ReserveCreatesANewEmptyFileWritableByItsOwner) {
    const FileVersion recording = Recording(0440);
    const std::unique_ptr<ReservedOutput> reserved = Reserved(recording);
    ASSERT_NE(reserved, nullptr);
    const struct stat status = StatusOf(output);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_size, 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);  // the recording's bits, and write for the encoder
    EXPECT_FALSE(reserved->StillReserved()) << "an empty file is no output yet";
}

TEST_F(SystemFilesTest, ReserveLeavesAnyEntryAlreadyThereAlone) {
    const FileVersion recording = Recording();
    const std::string other = temp / "other.opus";
    WriteBytes(other, "another program's");
    const struct {
        const char* name;
        std::function<void()> make;
    } cases[] = {
        {"a file", [&] { WriteBytes(output, "someone's"); }},
        {"an empty file", [&] { WriteBytes(output, ""); }},
        {"a folder", [&] { fs::create_directory(output); }},
        {"a link to a file", [&] { fs::create_symlink(other, output); }},
        {"a link to nothing", [&] { fs::create_symlink(temp / "nowhere.opus", output); }},
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(output.c_str(), 0644), 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(output);
        c.make();
        const struct stat before = StatusOf(output);
        std::unique_ptr<ReservedOutput> reserved;
        SystemError error;
        EXPECT_EQ(files.Reserve(output, recording, &reserved, &error), Reservation::AlreadyThere);
        EXPECT_EQ(reserved, nullptr);
        const struct stat after = StatusOf(output);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_size, before.st_size);
        EXPECT_EQ(ReadBytes(other), "another program's");
        EXPECT_FALSE(fs::exists(temp / "nowhere.opus")) << "the link was followed";
    }
    EXPECT_EQ(NamesIn(temp.path().string()),
              (std::set<std::string>{"take.wav", "take.opus", "other.opus"}));
}

// The mark on the file at `path`; empty where it has none.
std::string MarkAt(const std::string& path) {
    char mark[128];
    const ssize_t length = getxattr(path.c_str(), "user.conv.recording", mark, sizeof mark);
    return length > 0 ? std::string(mark, static_cast<std::size_t>(length)) : std::string();
}

// A run killed before it could keep or discard its output leaves that file behind,
// marked: only the next run for the very same recording takes it over, and only an
// unwanted one goes whatever the recording is.
TEST_F(SystemFilesTest, ReserveHandsOverOnlyACutOffRunsOutputForThisRecording) {
    WriteBytes(output, "");
    if (setxattr(output.c_str(), "user.conv.probe", "1", 1, 0) != 0)
        GTEST_SKIP() << "no extended attributes here: " << std::strerror(errno);
    fs::remove(output);
    const FileVersion recording = Recording();
    // A run that reserves the output, has the encoder write it, and is killed.
    const auto cutOff = [&] {
        const pid_t child = fork();
        if (child == 0) {
            std::unique_ptr<ReservedOutput> reserved;
            SystemError error;
            if (files.Reserve(output, recording, &reserved, &error) != Reservation::Reserved)
                _exit(1);
            Append(output, "OggS cut off");
            _exit(0);  // no destructor runs, as under a kill
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        ASSERT_EQ(ReadBytes(output), "OggS cut off");
    };
    std::unique_ptr<ReservedOutput> reserved;
    SystemError error;

    cutOff();
    EXPECT_EQ(MarkAt(output), IdentityText(recording));
    ASSERT_EQ(files.Reserve(output, recording, &reserved, &error), Reservation::LeftByCutOffRun);
    ASSERT_NE(reserved, nullptr);
    EXPECT_TRUE(reserved->StillReserved());
    EXPECT_EQ(ReadBytes(output), "OggS cut off") << "handed over as it was left";
    // Held now: a further run meanwhile takes nothing.
    std::unique_ptr<ReservedOutput> meanwhile;
    EXPECT_EQ(files.Reserve(output, recording, &meanwhile, &error), Reservation::HeldByLiveRun);
    reserved.reset();
    EXPECT_FALSE(fs::exists(output)) << "discarded as any output is";

    cutOff();
    Append(source, " and more");  // the recording went on after that run
    EXPECT_EQ(files.Reserve(output, VersionAt(source), &reserved, &error),
              Reservation::AlreadyThere);
    EXPECT_EQ(reserved, nullptr);
    EXPECT_EQ(ReadBytes(output), "OggS cut off");

    // Marked as unwanted, it goes whatever the recording is, and a new file takes its name.
    ASSERT_EQ(setxattr(output.c_str(), "user.conv.recording", kUnwantedMark,
                       std::strlen(kUnwantedMark), 0),
              0);
    const FileVersion now = VersionAt(source);
    ASSERT_EQ(files.Reserve(output, now, &reserved, &error), Reservation::Reserved);
    EXPECT_EQ(ReadBytes(output), "");
    EXPECT_EQ(MarkAt(output), IdentityText(now));

    // A run still working on its output holds it, whatever its mark says; kept, the
    // mark goes.
    Append(output, "OggS live");
    std::unique_ptr<ReservedOutput> second;
    EXPECT_EQ(files.Reserve(output, now, &second, &error), Reservation::HeldByLiveRun);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(ReadBytes(output), "OggS live");
    EXPECT_TRUE(reserved->StillReserved());
    EXPECT_TRUE(reserved->Flush(now, &error)) << error.words;
    EXPECT_EQ(MarkAt(output), IdentityText(now)) << "flushed, it keeps its mark";
    reserved->Keep();
    reserved.reset();
    EXPECT_EQ(MarkAt(output), "");
    EXPECT_EQ(files.Reserve(output, now, &second, &error), Reservation::AlreadyThere);
    EXPECT_EQ(ReadBytes(output), "OggS live");
}

TEST_F(SystemFilesTest, ReserveFailsWithTheSystemsReason) {
    const FileVersion recording = Recording();
    std::unique_ptr<ReservedOutput> reserved;
    SystemError error;
    EXPECT_EQ(files.Reserve(temp / "missing/take.opus", recording, &reserved, &error),
              Reservation::Failed);
    EXPECT_EQ(reserved, nullptr);
    EXPECT_EQ(error.code, ENOENT);
    EXPECT_EQ(error.words, std::strerror(ENOENT));
}

// Whatever happened at the output's name while the run went on, destroying the
// reservation removes the file conv made unless it was kept, and nothing else.
TEST_F(SystemFilesTest, OutputGoesUnlessKeptAndNothingElseGoesWithIt) {
    const FileVersion recording = Recording();
    const std::string stranger = temp / "stranger.opus";
    const struct {
        const char* name;
        bool keep;
        // Done by another program after the encoder wrote the output.
        std::function<void()> meanwhile;
        bool stillReserved;
        std::string left;  // at the output's name afterwards; empty: nothing
    } cases[] = {
        {"kept", true, [] {}, true, "OggS conv"},
        {"not kept", false, [] {}, true, ""},
        {"replaced by another file", false,
         [&] {
             WriteBytes(stranger, "OggS stranger");
             fs::rename(stranger, output);
         },
         false, "OggS stranger"},
        {"removed, and another file made at its name", false,
         [&] {
             fs::remove(output);
             WriteBytes(output, "OggS stranger");
         },
         false, "OggS stranger"},
        {"removed", false, [&] { fs::remove(output); }, false, ""},
        {"a link put in its place", false,
         [&] {
             WriteBytes(stranger, "OggS stranger");
             fs::remove(output);
             fs::create_symlink(stranger, output);
         },
         false, "OggS stranger"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(output);
        fs::remove(stranger);
        {
            const std::unique_ptr<ReservedOutput> reserved = Reserved(recording);
            ASSERT_NE(reserved, nullptr);
            Append(output, "OggS conv");
            c.meanwhile();
            EXPECT_EQ(reserved->StillReserved(), c.stillReserved);
            // conv's own handle still reads what the encoder wrote.
            SystemError unread;
            const std::unique_ptr<ByteReader> bytes = reserved->Read(&unread);
            ASSERT_NE(bytes, nullptr);
            std::string read;
            EXPECT_TRUE(bytes->Read(0, 100, read));
            EXPECT_EQ(read, "OggS conv");
            if (c.keep) reserved->Keep();
        }
        EXPECT_EQ(fs::exists(output), !c.left.empty());
        if (!c.left.empty()) {
            EXPECT_EQ(ReadBytes(output), c.left);
        }
        EXPECT_EQ(ReadBytes(source), "RIFF recording");
    }
}

TEST_F(SystemFilesTest, WriteGoesIntoConvsOwnFileWhateverNowHasItsName) {
    const FileVersion recording = Recording();
    const std::string stranger = temp / "stranger.opus";
    const struct {
        const char* name;
        std::function<void()> meanwhile;  // done by another program before the write
        std::string left;                 // at the output's name afterwards
    } cases[] = {
        {"its own file", [] {}, std::string("OggS CONV!\0\0\0\0end", 17)},
        {"replaced by another file",
         [&] {
             WriteBytes(stranger, "OggS stranger");
             fs::rename(stranger, output);
         },
         "OggS stranger"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(output);
        const std::unique_ptr<ReservedOutput> reserved = Reserved(recording);
        ASSERT_NE(reserved, nullptr);
        Append(output, "OggS conv");
        c.meanwhile();
        const std::unique_ptr<ByteWriter> writer = reserved->Write();
        ASSERT_NE(writer, nullptr);
        // Over what is there, and past its end.
        EXPECT_TRUE(writer->Write(4, " CONV!"));
        EXPECT_TRUE(writer->Write(14, "end"));
        std::string read;
        SystemError unread;
        EXPECT_TRUE(reserved->Read(&unread)->Read(0, 100, read));
        EXPECT_EQ(read, std::string("OggS CONV!\0\0\0\0end", 17));
        EXPECT_EQ(ReadBytes(output), c.left);
        reserved->Keep();
    }
}

TEST_F(SystemFilesTest, SourceIsReadIfUntouchedOnlyFromTheVersionConverted) {
    const std::string stranger = temp / "stranger.wav";
    const struct {
        const char* name;
        std::function<void()> meanwhile;  // done after the version was taken
        bool read;
    } cases[] = {
        {"untouched", [] {}, true},
        {"appended to", [&] { Append(source, " and more"); }, false},
        {"a link to another file put in its place",
         [&] {
             WriteBytes(stranger, "RIFF recording");
             fs::remove(source);
             fs::create_symlink(stranger, source);
         },
         false},
        {"removed", [&] { fs::remove(source); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(source);
        fs::remove(stranger);
        const FileVersion recording = Recording();
        NextTick();
        c.meanwhile();
        const std::unique_ptr<ByteReader> bytes = files.ReadSourceIfUntouched(source, recording);
        EXPECT_EQ(bytes != nullptr, c.read);
        std::string read;
        if (bytes) {
            EXPECT_TRUE(bytes->Read(0, 100, read));
            EXPECT_EQ(read, "RIFF recording");
        }
    }
}

TEST_F(SystemFilesTest, FlushGivesTheOutputTheRecordingsBitsAndDate) {
    WriteBytes(source, "RIFF recording");
    ASSERT_EQ(chmod(source.c_str(), 0604), 0);
    const timespec recorded[2] = {{0, UTIME_OMIT}, {1500000000, 123456789}};
    ASSERT_EQ(utimensat(AT_FDCWD, source.c_str(), recorded, 0), 0);
    const FileVersion recording = VersionAt(source);

    const std::unique_ptr<ReservedOutput> reserved = Reserved(recording);
    ASSERT_NE(reserved, nullptr);
    Append(output, "OggS conv");
    SystemError error;
    EXPECT_TRUE(reserved->Flush(recording, &error)) << error.words;
    reserved->Keep();
    const struct stat status = StatusOf(output);
    EXPECT_EQ(status.st_mode & 07777, 0604u);
    EXPECT_EQ(status.st_mtim.tv_sec, 1500000000);
    EXPECT_EQ(status.st_mtim.tv_nsec, 123456789);
    EXPECT_TRUE(reserved->StillReserved());
}

TEST_F(SystemFilesTest, VersionsTellEveryChangeApart) {
    const struct {
        const char* name;
        std::function<void(const std::string&)> change;
        bool sameVersion, untouched;
    } cases[] = {
        {"nothing", [](const std::string&) {}, true, true},
        {"grown", [](const std::string& path) { Append(path, "more"); }, false, false},
        {"written, its date put back",
         [](const std::string& path) {
             struct stat before = StatusOf(path);
             const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
             ASSERT_GE(fd, 0);
             EXPECT_EQ(pwrite(fd, "W", 1, 0), 1);
             const timespec times[2] = {before.st_atim, before.st_mtim};
             EXPECT_EQ(futimens(fd, times), 0);
             close(fd);
         },
         true, false},
        {"its permissions changed",
         [](const std::string& path) { ASSERT_EQ(chmod(path.c_str(), 0600), 0); }, true, false},
        {"a second name given to it",
         [](const std::string& path) { fs::create_hard_link(path, path + ".link"); }, true, false},
        {"replaced by a copy with its size and date",
         [](const std::string& path) {
             const std::string copy = path + ".copy";
             fs::copy_file(path, copy, fs::copy_options::overwrite_existing);
             fs::last_write_time(copy, fs::last_write_time(path));
             fs::rename(copy, path);
         },
         false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(source + ".link");
        WriteBytes(source, "RIFF recording");
        const FileVersion before = VersionAt(source);
        NextTick();
        c.change(source);
        const FileVersion now = VersionAt(source);
        EXPECT_EQ(SameVersion(before, now), c.sameVersion);
        EXPECT_EQ(Untouched(before, now), c.untouched);
    }
    FileVersion gone;
    SystemError error;
    fs::remove(source);
    EXPECT_FALSE(files.Inspect(source, &gone, &error));
    EXPECT_EQ(error.code, ENOENT);
}

TEST_F(SystemFilesTest, RemoveSourceTakesOnlyTheVersionConvertedWhenNobodyWritesIt) {
    int writer = -1;
    const struct {
        const char* name;
        std::function<void()> meanwhile;  // after the conversion, before the removal
        Removal removal;
        bool left;
    } cases[] = {
        {"untouched", [] {}, Removal::Removed, false},
        {"grown", [&] { Append(source, " more"); }, Removal::Changed, true},
        {"its permissions changed", [&] { ASSERT_EQ(chmod(source.c_str(), 0600), 0); },
         Removal::Changed, true},
        {"replaced by another file",
         [&] {
             WriteBytes(source + ".new", "RIFF recording");
             fs::rename(source + ".new", source);
         },
         Removal::Changed, true},
        {"held open for writing",
         [&] { writer = open(source.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC); }, Removal::InUse,
         true},
        {"gone", [&] { fs::remove(source); }, Removal::Failed, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FileVersion converted = Recording();
        NextTick();
        c.meanwhile();
        SystemError error;
        Shortfalls shortfalls;
        EXPECT_EQ(files.RemoveSource(source, converted, &shortfalls, &error), c.removal)
            << error.words;
        if (writer >= 0) close(writer);
        writer = -1;
        EXPECT_EQ(fs::exists(source), c.left);
        if (c.removal == Removal::Failed) {
            EXPECT_EQ(error.code, ENOENT);
        }
    }
}

// The removal, run as a user who may not write the folder: as root, who may write
// any, in a child that has become nobody and sends back what came of it.
Removal RemoveAsAnotherUser(SystemFiles& files, const std::string& path,
                            const FileVersion& converted, SystemError* error) {
    Shortfalls shortfalls;
    if (geteuid() != 0) return files.RemoveSource(path, converted, &shortfalls, error);
    int report[2];
    if (pipe(report) != 0) return Removal::Removed;
    const pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(1);
        SystemError childError;
        const Removal removal = files.RemoveSource(path, converted, &shortfalls, &childError);
        const std::string told = std::to_string(static_cast<int>(removal)) + " " +
                                 std::to_string(childError.code) + " " + childError.words;
        _exit(write(report[1], told.data(), told.size()) == static_cast<ssize_t>(told.size()) ? 0
                                                                                              : 1);
    }
    close(report[1]);
    std::string told;
    char buffer[256];
    ssize_t n;
    while ((n = read(report[0], buffer, sizeof buffer)) > 0) told.append(buffer, n);
    close(report[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return Removal::Removed;
    const std::size_t codeAt = told.find(' ') + 1, wordsAt = told.find(' ', codeAt) + 1;
    error->code = std::stoi(told.substr(codeAt));
    error->words = told.substr(wordsAt);
    return static_cast<Removal>(std::stoi(told));
}

TEST_F(SystemFilesTest, RemoveSourceFailsWithTheSystemsWordsInAFolderItMayNotWrite) {
    Recording();
    // The user's own recording, so that a lease is offered.
    ASSERT_TRUE(geteuid() != 0 || chown(source.c_str(), 65534, 65534) == 0);
    const FileVersion converted = VersionAt(source);
    ASSERT_EQ(chmod(temp.path().c_str(), 0555), 0);
    SystemError error;
    const Removal removal = RemoveAsAnotherUser(files, source, converted, &error);
    ASSERT_EQ(chmod(temp.path().c_str(), 0755), 0);
    EXPECT_EQ(removal, Removal::Failed);
    EXPECT_EQ(error.code, EACCES);
    EXPECT_EQ(error.words, std::strerror(EACCES));
    EXPECT_EQ(ReadBytes(source), "RIFF recording");
}

TEST(PrivateName, FitsTheFolderNeverSharedAndNoRecordingsName) {
    const std::string atLimit(251, 'a');
    std::string cutInAChar(222, 'b');  // cut short in the middle of its first é
    for (int n = 0; n < 10; ++n) cutInAChar += "\xC3\xA9";
    cutInAChar += ".wav";
    const std::vector<std::string> names = {"take1.wav",      "take1.wav.conv-removing",
                                            atLimit + ".wav", atLimit + ".way",
                                            cutInAChar,       std::string(10, 'c')};
    std::set<std::string> taken;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        for (int attempt = 0; attempt < kPrivateNames; ++attempt) {
            const std::string aside = PrivateNameFor(name, 255, attempt);
            EXPECT_LE(aside.size(), 255u);
            EXPECT_TRUE(taken.insert(aside).second) << aside << " is given twice";
            EXPECT_NE(aside.find(".conv-removing"), std::string::npos);
            // A name cut short keeps a start of it, ending between two characters.
            const std::size_t cut = aside.rfind('~');
            if (name.size() + 15 > 255 && cut != std::string::npos) {
                EXPECT_EQ(name.compare(0, cut, aside, 0, cut), 0);
                EXPECT_NE(static_cast<unsigned char>(name[cut]) & 0xC0, 0x80);
            }
        }
    }
    // Where the name is whole in it, a sweep finds the recording's name again.
    for (const std::string& name : {std::string("take1.wav"), atLimit.substr(0, 200) + ".wav"}) {
        for (int attempt = 0; attempt < kPrivateNames; ++attempt)
            EXPECT_EQ(RecordingNameLeftUnder(PrivateNameFor(name, 255, attempt)), name);
    }
    EXPECT_EQ(RecordingNameLeftUnder(PrivateNameFor(atLimit + ".wav", 255, 0)), "");
    EXPECT_EQ(RecordingNameLeftUnder("take1.wav"), "");
    // A name that fits keeps its whole self, so that its run finds it again.
    EXPECT_EQ(PrivateNameFor("take1.wav", 255, 0), "take1.wav.conv-removing");
    EXPECT_EQ(PrivateNameFor("take1.wav", 255, 3), "take1.wav.conv-removing3");
    EXPECT_EQ(PrivateNameFor(atLimit + ".wav", 255, 1).size(), 255u);
}

TEST_F(SystemFilesTest, RemoveSourceTakesAFreePrivateNameWithinTheFoldersLimit) {
    const std::string longest = (temp / std::string(251, 'n')) + ".wav";
    const struct {
        const char* name;
        std::string path;
        int privateNamesTaken;  // by files of others, before the removal
    } cases[] = {
        {"a name at the limit", longest, 0},
        {"its first private names taken", source, 3},
        {"a long name's first private name taken", longest, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(c.path, "RIFF recording");
        const FileVersion converted = VersionAt(c.path);
        std::vector<std::string> planted;
        const std::string name = fs::path(c.path).filename();
        for (int attempt = 0; attempt < c.privateNamesTaken; ++attempt) {
            planted.push_back(temp / PrivateNameFor(name, 255, attempt));
            WriteBytes(planted.back(), "another file");
        }
        Shortfalls shortfalls;
        SystemError error;
        EXPECT_EQ(files.RemoveSource(c.path, converted, &shortfalls, &error), Removal::Removed)
            << error.words;
        EXPECT_FALSE(fs::exists(c.path));
        EXPECT_TRUE(shortfalls.empty());
        for (const std::string& other : planted) {
            EXPECT_EQ(ReadBytes(other), "another file");
            fs::remove(other);
        }
        EXPECT_EQ(fs::directory_iterator(temp.path()) == fs::directory_iterator(), true);
    }
}

TEST_F(SystemFilesTest, ReclaimNameGivesBackOnlyWhatNoLiveRunHolds) {
    const std::string aside = temp / PrivateNameFor("take.wav", 255, 0);
    std::string privateName;
    SystemError error;
    EXPECT_EQ(files.ReclaimName(source, &privateName, &error), Reclaim::NoneLeft);

    // A live run holds it locked while it removes it.
    WriteBytes(aside, "RIFF recording");
    const int removing = open(aside.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(removing, LOCK_EX), 0);
    EXPECT_EQ(files.ReclaimName(source, &privateName, &error), Reclaim::NoneLeft);
    EXPECT_FALSE(fs::exists(source));
    close(removing);

    // Gone, it left the recording there: another file with the name keeps it there.
    WriteBytes(source, "a new take");
    EXPECT_EQ(files.ReclaimName(source, &privateName, &error), Reclaim::Blocked);
    EXPECT_EQ(privateName, aside);
    EXPECT_EQ(ReadBytes(source), "a new take");
    EXPECT_EQ(ReadBytes(aside), "RIFF recording");

    fs::remove(source);
    EXPECT_EQ(files.ReclaimName(source, &privateName, &error), Reclaim::NameBack);
    EXPECT_EQ(ReadBytes(source), "RIFF recording");
    EXPECT_FALSE(fs::exists(aside));
}

}  // namespace
}  // namespace conv
