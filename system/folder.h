#ifndef CONV_SYSTEM_FOLDER_H
#define CONV_SYSTEM_FOLDER_H

#include <cstddef>
#include <string>
#include <vector>

#include "system/system_error.h"

namespace conv {

// A folder's entries as the file system shows them. One per platform, a fake in the tests.
class Folder {
public:
    virtual ~Folder() = default;

    // True when `path` names a folder (a link to one followed).
    virtual bool IsFolder(const std::string& path) = 0;

    // Makes `path` the folder worked in, the very one it names now, whatever that
    // path comes to name later (another folder, a link put in its place), and
    // stores in `base` how its entries are named from then on. False, with the
    // reason in `error`, when it cannot be entered.
    virtual bool Enter(const std::string& path, std::string* base, SystemError* error) = 0;

    // Stores the names of the regular files directly in the folder `path`, in no
    // set order: no folders, links, devices or pipes, nothing of its subfolders.
    // False, with the reason in `error`, when it cannot be listed.
    virtual bool RegularFiles(const std::string& path, std::vector<std::string>* names,
                              SystemError* error) = 0;

    // Stores up to `length` bytes from the start of the regular file `path` (a
    // link never followed, nothing that could block opened), fewer only where
    // it is shorter. False, with the reason in `error`, when it cannot be read.
    virtual bool FirstBytes(const std::string& path, std::size_t length, std::string* bytes,
                            SystemError* error) = 0;
};

// The folders as this platform lists them: folder.posix.cpp with readdir, entered
// as the working folder, its entries named from there; folder.windows.cpp with
// FindFirstFileExA, its entries named by the folder's path.
class SystemFolder : public Folder {
public:
    bool IsFolder(const std::string& path) override;
    bool Enter(const std::string& path, std::string* base, SystemError* error) override;
    bool RegularFiles(const std::string& path, std::vector<std::string>* names,
                      SystemError* error) override;
    bool FirstBytes(const std::string& path, std::size_t length, std::string* bytes,
                    SystemError* error) override;
};

}  // namespace conv

#endif
