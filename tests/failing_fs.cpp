// A file system for the tests: a real directory passed through, except that reading
// a .wav file fails with EIO from a given byte on, as a disk with a bad sector does,
// and that a rename with flags (RENAME_NOREPLACE) is refused with EINVAL, as NFS
// and many FUSE file systems refuse it; link is there, as it is on those.
//
//   failing_fs DIRECTORY FAIL_FROM MOUNT_POINT [FUSE OPTIONS]
//
// Without -f it returns once mounted and serves in the background until unmounted.
#define FUSE_USE_VERSION 31
#include <fuse.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int g_root = -1;               // the directory passed through
std::uint64_t g_failFrom = 0;  // the first byte of a .wav file that cannot be read

// Paths come as "/name"; the real file is that name under the root.
const char* Under(const char* path) { return path[1] == '\0' ? "." : path + 1; }

bool Failing(const char* path) {
    const std::size_t length = std::strlen(path);
    return length >= 4 && std::strcmp(path + length - 4, ".wav") == 0;
}

int Result(int returned) { return returned < 0 ? -errno : 0; }

void* Init(fuse_conn_info*, fuse_config* config) {
    // The real inode numbers, no caching, and an unlinked open file really gone,
    // so that a program sees what it would see on the directory itself.
    config->use_ino = 1;
    config->hard_remove = 1;
    config->entry_timeout = 0;
    config->attr_timeout = 0;
    config->negative_timeout = 0;
    return nullptr;
}

int GetAttr(const char* path, struct stat* status, fuse_file_info* file) {
    if (file != nullptr) return Result(fstat(static_cast<int>(file->fh), status));
    return Result(fstatat(g_root, Under(path), status, AT_SYMLINK_NOFOLLOW));
}

int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
            fuse_readdir_flags) {
    const int fd = openat(g_root, Under(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -errno;
    DIR* folder = fdopendir(fd);
    if (folder == nullptr) {
        close(fd);
        return -EIO;
    }
    while (const dirent* entry = readdir(folder)) {
        if (fill(buffer, entry->d_name, nullptr, 0, static_cast<fuse_fill_dir_flags>(0)) != 0)
            break;
    }
    closedir(folder);
    return 0;
}

int Open(const char* path, fuse_file_info* file) {
    const int fd = openat(g_root, Under(path), file->flags | O_CLOEXEC);
    if (fd < 0) return -errno;
    file->fh = static_cast<std::uint64_t>(fd);
    // Every read of a failing file reaches Read, none is served from the page cache.
    file->direct_io = Failing(path);
    return 0;
}

int Create(const char* path, mode_t mode, fuse_file_info* file) {
    const int fd = openat(g_root, Under(path), file->flags | O_CREAT | O_CLOEXEC, mode);
    if (fd < 0) return -errno;
    file->fh = static_cast<std::uint64_t>(fd);
    return 0;
}

int Read(const char* path, char* bytes, std::size_t size, off_t offset, fuse_file_info* file) {
    const std::uint64_t from = static_cast<std::uint64_t>(offset);
    if (Failing(path)) {
        if (from >= g_failFrom) return -EIO;
        // The bytes before the bad one are read; the reader's next read fails.
        if (size > g_failFrom - from) size = static_cast<std::size_t>(g_failFrom - from);
    }
    const ssize_t n = pread(static_cast<int>(file->fh), bytes, size, offset);
    return n < 0 ? -errno : static_cast<int>(n);
}

int Write(const char*, const char* bytes, std::size_t size, off_t offset, fuse_file_info* file) {
    const ssize_t n = pwrite(static_cast<int>(file->fh), bytes, size, offset);
    return n < 0 ? -errno : static_cast<int>(n);
}

int Release(const char*, fuse_file_info* file) { return Result(close(static_cast<int>(file->fh))); }

int Fsync(const char*, int dataOnly, fuse_file_info* file) {
    const int fd = static_cast<int>(file->fh);
    return Result(dataOnly ? fdatasync(fd) : fsync(fd));
}

int FsyncDir(const char* path, int, fuse_file_info*) {
    const int fd = openat(g_root, Under(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -errno;
    const int flushed = Result(fsync(fd));
    close(fd);
    return flushed;
}

int Chmod(const char* path, mode_t mode, fuse_file_info* file) {
    if (file != nullptr) return Result(fchmod(static_cast<int>(file->fh), mode));
    return Result(fchmodat(g_root, Under(path), mode, 0));
}

int Utimens(const char* path, const timespec times[2], fuse_file_info* file) {
    if (file != nullptr) return Result(futimens(static_cast<int>(file->fh), times));
    return Result(utimensat(g_root, Under(path), times, AT_SYMLINK_NOFOLLOW));
}

int Truncate(const char* path, off_t size, fuse_file_info* file) {
    if (file != nullptr) return Result(ftruncate(static_cast<int>(file->fh), size));
    const int fd = openat(g_root, Under(path), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return -errno;
    const int truncated = Result(ftruncate(fd, size));
    close(fd);
    return truncated;
}

int Rename(const char* from, const char* to, unsigned int flags) {
    if (flags != 0) return -EINVAL;
    return Result(renameat(g_root, Under(from), g_root, Under(to)));
}

int Link(const char* from, const char* to) {
    return Result(linkat(g_root, Under(from), g_root, Under(to), 0));
}

int Unlink(const char* path) { return Result(unlinkat(g_root, Under(path), 0)); }

int StatFs(const char*, struct statvfs* status) { return Result(fstatvfs(g_root, status)); }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s DIRECTORY FAIL_FROM MOUNT_POINT [FUSE OPTIONS]\n", argv[0]);
        return 2;
    }
    g_root = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (g_root < 0) {
        std::perror(argv[1]);
        return 2;
    }
    char* end = nullptr;
    errno = 0;
    g_failFrom = std::strtoull(argv[2], &end, 10);
    if (errno != 0 || end == argv[2] || *end != '\0') {
        std::fprintf(stderr, "%s: not a byte offset\n", argv[2]);
        return 2;
    }

    fuse_operations operations{};
    operations.init = Init;
    operations.getattr = GetAttr;
    operations.readdir = ReadDir;
    operations.open = Open;
    operations.create = Create;
    operations.read = Read;
    operations.write = Write;
    operations.release = Release;
    operations.fsync = Fsync;
    operations.fsyncdir = FsyncDir;
    operations.chmod = Chmod;
    operations.utimens = Utimens;
    operations.truncate = Truncate;
    operations.rename = Rename;
    operations.link = Link;
    operations.unlink = Unlink;
    operations.statfs = StatFs;

    // FUSE takes the mount point and its options; the directory and the offset are ours.
    std::vector<char*> fuseArguments{argv[0]};
    for (int i = 3; i < argc; ++i) fuseArguments.push_back(argv[i]);
    return fuse_main(static_cast<int>(fuseArguments.size()), fuseArguments.data(), &operations,
                     nullptr);
}
