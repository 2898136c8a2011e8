// The user and group lists as conv reads them to work as a recording's owner.
#include <gtest/gtest.h>

#include "rules/user_database.h"

namespace conv {
namespace {

const char kPasswd[] =
    "root:x:0:0:root:/root:/bin/bash\n"
    "# a comment line\n"
    "broken:x:1000\n"
    "alice:x:1000:1000:Alice:/home/alice:/bin/sh\n"
    "bob:x:1001:100::/home/bob:/bin/sh";  // no newline at the end

const char kGroup[] =
    "root:x:0:\n"
    "audio:x:29:bob,alice\n"
    "users:x:100:\n"
    "alicesgroup:x:1000:\n"
    "admins:x:27:carol,alice2\n"
    "alice:x:abc:alice\n"
    "staff:x:50:alice";

TEST(UserDatabase, FindsTheUserByNumberAndTheGroupsTheyAreListedIn) {
    const struct {
        std::uint32_t uid;
        bool found;
        const char* name;
        std::uint32_t group;
        std::vector<std::uint32_t> groups;
    } cases[] = {
        {1000, true, "alice", 1000, {1000, 29, 50}},
        {1001, true, "bob", 100, {100, 29}},
        {0, true, "root", 0, {0}},
        {4321, false, "", 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uid);
        const UserEntry user = FindUser(kPasswd, c.uid);
        EXPECT_EQ(user.found, c.found);
        if (!c.found) continue;
        EXPECT_EQ(user.name, c.name);
        EXPECT_EQ(user.group, c.group);
        EXPECT_EQ(GroupsOf(kGroup, user.name, user.group), c.groups);
    }
}

}  // namespace
}  // namespace conv
