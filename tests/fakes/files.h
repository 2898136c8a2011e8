#ifndef CONV_TESTS_FAKES_FILES_H
#define CONV_TESTS_FAKES_FILES_H

#include <atomic>
#include <map>
#include <memory>
#include <string>

#include "identity/file_version.h"
#include "system/files.h"
#include "tests/string_bytes.h"

namespace conv {

// One file of the fake file system.
struct FakeFile {
    std::string bytes;
    FileVersion version;
    std::string mark;   // a run's mark on its output: IdentityText of its recording, or unwanted
    bool held = false;  // a live run holds it
};

// A file system in memory, with the failures a disk or a folder can have.
class FakeFiles : public Files {
public:
    std::map<std::string, FakeFile> entries;
    bool reserveFails = false;
    bool flushFails = false;
    bool outputUnreadable = false;  // the output cannot be read back through conv's handle
    bool removeFails = false;
    bool outputStays = false;           // another program holds the output: it cannot be removed
    bool sourceHeldForWriting = false;  // another program still writes the recording
    bool leaseNotOffered = false;       // nothing tells whether one does
    std::map<std::string, EntryKind> kinds;        // entries that are no regular file
    std::map<std::string, std::string> sameFiles;  // a second name and the file it is
    std::string leftUnder;                         // a cut-off run's private name for the recording
    std::map<std::string, std::string> longNames;  // short names and the long ones they stand for
    std::atomic<std::uint64_t>* sourceRead = nullptr;  // where set, counts the source's bytes read

    // Creates `path` as a new file, or writes into the file there as a program
    // writing in place does: the same file, its size and date changed.
    // "./name", as the encoder may be told a name, is "name".
    void Write(const std::string& path, const std::string& bytes, std::uint32_t mode = 0640) {
        FakeFile& file = entries[path.compare(0, 2, "./") == 0 ? path.substr(2) : path];
        if (!file.version.exists) {
            file.version.exists = file.version.regular = true;
            file.version.volume = 3;
            file.version.index = nextIndex_++;
            file.version.mode = mode;
            file.version.modified = 1234;
        } else {
            ++file.version.modified;
        }
        file.bytes = bytes;
        file.version.size = bytes.size();
    }
    // Puts a new file in `path`'s place, as a save through a temporary file does.
    void Replace(const std::string& path, const std::string& bytes) {
        entries.erase(path);
        Write(path, bytes);
    }
    bool Has(const std::string& path) const { return entries.count(path) != 0; }
    const FakeFile& At(const std::string& path) const { return entries.at(path); }

    std::string LongName(const std::string& path, const PathStyle&) override {
        const auto found = longNames.find(path);
        return found != longNames.end() ? found->second : path;
    }
    bool Inspect(const std::string& path, FileVersion* version, SystemError* error) override {
        const auto same = sameFiles.find(path);
        const std::string& file = same != sameFiles.end() ? same->second : path;
        if (!Has(file)) {
            *error = kNoSuchFile;
            return false;
        }
        *version = At(file).version;
        return true;
    }
    EntryKind KindOf(const std::string& path) override {
        const auto kind = kinds.find(path);
        if (kind != kinds.end()) return kind->second;
        return Has(path) ? EntryKind::Regular : EntryKind::Missing;
    }
    Reclaim ReclaimName(const std::string& path, std::string* privateName, SystemError*) override {
        if (leftUnder.empty() || !Has(leftUnder)) return Reclaim::NoneLeft;
        *privateName = leftUnder;
        if (Has(path)) return Reclaim::Blocked;
        entries[path] = entries[leftUnder];
        entries.erase(leftUnder);
        return Reclaim::NameBack;
    }
    Reservation Reserve(const std::string& path, const FileVersion& source,
                        std::unique_ptr<ReservedOutput>* output, SystemError* error) override;
    bool HeldForWriting(const std::string& path, SystemError* error) override {
        if (!Has(path)) *error = kNoSuchFile;
        return sourceHeldForWriting;
    }
    std::unique_ptr<ByteReader> ReadSource(const std::string& path, SystemError* error) override {
        if (!Has(path)) {
            *error = kNoSuchFile;
            return nullptr;
        }
        if (sourceRead != nullptr)
            return std::make_unique<CountingBytes>(At(path).bytes, *sourceRead);
        return std::make_unique<StringBytes>(At(path).bytes);
    }
    std::unique_ptr<ByteReader> ReadSourceIfUntouched(const std::string& path,
                                                      const FileVersion& converted) override {
        SystemError unread;
        if (!Has(path) || !Untouched(converted, At(path).version)) return nullptr;
        return ReadSource(path, &unread);
    }
    Removal RemoveSource(const std::string& path, const FileVersion& converted, Shortfalls*,
                         SystemError* error) override {
        beforeRemoval = entries;
        if (sourceHeldForWriting) return Removal::InUse;
        if (leaseNotOffered) return Removal::WriterUnknown;
        if (!Untouched(converted, At(path).version)) return Removal::Changed;
        if (removeFails) {
            *error = kRefused;
            return Removal::Failed;
        }
        entries.erase(path);
        afterRemoval = entries;
        return Removal::Removed;
    }

