#include "system/owner.h"

namespace conv {

// Windows has no root that sweeps other users' folders: the run stays the user it is.
bool SystemOwner::WorkAsOwnerOf(const std::string&, const std::string&, std::string*,
                                SystemError*) {
    return true;
}

}  // namespace conv
