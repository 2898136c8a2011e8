#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "converter/file_bytes.h"
#include "converter/paths.h"
#include "converter/system.h"
#include "identity/file_version.posix.h"
#include "identity/names.posix.h"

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

namespace {

// A reader over `fd` when it is a regular file (nothing else is a recording);
// closes `fd` otherwise.
std::unique_ptr<ByteReader> BytesOf(int fd) {
    struct stat status;
    if (fd < 0) return nullptr;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return nullptr;
    }
    return std::make_unique<FileBytes>(fd, static_cast<std::uint64_t>(status.st_size));
}

// The mark a run's output carries while the run works on it: which recording
// it is for (its file, size and date). The run also holds the file locked (flock)
// until it ends, however it ends, so that a mark without a lock is a cut-off run's.
constexpr char kRunMark[] = "user.conv.recording";

// Removes the file at `path` when a run for the recording `source`, as it is now,
// made it and was cut off (killed, or the power lost) before it could keep or
// remove it: the file carries that recording's mark and no live run holds it.
// Anything else (an earlier recording's Opus file, another program's, a file a
// run still works on) is left alone. True when removed.
bool RemoveCutOffOutput(const std::string& path, const FileVersion& source) {
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    bool removed = false;
    struct stat status, named;
    char mark[128];
    const ssize_t length = fgetxattr(fd, kRunMark, mark, sizeof mark);
    if (length > 0 && std::string(mark, static_cast<std::size_t>(length)) == IdentityText(source) &&
        flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &status) == 0 &&
        lstat(path.c_str(), &named) == 0 && SameFile(VersionOf(named), VersionOf(status))) {
        removed = unlink(path.c_str()) == 0 && FlushFolderOf(path);
    }
    close(fd);
    return removed;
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

    std::unique_ptr<ByteReader> Read() override { return BytesOf(fcntl(fd_, F_DUPFD_CLOEXEC, 0)); }

    std::unique_ptr<ByteWriter> Write() override {
        const int own = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
        return own < 0 ? nullptr : std::make_unique<FileWriter>(own);
    }

    bool Flush(const FileVersion& source) override {
        // Whole and about to be kept: no later run may take it for a cut-off one's.
        if (fremovexattr(fd_, kRunMark) != 0 && errno != ENODATA && errno != ENOTSUP) return false;
        // The recording's own bits and date; that these take is not worth failing for.
        fchmod(fd_, source.mode);
        const timespec times[2] = {{0, UTIME_OMIT},
                                   {static_cast<time_t>(source.modified / 1000000000),
                                    static_cast<long>(source.modified % 1000000000)}};
        futimens(fd_, times);
        return fsync(fd_) == 0 && FlushFolderOf(path_);
    }

    void Keep() override { kept_ = true; }

private:
    // Only the file conv made goes, whatever else has taken its name; its going is
    // flushed, so that a power cut cannot bring it back beside the recording.
    void Discard() {
        struct stat status;
        if (lstat(path_.c_str(), &status) == 0 && SameFile(VersionOf(status), reserved_) &&
            unlink(path_.c_str()) == 0) {
            FlushFolderOf(path_);
        }
    }

    int fd_;
    std::string path_;
    FileVersion reserved_;
    bool kept_ = false;
};

// A name of conv's own in the recording's folder, for the moment between the
// check and the removal.
std::string PrivateNameFor(const std::string& path) {
    return path + ".conv-" + std::to_string(getpid()) + ".removing";
}

// Removes the recording open as `fd`, under conv's read lease, so that no program
// that opens it for writing meanwhile is handed a removed file: such an open waits
// on the lease and breaks it. The recording is first given a name of conv's own, so
// that no new open finds it; if the lease was broken by then, it gets its name
// back (never over another file) and stays as it was; otherwise it goes.
Removal RemoveLeased(const std::string& path, int fd, const struct stat& opened,
                     SystemError* error) {
    const std::string aside = PrivateNameFor(path);
    if (!RenameWhereNothingIs(path, aside)) {
        *error = LastSystemError();
        return Removal::Failed;
    }
    struct stat moved;
    const bool same =
        lstat(aside.c_str(), &moved) == 0 && SameFile(VersionOf(moved), VersionOf(opened));
    // A lease being broken reads as the type it is to become.
    if (same && fcntl(fd, F_GETLEASE) == F_RDLCK && unlink(aside.c_str()) == 0) {
        return Removal::Removed;
    }
    if (!RenameWhereNothingIs(aside, path)) {
        *error = LastSystemError();
        return Removal::Failed;
    }
    return same ? Removal::InUse : Removal::Changed;
}

