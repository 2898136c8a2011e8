#ifndef CONV_SYSTEM_FOLDER_H
#define CONV_SYSTEM_FOLDER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "system/system_error.h"

namespace conv {

// Whether a sweep has its folder to itself.
enum class FolderClaim {
    Taken,           // until this program ends
    SweptByAnother,  // another conv run sweeps it now
    Failed,          // the file system keeps no such claim: the sweep goes on all the same
};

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

    // Claims the folder entered as `base` for this program's sweep alone, so that
    // two sweeps of one folder never run at once; the claim ends with the program,
    // however that ends.
    virtual FolderClaim Claim(const std::string& base) = 0;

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
// as the working folder, its entries named from there, claimed by flock on the
// folder itself; folder.windows.cpp with FindFirstFileExA, its entries named by the
// folder's path, claimed by a file of conv's own in it, open for no one else and
// removed when closed.
class SystemFolder : public Folder {
public:
    SystemFolder() = default;
    ~SystemFolder() override;
    SystemFolder(const SystemFolder&) = delete;
    SystemFolder& operator=(const SystemFolder&) = delete;

    bool IsFolder(const std::string& path) override;
    bool Enter(const std::string& path, std::string* base, SystemError* error) override;
    FolderClaim Claim(const std::string& base) override;
    bool RegularFiles(const std::string& path, std::vector<std::string>* names,
                      SystemError* error) override;
    bool FirstBytes(const std::string& path, std::size_t length, std::string* bytes,
                    SystemError* error) override;

private:
    std::intptr_t claim_ = -1;  // the claim's descriptor or handle while held
};

}  // namespace conv

#endif
