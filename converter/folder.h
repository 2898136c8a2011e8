#ifndef CONV_CONVERTER_FOLDER_H
#define CONV_CONVERTER_FOLDER_H

#include <string>
#include <vector>

namespace conv {

// What a folder held when it was listed: the names of its regular files, or why
// it could not be listed.
struct FolderListing {
    std::vector<std::string> files;  // names alone, in no set order
    std::string error;               // the system's words; empty when it was listed
};

// A folder's entries as the file system shows them. One per platform, a fake in the tests.
class Folder {
public:
    virtual ~Folder() = default;

    // True when `path` names a folder (a link to one followed).
    virtual bool IsFolder(const std::string& path) = 0;

    // The regular files directly in the folder `path`: no folders, links,
    // devices or pipes, nothing of its subfolders.
    virtual FolderListing RegularFiles(const std::string& path) = 0;
};

// The folders as this platform lists them: folder.posix.cpp with readdir,
// folder.windows.cpp with FindFirstFileExA.
class SystemFolder : public Folder {
public:
    bool IsFolder(const std::string& path) override;
    FolderListing RegularFiles(const std::string& path) override;
};

}  // namespace conv

#endif