// What came of asking for a read lease on an open file.
enum class Lease {
    Taken,       // nobody has it open for writing; conv holds the lease
    WriterOpen,  // the system refuses it while anyone has the file open for writing
    NotOffered,  // no leases here (some network file systems), or not for this user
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

Reservation SystemFiles::Reserve(const std::string& path, const FileVersion& source,
                                 std::unique_ptr<ReservedOutput>* output, SystemError* error) {
    // O_EXCL fails on any entry already there, a link (dangling or not) included;
    // only a file this very recording's cut-off run left behind is taken away.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) {
        if (!RemoveCutOffOutput(path, source)) return Reservation::AlreadyThere;
        fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    }
    if (fd < 0) {
        if (errno == EEXIST) return Reservation::AlreadyThere;
        *error = LastSystemError();
        return Reservation::Failed;
    }
    struct stat status;
    // The encoder must be able to write it, even for a read-only recording.
    if (flock(fd, LOCK_EX) != 0 || fstat(fd, &status) != 0 ||
        fchmod(fd, (source.mode & 0777) | S_IWUSR) != 0) {
        *error = LastSystemError();
        close(fd);
        unlink(path.c_str());
        return Reservation::Failed;
    }
    // A file system without extended attributes keeps no mark: what a cut-off
    // run leaves there blocks the next, as any other file would.
    const std::string mark = IdentityText(source);
    fsetxattr(fd, kRunMark, mark.data(), mark.size(), 0);
    *output = std::make_unique<PosixReservedOutput>(fd, path, VersionOf(status));
    return Reservation::Reserved;
}

bool SystemFiles::HeldForWriting(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const Lease lease = TakeReadLease(fd);
    close(fd);
    if (lease == Lease::Taken) ForgetLeaseBreaks();
    return lease == Lease::WriterOpen;
}

std::unique_ptr<ByteReader> SystemFiles::ReadSource(const std::string& path) {
    // Without O_NONBLOCK a FIFO in the source's place would hold the run forever.
    return BytesOf(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
}

std::unique_ptr<ByteReader> SystemFiles::ReadSourceIfUntouched(const std::string& path,
                                                               const FileVersion& converted) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat status;
    if (fd >= 0 && (fstat(fd, &status) != 0 || !Untouched(converted, VersionOf(status)))) {
        close(fd);
        return nullptr;
    }
    return BytesOf(fd);
}

Removal SystemFiles::RemoveSource(const std::string& path, const FileVersion& converted,
                                  SystemError* error) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = LastSystemError();
        return Removal::Failed;
    }
    Removal removal;
    // Where no lease is offered, nothing tells of a writer either way, and the
    // recording is removed as it stands.
    const Lease lease = TakeReadLease(fd);
    struct stat status;
    if (lease == Lease::WriterOpen) {
        removal = Removal::InUse;
    } else if (fstat(fd, &status) != 0 || !Untouched(converted, VersionOf(status))) {
        // Told under the lease: a writer that appended and closed just before it shows.
        removal = Removal::Changed;
    } else if (lease == Lease::Taken) {
        removal = RemoveLeased(path, fd, status, error);
    } else {
        struct stat named;
        if (stat(path.c_str(), &named) != 0 || !SameFile(VersionOf(named), VersionOf(status))) {
            removal = Removal::Changed;
        } else if (unlink(path.c_str()) != 0) {
            *error = LastSystemError();
            removal = Removal::Failed;
        } else {
            removal = Removal::Removed;
        }
    }
    close(fd);
    if (lease == Lease::Taken) ForgetLeaseBreaks();
    if (removal == Removal::Removed) FlushFolderOf(path);
    return removal;
}

}  // namespace conv
