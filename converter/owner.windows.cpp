#include "converter/owner.h"

namespace conv {

const char* const Owner::kOpenFolder = "may be changed by users other than its owner";

// Windows has no root that sweeps other users' folders: the run stays the user it is.
bool SystemOwner::WorkAsOwnerOf(const std::string&, const std::string&, std::string*,
                                SystemError*) {
    return true;
}

}  // namespace conv
