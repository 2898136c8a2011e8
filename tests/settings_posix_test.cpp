// The settings file where POSIX has more to say: the mode and owner that a file
// conv puts in another's place keeps, and a file system that refuses
// RENAME_NOREPLACE (failing_fs), where a missing file is still created and one
// that has appeared since is still never replaced.
#include "settings/Settings.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <set>

#include "tests/default_document.h"
#include "tests/failing_mount.h"
#include "tests/temp_dir.h"

namespace conv {
namespace {

const std::string kTypo = "{\"Conversion\" : {\"Params\" : \"--bitrate 96\",}\n";
const std::string kMine = R"({"Conversion":{"Params":"--bitrate 64"}})";

// Whose a file is and what it allows, as "uid:gid mode" in octal.
std::string OwnerAndMode(const std::string& path) {
    struct stat facts;
    if (stat(path.c_str(), &facts) != 0) return std::string("no file: ") + std::strerror(errno);
    char text[64];
    std::snprintf(text, sizeof text, "%u:%u %04o", static_cast<unsigned>(facts.st_uid),
                  static_cast<unsigned>(facts.st_gid),
                  static_cast<unsigned>(facts.st_mode & 07777));
    return text;
}

std::string OwnerAndMode(uid_t user, gid_t group, mode_t mode) {
    char text[64];
    std::snprintf(text, sizeof text, "%u:%u %04o", static_cast<unsigned>(user),
                  static_cast<unsigned>(group), static_cast<unsigned>(mode));
    return text;
}

// The process's umask, set for as long as it lives.
class Umask {
public:
    explicit Umask(mode_t mask) : before_(umask(mask)) {}
    ~Umask() { umask(before_); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

private:
    mode_t before_;
};

TEST(SettingsOwnership, FileReplacedKeepsTheModeAndOwnerOfTheOneItReplaces) {
    // Root may find another user's file; anyone else replaces only their own.
    const bool root = geteuid() == 0;
    const uid_t user = root ? 1234 : getuid();
    const gid_t group = root ? 5678 : getgid();
    const Umask mask(022);  // what a file made afresh would get: 0644
    TempDir dir;
    const std::string path = dir / "conv.json";
    for (const mode_t mode : {0600, 0664, 0640, 0604}) {
        SCOPED_TRACE(OwnerAndMode(user, group, mode));
        const std::string expected = OwnerAndMode(user, group, mode);
        WriteBytes(path, kTypo);
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
        if (root) {
            ASSERT_EQ(chown(path.c_str(), user, group), 0);
        }
        Settings settings;
        ASSERT_EQ(settings.Load(path), Unparsable);
        EXPECT_EQ(OwnerAndMode(path + ".bak"), expected);  // the copy is as private
        EXPECT_EQ(ReadBytes(path + ".bak"), kTypo);
        ASSERT_EQ(settings.Save(path), 0);
        EXPECT_EQ(OwnerAndMode(path), expected);
        EXPECT_EQ(ReadBytes(path), DefaultDocument);
    }

    // Where there was none, the new file is the runner's, with what the umask leaves.
    const Umask narrower(027);
    std::filesystem::remove(path);
    Settings settings;
    ASSERT_EQ(settings.Load(path), Unparsable);
    ASSERT_EQ(settings.Save(path), 0);
    EXPECT_EQ(OwnerAndMode(path), OwnerAndMode(geteuid(), getegid(), 0640));
}

TEST(SettingsWithoutNoReplace, MissingFileIsCreatedAndOneThatAppearedIsKept) {
    if (access("/dev/fuse", F_OK) != 0) GTEST_SKIP() << "/dev/fuse: " << std::strerror(errno);
    TempDir under, mountPoint;
    const FailingMount mount(under.path().string(), UINT64_MAX, mountPoint.path().string());
    if (mount.unavailable()) GTEST_SKIP() << "FUSE cannot mount here: " << mount.message();
    ASSERT_TRUE(mount.mounted()) << mount.message();
    const std::string path = mountPoint / "conv.json";

    // The file system itself refuses the flag, so the other way is taken.
    WriteBytes(mountPoint / "probe", "");
    EXPECT_NE(renameat2(AT_FDCWD, (mountPoint / "probe").c_str(), AT_FDCWD,
                        (mountPoint / "placed").c_str(), RENAME_NOREPLACE),
              0);
    EXPECT_EQ(errno, EINVAL);
    std::filesystem::remove(mountPoint / "probe");

    const struct {
        const char* name;
        bool present;           // a file stands there when Load reads
        std::string bytes;      // and holds this
        std::string meanwhile;  // written between Load and Save, when not empty
        int saved;              // what Save gives
        std::string after;      // what the file then holds
        std::set<std::string> names;
    } cases[] = {
        {"no file: the defaults are written", false, "", "", 0, DefaultDocument, {"conv.json"}},
        {"a file that appeared since it was found missing stays",
         false,
         "",
         kMine,
         1,
         kMine,
         {"conv.json"}},
        {"an unparsable file: kept as .bak, then replaced",
         true,
         kTypo,
         "",
         0,
         DefaultDocument,
         {"conv.json", "conv.json.bak"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(path);
        std::filesystem::remove(path + ".bak");
        if (c.present) WriteBytes(path, c.bytes);
        Settings settings;
        ASSERT_EQ(settings.Load(path), Unparsable);
        if (!c.meanwhile.empty()) WriteBytes(path, c.meanwhile);
        EXPECT_EQ(settings.Save(path), c.saved);
        EXPECT_EQ(ReadBytes(path), c.after);
        if (c.present) {
            EXPECT_EQ(ReadBytes(path + ".bak"), c.bytes);
        }
        EXPECT_EQ(NamesIn(under.path().string()), c.names);  // no temporary file left
    }
}

}  // namespace
}  // namespace conv
