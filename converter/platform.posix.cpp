#include "converter/platform.posix.h"

#include "settings/file.posix.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace conv {

namespace {

// An open file's bytes; the descriptor is the reader's own.
class FileBytes : public ByteReader {
public:
    FileBytes(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    ~FileBytes() override { close(fd_); }
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;

    std::uint64_t Size() override { return size_; }

    bool Read(std::uint64_t offset, std::size_t length, std::string& bytes) override {
        bytes.resize(length);
        std::size_t got = 0;
        while (got < length) {
            const ssize_t n = pread(fd_, &bytes[got], length - got, static_cast<off_t>(offset + got));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        bytes.resize(got);
        return true;
    }

private:
    int fd_;
    std::uint64_t size_;
};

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

// Makes a change of `path`'s folder (a file created or removed) durable.
bool FlushFolderOf(const std::string& path) {
    std::string folder = DirectoryOf(path, PosixStyle());
    if (folder.empty()) folder = ".";
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    // A file system that cannot flush a folder says so with EINVAL: nothing more to do there.
    const bool flushed = fsync(fd) == 0 || errno == EINVAL;
    close(fd);
    return flushed;
}

}  // namespace

PosixPlatform::PosixPlatform(int argc, char** argv) : argc_(argc), argv_(argv) {
    std::signal(SIGPIPE, SIG_IGN);
    // A caller that ignores SIGCHLD would have the encoder reaped unseen.
    std::signal(SIGCHLD, SIG_DFL);
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) open("/dev/null", O_RDWR);
    }
}

PosixPlatform::~PosixPlatform() { DiscardOutput(); }

PathStyle PosixPlatform::Style() const { return PosixStyle(); }

int PosixPlatform::ExecutablePath(std::string& path) {
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) return errno;
        if (static_cast<std::size_t>(length) < buffer.size()) {
            path.assign(buffer.data(), static_cast<std::size_t>(length));
            return 0;
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string PosixPlatform::FirstArgument() {
    // An empty argument is skipped, as an empty quoted one is on Windows.
    for (int i = 1; i < argc_; ++i) {
        if (argv_[i][0] != '\0') return argv_[i];
    }
    return std::string();
}

void PosixPlatform::Write(const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = write(STDOUT_FILENO, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        written += static_cast<std::size_t>(n);
    }
}

int PosixPlatform::StartEncoder(const EncoderCall& call) {
    std::vector<std::string> words{call.encoderPath};
    words.insert(words.end(), call.options.begin(), call.options.end());
    words.push_back(call.inputPath);
    words.push_back(call.outputPath);
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(&word[0]);
    argv.push_back(nullptr);

    // The encoder's console output is not ours to pass on, and it gets no descriptor but these.
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&files, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&files, STDERR_FILENO + 1);

    // Our SIGPIPE setting is ours alone.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    const int error =
        posix_spawn(&encoder_, call.encoderPath.c_str(), &files, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&files);
    if (error != 0) encoder_ = -1;
    return error;
}

void PosixPlatform::WaitForEncoder() {
    pid_t ended;
    do {
        ended = waitpid(encoder_, &waitStatus_, 0);
    } while (ended < 0 && errno == EINTR);
    waited_ = ended == encoder_;
}

bool PosixPlatform::EncoderExitCode(std::uint32_t& code) {
    if (!waited_) return false;
    if (WIFEXITED(waitStatus_)) {
        code = static_cast<std::uint32_t>(WEXITSTATUS(waitStatus_));
    } else if (WIFSIGNALED(waitStatus_)) {
        code = 128 + static_cast<std::uint32_t>(WTERMSIG(waitStatus_));
    } else {
        return false;
    }
    return true;
}

void PosixPlatform::CloseEncoder() {
    // Nothing stays open: waiting has already released the ended process.
    encoder_ = -1;
}

bool PosixPlatform::InspectFile(const std::string& path, FileVersion& facts) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0) return false;
    facts = VersionOf(status);
    return true;
}

Reservation PosixPlatform::ReserveOutput(const std::string& path, const FileVersion& source) {
    // O_EXCL fails on any entry already there, a link (dangling or not) included.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return errno == EEXIST ? Reservation::AlreadyThere : Reservation::Failed;
    struct stat status;
    // The encoder must be able to write it, even for a read-only recording.
    if (fstat(fd, &status) != 0 || fchmod(fd, (source.mode & 0777) | S_IWUSR) != 0) {
        close(fd);
        unlink(path.c_str());
        return Reservation::Failed;
    }
    output_ = fd;
    outputPath_ = path;
    reserved_ = VersionOf(status);
    return Reservation::Reserved;
}

bool PosixPlatform::OutputIsReserved() {
    struct stat status;
    return output_ >= 0 && lstat(outputPath_.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           SameFile(VersionOf(status), reserved_) && status.st_size > 0;
}

std::unique_ptr<ByteReader> PosixPlatform::ReadOutput() {
    if (output_ < 0) return nullptr;
    return BytesOf(fcntl(output_, F_DUPFD_CLOEXEC, 0));
}

std::unique_ptr<ByteReader> PosixPlatform::ReadSource(const std::string& path) {
    // Without O_NONBLOCK a FIFO in the source's place would hold the run forever.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    return BytesOf(fd);
}

bool PosixPlatform::KeepOutput(const FileVersion& source) {
    if (output_ < 0) return false;
    // The recording's own bits and date; that these take is not worth failing for.
    fchmod(output_, source.mode);
    const timespec times[2] = {{0, UTIME_OMIT},
                               {static_cast<time_t>(source.modified / 1000000000),
                                static_cast<long>(source.modified % 1000000000)}};
    futimens(output_, times);
    const bool flushed = fsync(output_) == 0 && FlushFolderOf(outputPath_);
    ReleaseOutput();
    return flushed;
}

void PosixPlatform::DiscardOutput() {
    if (output_ < 0) return;
    // Only the file conv made goes: whatever else has taken its name stays.
    struct stat status;
    if (lstat(outputPath_.c_str(), &status) == 0 && SameFile(VersionOf(status), reserved_)) {
        unlink(outputPath_.c_str());
    }
    ReleaseOutput();
}

void PosixPlatform::ReleaseOutput() {
    close(output_);
    output_ = -1;
}

bool PosixPlatform::RemoveSource(const std::string& path) {
    if (unlink(path.c_str()) != 0) return false;
    FlushFolderOf(path);
    return true;
}

}  // namespace conv
