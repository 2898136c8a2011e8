#ifndef CONV_RULES_USER_DATABASE_H
#define CONV_RULES_USER_DATABASE_H

#include <cstdint>
#include <string>
#include <vector>

namespace conv {

// A user as the system's user list (/etc/passwd) has them. conv is one static
// program that loads nothing, so it reads the lists' text itself, as login does
// where nothing else is configured.
struct UserEntry {
    bool found = false;
    std::string name;
    std::uint32_t group = 0;  // the user's own group
};

// The entry for `user` in the text of /etc/passwd; not found when there is none.
UserEntry FindUser(const std::string& passwd, std::uint32_t user);

// The groups `name` belongs to by the text of /etc/group, `group` (the user's
// own) first, each once: what initgroups gives that user.
std::vector<std::uint32_t> GroupsOf(const std::string& groups, const std::string& name,
                                    std::uint32_t group);

}  // namespace conv

#endif
