// The settings file where POSIX has more to say: a file system that refuses
// RENAME_NOREPLACE (failing_fs), where a missing file is still created and one
// that has appeared since is still never replaced; 8-bit text that is no UTF-8;
// and a link to nothing.
#include "settings/Settings.h"

#include <fcntl.h>
#include <stdio.h>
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

const std::string kMine = R"({"Conversion":{"Params":"--bitrate 64"}})";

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
        std::string meanwhile;  // written between Load and Save, when not empty
        int saved;              // what Save gives
        std::string after;      // what the file then holds
    } cases[] = {
        {"no file: the defaults are written", "", 0, DefaultDocument},
        {"a file that appeared since it was found missing stays", kMine, 1, kMine},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(path);
        Settings settings;
        ASSERT_EQ(settings.Load(path), Absent);
        if (!c.meanwhile.empty()) WriteBytes(path, c.meanwhile);
        EXPECT_EQ(settings.Save(path), c.saved);
        EXPECT_EQ(ReadBytes(path), c.after);
        // No temporary file is left.
        EXPECT_EQ(NamesIn(mountPoint.path().string()), std::set<std::string>{"conv.json"});
    }
}

TEST(SettingsOnPosix, TextThatIsNoUtf8AndALinkToNothingDoNotLoad) {
    TempDir dir;
    const std::string path = dir / "conv.json";
    // Saved as Latin-1: on POSIX it would reach the encoder as other characters.
    WriteBytes(path, "{\"Conversion\":{\"Params\":\"--comment ARTIST=M\xFCller\"}}");
    Settings settings{};
    LoadReport report;
    EXPECT_EQ(settings.Load(path, &report), Unparsable);
    EXPECT_EQ(report.problem, "its text is not UTF-8: save it as UTF-8");
    EXPECT_EQ(settings.Conversion.Params, "--vbr --bitrate 32");

    std::filesystem::remove(path);
    std::filesystem::create_symlink("elsewhere/conv.json", path);
    EXPECT_EQ(settings.Load(path, &report), ReadFailed);
    EXPECT_EQ(report.problem, "it is a link to nothing");
    EXPECT_EQ(settings.Save(path), 1);  // neither the link nor its end is made a file
    EXPECT_TRUE(std::filesystem::is_symlink(path));
    EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere"));
}

}  // namespace
}  // namespace conv
