#ifndef CONV_TESTS_FAKES_OWNER_H
#define CONV_TESTS_FAKES_OWNER_H

#include <string>

#include "system/owner.h"

namespace conv {

// The user a run is done as: `who` (none changed where empty), or a refusal.
class FakeOwner : public Owner {
public:
    std::string who;
    bool folderOpenToOthers = false;  // refused as root refuses such a folder
    std::string askedFor;             // the folder it was last asked about

    bool WorkAsOwnerOf(const std::string&, const std::string& folder, std::string* worksAs,
                       SystemError* error) override {
        askedFor = folder;
        if (folderOpenToOthers) {
            *error = {0, kOpenFolder};
            return false;
        }
        *worksAs = who;
        return true;
    }
};

}  // namespace conv

#endif
