#include "rules/user_database.h"

#include <algorithm>

namespace conv {

namespace {

// The fields of one line, split at ':' (or ',' for a member list).
std::vector<std::string> Split(const std::string& line, char separator) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = line.find(separator, start);
        fields.push_back(line.substr(start, end - start));
        if (end == std::string::npos) return fields;
        start = end + 1;
    }
}

// Each line of `text`, split into its fields.
std::vector<std::vector<std::string>> Lines(const std::string& text) {
    std::vector<std::vector<std::string>> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(Split(text.substr(start, end - start), ':'));
        start = end + 1;
    }
    return lines;
}

// A number field, whole and in range; false otherwise.
bool NumberOf(const std::string& field, std::uint32_t* number) {
    if (field.empty() || field.size() > 10 ||
        field.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const unsigned long long value = std::stoull(field);
    if (value > 0xFFFFFFFFULL) return false;
    *number = static_cast<std::uint32_t>(value);
    return true;
}

}  // namespace

UserEntry FindUser(const std::string& passwd, std::uint32_t user) {
    for (const std::vector<std::string>& fields : Lines(passwd)) {
        std::uint32_t uid = 0, gid = 0;
        if (fields.size() < 4 || fields[0].empty() || !NumberOf(fields[2], &uid) || uid != user ||
            !NumberOf(fields[3], &gid))
            continue;
        return {true, fields[0], gid};
    }
    return {};
}

std::vector<std::uint32_t> GroupsOf(const std::string& groups, const std::string& name,
                                    std::uint32_t group) {
    std::vector<std::uint32_t> found{group};
    for (const std::vector<std::string>& fields : Lines(groups)) {
        std::uint32_t gid = 0;
        if (fields.size() < 4 || !NumberOf(fields[2], &gid)) continue;
        const std::vector<std::string> members = Split(fields[3], ',');
        if (std::find(members.begin(), members.end(), name) != members.end() &&
            std::find(found.begin(), found.end(), gid) == found.end())
            found.push_back(gid);
    }
    return found;
}

}  // namespace conv
