#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "identity/file_version.posix.h"
#include "identity/names.posix.h"
#include "identity/private_name.h"
#include "rules/paths.h"
#include "system/file_bytes.h"
#include "system/files.h"

namespace conv {

long long ReadAt(NativeFile file, std::uint64_t offset, char* into, std::size_t length) {
    for (;;) {
        const ssize_t n = pread(static_cast<int>(file), into, length, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

long long WriteAt(NativeFile file, std::uint64_t offset, const char* from, std::size_t length) {
    for (;;) {
        const ssize_t n = pwrite(static_cast<int>(file), from, length, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

void CloseNativeFile(NativeFile file) { close(static_cast<int>(file)); }

bool KeepIfRegular(NativeFile file, std::uint64_t* size, SystemError* error) {
    const int fd = static_cast<int>(file);
    struct stat status;
    if (fd < 0 || fstat(fd, &status) != 0) {
        *error = LastSystemError();
        if (fd >= 0) close(fd);
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        *error = SystemError{0, "not a regular file"};
        close(fd);
        return false;
    }
    *size = static_cast<std::uint64_t>(status.st_size);
    return true;
}

namespace {

// The mark a run's output carries from the moment it has its name until the run
// has done with the recording: the recording it is for (IdentityText), or that it
// is unwanted (kUnwantedMark). The run also holds the file locked (flock) until it
// ends, however it ends, so that a mark without a lock is a cut-off run's.
constexpr char kRunMark[] = "user.conv.recording";

// The mark on the open file `fd`; empty where it has none.
std::string MarkOf(int fd) {
    char mark[128];
    const ssize_t length = fgetxattr(fd, kRunMark, mark, sizeof mark);
    return length > 0 ? std::string(mark, static_cast<std::size_t>(length)) : std::string();
}

// A file system without extended attributes keeps no mark: what a cut-off run
// leaves there blocks the next, as any other file would.
void SetMark(int fd, const std::string& mark) {
    fsetxattr(fd, kRunMark, mark.data(), mark.size(), 0);
}

// Locks the new output `fd`, gives it the recording's bits (and write for its
// owner, for the encoder, even for a read-only recording) and marks it for the
// recording. A file system that keeps no modes (FAT) refuses the bits, and there
// the file is writable as made. False, with errno set, when the lock or the bits fail.
bool LockAndMark(int fd, const FileVersion& source) {
    if (flock(fd, LOCK_EX) != 0) return false;
    if (fchmod(fd, (source.mode & 0777) | S_IWUSR) != 0 && errno != ENOSYS && errno != EPERM &&
        errno != ENOTSUP)
        return false;
    SetMark(fd, IdentityText(source));
    return true;
}

// Creates `path` as a new file that has its mark and lock from the moment it has
// its name: made without one (O_TMPFILE), marked, then linked to it, which never
// replaces an entry. Where the file system makes no such file, it is created at
// its name (O_EXCL, which refuses any entry, a link too) and marked after. The
// open file, or -1 with the reason in `error` (EEXIST: an entry has the name).
int CreateMarked(const std::string& path, const FileVersion& source, SystemError* error) {
    const int unnamed =
        open(FolderOf(path, PosixStyle()).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (unnamed >= 0) {
        const std::string self = "/proc/self/fd/" + std::to_string(unnamed);
        if (LockAndMark(unnamed, source) &&
            linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            return unnamed;
        }
        *error = LastSystemError();
        close(unnamed);
        // Refused for the name or the file itself; only where /proc cannot make
        // the link is it left to the other way.
        if (error->code != ENOENT) return -1;
    }
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = LastSystemError();
        return -1;
    }
    if (!LockAndMark(fd, source)) {
        *error = LastSystemError();
        close(fd);
        unlink(path.c_str());
        return -1;
    }
    return fd;
}

// The file at `path`, open, when a run made it and is gone: it carries a mark and
// no live run holds it; -1 otherwise (another program's file, a link, a kept Opus
// file, a file a run still works on, and then `live` tells whether it is that).
// Its mark in `mark`; the lock stays held.
int OpenLeftByCutOffRun(const std::string& path, std::string* mark, bool* live) {
    *live = false;
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat status, named;
    *mark = MarkOf(fd);
    const bool locked = !mark->empty() && flock(fd, LOCK_EX | LOCK_NB) == 0;
    *live = !mark->empty() && !locked && errno == EWOULDBLOCK;
    if (locked && fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
        lstat(path.c_str(), &named) == 0 && SameFile(VersionOf(named), VersionOf(status))) {
        return fd;
    }
    close(fd);
    return -1;
}

// The output file, open from its creation until the run ends.
class PosixReservedOutput : public ReservedOutput {
public:
    PosixReservedOutput(int fd, std::string path, const FileVersion& reserved)
        : fd_(fd), path_(std::move(path)), reserved_(reserved) {}
    ~PosixReservedOutput() override {
        if (!kept_) Discard();
        close(fd_);
    }
    PosixReservedOutput(const PosixReservedOutput&) = delete;
    PosixReservedOutput& operator=(const PosixReservedOutput&) = delete;

    bool StillReserved() override {
        struct stat status;
        return lstat(path_.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
               SameFile(VersionOf(status), reserved_) && status.st_size > 0;
    }

    std::unique_ptr<ByteReader> Read(SystemError* error) override {
        return RegularFileBytes(Reopened(O_RDONLY), error);
    }

    std::unique_ptr<ByteWriter> Write() override {
        const int fd = Reopened(O_RDWR);
        return fd < 0 ? nullptr : std::make_unique<FileWriter>(fd);
    }

    bool Flush(const FileVersion& source, SystemError* error) override {
        // The recording's own bits and date; that these take is not worth failing for.
        fchmod(fd_, source.mode);
        const timespec times[2] = {{0, UTIME_OMIT},
                                   {static_cast<time_t>(source.modified / 1000000000),
                                    static_cast<long>(source.modified % 1000000000)}};
        futimens(fd_, times);
        if (fsync(fd_) == 0 && FlushFolderOf(path_)) return true;
        *error = LastSystemError();
        return false;
    }

    // A mark left by a kill before this is harmless: its recording is gone.
    void Keep() override {
        kept_ = true;
        fremovexattr(fd_, kRunMark);
    }

private:
    // A handle of the file's own, opened now (`access`: O_RDONLY or O_RDWR) where the
    // name is still this file's, as fusefat (FAT) reads nothing through one opened
    // before the encoder's own, and a cut-off run's file is handed over read-only;
    // conv's own handle where another file has its name, or the open is refused.
    int Reopened(int access) {
        const int fd = open(path_.c_str(), access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat status;
        if (fd >= 0 && fstat(fd, &status) == 0 && SameFile(VersionOf(status), reserved_)) return fd;
        if (fd >= 0) close(fd);
        return fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    }

    // Only the file conv made goes, whatever else has taken its name; its going is
    // flushed, so that a power cut cannot bring it back beside the recording.
    void Discard() {
        struct stat status;
        if (lstat(path_.c_str(), &status) != 0 || !SameFile(VersionOf(status), reserved_)) return;
        if (unlink(path_.c_str()) == 0) {
            FlushFolderOf(path_);
        } else {
            SetMark(fd_, kUnwantedMark);
        }
    }

    int fd_;
    std::string path_;
    FileVersion reserved_;
    bool kept_ = false;
};

// The private names the recording at `path` may be given, beside it: the folder's
// limit on a name is asked of the system once for them all.
class PrivatePaths {
public:
    explicit PrivatePaths(const std::string& path)
        : name_(path.substr(path.rfind('/') + 1)),
          prefix_(path.substr(0, path.size() - name_.size())),
          limit_(NameLimitOf(FolderOf(path, PosixStyle()))) {}

    // The path of the `attempt`th.
    std::string At(int attempt) const { return prefix_ + PrivateNameFor(name_, limit_, attempt); }

private:
    std::string name_, prefix_;  // the name in the folder, and what comes before it
    long limit_;
};

// Gives `from` the name `to` where nothing has it, adding to `shortfalls` when the
// file system allowed only an unguarded rename.
bool RenameNoted(const std::string& from, const std::string& to, Shortfalls* shortfalls) {
    const Renaming renaming = RenameWhereNothingIs(from, to);
    if (renaming == Renaming::Unguarded) {
        shortfalls->push_back(
            "the file system refuses both a rename that keeps to a free name "
            "and a second name, so " +
            to + " was looked up free just before it was taken");
    }
    return renaming != Renaming::Refused;
}

// Removes the recording open as `fd`, under conv's read lease, so that no program
// that opens it for writing meanwhile is handed a removed file: such an open waits
// on the lease and breaks it. The recording is first given a private name, the
// first of its own that is free, so that no new open finds it; if the lease was
// broken by then, it gets its name back (never over another file) and stays as it
// was; otherwise it goes. Throughout, conv holds it locked (flock), so that a later
// run finding it under that name can tell whether a live run still removes it.
Removal RemoveLeased(const std::string& path, int fd, const struct stat& opened,
                     Shortfalls* shortfalls, SystemError* error) {
    // A program of its own that locks it, as a recorder may, is one still at work.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) return Removal::InUse;
    const PrivatePaths privatePaths(path);
    std::string aside;
    for (int attempt = 0; aside.empty(); ++attempt) {
        if (attempt == kPrivateNames) {
            *error = {EEXIST,
                      "every private name it could be given while it is deleted is "
                      "taken (" +
                          privatePaths.At(0) + " and the rest)"};
            return Removal::Failed;
        }
        const std::string candidate = privatePaths.At(attempt);
        if (RenameNoted(path, candidate, shortfalls)) {
            aside = candidate;
        } else if (errno != EEXIST) {
            *error = LastSystemError();
            return Removal::Failed;
        }
    }
    struct stat moved;
    const bool same =
        lstat(aside.c_str(), &moved) == 0 && SameFile(VersionOf(moved), VersionOf(opened));
    // A lease being broken reads as the type it is to become.
    if (same && fcntl(fd, F_GETLEASE) == F_RDLCK && unlink(aside.c_str()) == 0) {
        return Removal::Removed;
    }
    if (!RenameNoted(aside, path, shortfalls)) {
        const SystemError refused = LastSystemError();
        *error = {refused.code, "it is left as " + aside + ": " + refused.words};
        return Removal::Failed;
    }
    return same ? Removal::InUse : Removal::Changed;
}

// What came of asking for a read lease on an open file.
enum class Lease {
    Taken,       // nobody has it open for writing; conv holds the lease
    WriterOpen,  // the system refuses it while anyone has the file open for writing
    NotOffered,  // no leases here (network file systems), or not for this user
};

// Asks for a read lease on `fd`, its break told by SIGIO (which conv holds back).
Lease TakeReadLease(int fd) {
    fcntl(fd, F_SETSIG, SIGIO);
    if (fcntl(fd, F_SETLEASE, F_RDLCK) == 0) return Lease::Taken;
    return errno == EAGAIN ? Lease::WriterOpen : Lease::NotOffered;
}

// The lease's own signal, sent by the kernel when a writer's open broke it, has
// done its work once the lease is gone: it must not be taken for a request to
// stop. One sent by another program stays pending, for conv to end by it.
void ForgetLeaseBreaks() {
    sigset_t lease;
    sigemptyset(&lease);
    sigaddset(&lease, SIGIO);
    const timespec now{0, 0};
    siginfo_t info;
    bool sentByAProgram = false;
    while (sigtimedwait(&lease, &info, &now) == SIGIO) sentByAProgram |= info.si_code <= 0;
    if (sentByAProgram) raise(SIGIO);
}

}  // namespace

std::string SystemFiles::LongName(const std::string& path, const PathStyle&) { return path; }

bool SystemFiles::Inspect(const std::string& path, FileVersion* version, SystemError* error) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0) {
        *error = LastSystemError();
        return false;
    }
    *version = VersionOf(status);
    return true;
}

EntryKind SystemFiles::KindOf(const std::string& path) {
    struct stat status;
    if (lstat(path.c_str(), &status) != 0) return EntryKind::Missing;
    if (S_ISREG(status.st_mode)) return EntryKind::Regular;
    if (S_ISLNK(status.st_mode)) return EntryKind::Link;
    if (S_ISDIR(status.st_mode)) return EntryKind::Folder;
    if (S_ISFIFO(status.st_mode)) return EntryKind::Pipe;
    if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) return EntryKind::Device;
    if (S_ISSOCK(status.st_mode)) return EntryKind::Socket;
    return EntryKind::Other;
}

Reclaim SystemFiles::ReclaimName(const std::string& path, std::string* privateName,
                                 SystemError* error) {
    const PrivatePaths privatePaths(path);
    for (int attempt = 0; attempt < kPrivateNames; ++attempt) {
        const std::string aside = privatePaths.At(attempt);
        const int fd = open(aside.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat status;
        // The lock its removing run holds until it is gone or named again.
        const bool left =
            fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0;
        Reclaim reclaim = Reclaim::NoneLeft;
        if (left) {
            *privateName = aside;
            if (RenameWhereNothingIs(aside, path) != Renaming::Refused) {
                FlushFolderOf(path);
                reclaim = Reclaim::NameBack;
            } else if (errno == EEXIST) {
                reclaim = Reclaim::Blocked;
            } else {
                *error = LastSystemError();
                reclaim = Reclaim::Failed;
            }
        }
        close(fd);
        if (reclaim != Reclaim::NoneLeft) return reclaim;
    }
    return Reclaim::NoneLeft;
}

Reservation SystemFiles::Reserve(const std::string& path, const FileVersion& source,
                                 std::unique_ptr<ReservedOutput>* output, SystemError* error) {
    int fd = CreateMarked(path, source, error);
    if (fd < 0 && error->code == EEXIST) {
        // Only a file a cut-off run left is taken: one for this recording as it is
        // now is handed over, an unwanted one goes; any other is left alone.
        std::string mark;
        bool live = false;
        const int left = OpenLeftByCutOffRun(path, &mark, &live);
        if (left < 0) return live ? Reservation::HeldByLiveRun : Reservation::AlreadyThere;
        struct stat status;
        if (mark == IdentityText(source) && fstat(left, &status) == 0) {
            *output = std::make_unique<PosixReservedOutput>(left, path, VersionOf(status));
            return Reservation::LeftByCutOffRun;
        }
        const bool removed =
            mark == kUnwantedMark && unlink(path.c_str()) == 0 && FlushFolderOf(path);
        close(left);
        if (!removed) return Reservation::AlreadyThere;
        fd = CreateMarked(path, source, error);
    }
    if (fd < 0) return error->code == EEXIST ? Reservation::AlreadyThere : Reservation::Failed;
    struct stat status;
    if (fstat(fd, &status) != 0) {
        *error = LastSystemError();
        close(fd);
        unlink(path.c_str());
        return Reservation::Failed;
    }
    *output = std::make_unique<PosixReservedOutput>(fd, path, VersionOf(status));
    return Reservation::Reserved;
}

bool SystemFiles::HeldForWriting(const std::string& path, SystemError* error) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = LastSystemError();
        return false;
    }
    const Lease lease = TakeReadLease(fd);
    close(fd);
    if (lease == Lease::Taken) ForgetLeaseBreaks();
    return lease == Lease::WriterOpen;
}

std::unique_ptr<ByteReader> SystemFiles::ReadSource(const std::string& path, SystemError* error) {
    // Without O_NONBLOCK a FIFO in the source's place would hold the run forever.
    return RegularFileBytes(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC), error);
}

std::unique_ptr<ByteReader> SystemFiles::ReadSourceIfUntouched(const std::string& path,
                                                               const FileVersion& converted) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat status;
    if (fd >= 0 && (fstat(fd, &status) != 0 || !Untouched(converted, VersionOf(status)))) {
        close(fd);
        return nullptr;
    }
    // A file that changed, or cannot be read, is the proof's to refuse, with its own reason.
    SystemError unread;
    return RegularFileBytes(fd, &unread);
}

Removal SystemFiles::RemoveSource(const std::string& path, const FileVersion& converted,
                                  Shortfalls* shortfalls, SystemError* error) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = LastSystemError();
        return Removal::Failed;
    }
    Removal removal;
    const Lease lease = TakeReadLease(fd);
    struct stat status;
    if (lease == Lease::WriterOpen) {
        removal = Removal::InUse;
    } else if (lease == Lease::NotOffered) {
        // Nothing tells of a writer, so a recorder may still be at it.
        removal = Removal::WriterUnknown;
    } else if (fstat(fd, &status) != 0 || !Untouched(converted, VersionOf(status))) {
        // Told under the lease: a writer that appended and closed just before it shows.
        removal = Removal::Changed;
    } else {
        removal = RemoveLeased(path, fd, status, shortfalls, error);
    }
    close(fd);
    if (lease == Lease::Taken) ForgetLeaseBreaks();
    if (removal == Removal::Removed) FlushFolderOf(path);
    return removal;
}

}  // namespace conv
