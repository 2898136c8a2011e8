#ifndef CONV_SYSTEM_OWNER_H
#define CONV_SYSTEM_OWNER_H

#include <string>

#include "system/system_error.h"

namespace conv {

// Who a run works as. Root doing a run for another user's recording, or sweeping
// another user's folder, would reach past what that user may (a link planted for
// the encoder to write through, an Opus file the user cannot remove), so it does
// the whole run as that user, as cron and su do. One per platform, a fake in the tests.
class Owner {
public:
    virtual ~Owner() = default;

    // What follows a folder's name where it is refused.
    static constexpr const char* kOpenFolder =
        "may be changed by users other than its owner (it is writable by its group or by all, "
        "and not sticky), so conv as root works in none of it";

    // Where this program runs as root: refuses `folder` where users other than
    // its owner may change its entries (writable by its group or by all, and not
    // sticky), with code 0 and kOpenFolder's words; otherwise becomes, for the
    // rest of the program, the user who owns `path` (the entry itself, never a
    // link's target; the folder where nothing has that name), with that user's
    // group and supplementary groups only. Stores in `who` the user the run works
    // as ("root" where root owns it); empty where this program is not root. False,
    // with the cause in `error`, where it does not go on.
    virtual bool WorkAsOwnerOf(const std::string& path, const std::string& folder, std::string* who,
                               SystemError* error) = 0;
};

// The owner as this platform has one: owner.posix.cpp changes user as root;
// owner.windows.cpp has no such deployment and changes nothing.
class SystemOwner : public Owner {
public:
    bool WorkAsOwnerOf(const std::string& path, const std::string& folder, std::string* who,
                       SystemError* error) override;
};

}  // namespace conv

#endif