    // The files as a run cut off just before, and just after, the recording's
    // removal would leave them.
    std::map<std::string, FakeFile> beforeRemoval, afterRemoval;

    static inline const SystemError kRefused{5, "the disk says no"};
    static inline const SystemError kNoSuchFile{2, "no such file"};

private:
    std::uint64_t nextIndex_ = 100;
};

// The output file of the fake file system, removed unless kept, as the platforms' are.
class FakeOutput : public ReservedOutput {
public:
    FakeOutput(FakeFiles& files, std::string path)
        : files_(files), path_(std::move(path)), reserved_(files.At(path_).version) {}
    ~FakeOutput() override {
        if (!kept_) Discard();
        if (IsOurs()) files_.entries.at(path_).held = false;
    }

    bool StillReserved() override { return IsOurs() && files_.At(path_).bytes.size() > 0; }
    std::unique_ptr<ByteReader> Read(SystemError* error) override {
        if (!IsOurs() || files_.outputUnreadable) {
            *error = IsOurs() ? FakeFiles::kRefused : FakeFiles::kNoSuchFile;
            return nullptr;
        }
        return std::make_unique<StringBytes>(files_.At(path_).bytes);
    }
    std::unique_ptr<ByteWriter> Write() override {
        if (!IsOurs()) return nullptr;
        return std::make_unique<StringWriter>(files_.entries.at(path_).bytes);
    }
    bool Flush(const FileVersion& source, SystemError* error) override {
        if (files_.flushFails) {
            *error = FakeFiles::kRefused;
            return false;
        }
        FileVersion& kept = files_.entries.at(path_).version;
        kept.mode = source.mode;
        kept.modified = source.modified;
        return true;
    }
    void Keep() override {
        kept_ = true;
        if (IsOurs()) files_.entries.at(path_).mark.clear();
    }

private:
    void Discard() {
        if (!IsOurs()) return;
        if (files_.outputStays) {
            files_.entries.at(path_).mark = kUnwantedMark;
        } else {
            files_.entries.erase(path_);
        }
    }

    bool IsOurs() const {
        return files_.Has(path_) && SameFile(files_.At(path_).version, reserved_);
    }

    FakeFiles& files_;
    std::string path_;
    FileVersion reserved_;
    bool kept_ = false;
};

inline Reservation FakeFiles::Reserve(const std::string& path, const FileVersion& source,
                                      std::unique_ptr<ReservedOutput>* output, SystemError* error) {
    if (Has(path)) {
        FakeFile& left = entries.at(path);
        if (left.mark.empty()) return Reservation::AlreadyThere;
        if (left.held) return Reservation::HeldByLiveRun;
        if (left.mark == IdentityText(source)) {
            left.held = true;
            *output = std::make_unique<FakeOutput>(*this, path);
            return Reservation::LeftByCutOffRun;
        }
        if (left.mark != kUnwantedMark || outputStays) return Reservation::AlreadyThere;
        entries.erase(path);
    }
    if (reserveFails) {
        *error = kRefused;
        return Reservation::Failed;
    }
    Write(path, "", source.mode | 0200);
    entries.at(path).mark = IdentityText(source);
    entries.at(path).held = true;
    *output = std::make_unique<FakeOutput>(*this, path);
    return Reservation::Reserved;
}

}  // namespace conv

#endif
