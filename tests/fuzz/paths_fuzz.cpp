// Fuzz target for the path rules: the first byte picks the style, the second the
// length of the extension (which gets its dot in front), the rest is the path.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "rules/paths.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/text_walk.h"

namespace {

using conv::PathStyle;

class WalkedPath {
public:
    WalkedPath(const std::string& text, const PathStyle& style)
        : text_(text), style_(style), starts_(conv::fuzz::CharacterStarts(text, style)) {}

    bool IsCharacterStart(std::size_t offset) const {
        for (std::size_t start : starts_)
            if (start == offset) return true;
        return false;
    }

    bool IsSeparatorAt(std::size_t offset) const {
        if (conv::fuzz::IsSingleByte(text_, offset, '/', starts_)) return true;
        return style_.windows && (conv::fuzz::IsSingleByte(text_, offset, '\\', starts_) ||
                                  conv::fuzz::IsSingleByte(text_, offset, ':', starts_));
    }

    bool IsDotAt(std::size_t offset) const {
        return conv::fuzz::IsSingleByte(text_, offset, '.', starts_);
    }

    // Just past the last separator character, or 0 when there is none.
    std::size_t AfterLastSeparator() const {
        std::size_t after = 0;
        for (std::size_t start : starts_)
            if (IsSeparatorAt(start)) after = start + 1;
        return after;
    }

    // How many separator or dot characters start at `from` or later.
    std::size_t CountFrom(std::size_t from, bool dots) const {
        std::size_t count = 0;
        for (std::size_t start : starts_)
            if (start >= from && (dots ? IsDotAt(start) : IsSeparatorAt(start))) ++count;
        return count;
    }

private:
    const std::string& text_;
    PathStyle style_;
    std::vector<std::size_t> starts_;
};

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The result ends with the extension; before it stands the path itself, or the
// path without one trailing ".something" that holds no separator and no other dot.
void CheckReplaceExtension(const std::string& path, const std::string& extension,
                           const PathStyle& style) {
    const std::string result = conv::ReplaceExtension(path, extension, style);
    FUZZ_CHECK(result.size() >= extension.size());
    FUZZ_CHECK(result.compare(result.size() - extension.size(), extension.size(), extension) == 0);

    const std::string stem = result.substr(0, result.size() - extension.size());
    const WalkedPath walked(path, style);
    FUZZ_CHECK(StartsWith(path, stem));
    FUZZ_CHECK(stem.size() >= walked.AfterLastSeparator());
    FUZZ_CHECK(walked.IsCharacterStart(stem.size()));
    if (stem.size() < path.size()) {
        FUZZ_CHECK(walked.IsDotAt(stem.size()));
        FUZZ_CHECK(walked.CountFrom(stem.size(), true) == 1);
        FUZZ_CHECK(walked.CountFrom(stem.size(), false) == 0);
    }
}

// The directory is a prefix of the path, empty exactly when the path holds no
// separator, and what follows it holds no separator but the one that may be dropped.
void CheckDirectoryOf(const std::string& path, const PathStyle& style) {
    const std::string directory = conv::DirectoryOf(path, style);
    const WalkedPath walked(path, style);
    FUZZ_CHECK(StartsWith(path, directory));
    FUZZ_CHECK(walked.IsCharacterStart(directory.size()));
    FUZZ_CHECK(directory.empty() == (walked.CountFrom(0, false) == 0));
    std::size_t rest = directory.size();
    if (rest < path.size() && walked.IsSeparatorAt(rest)) ++rest;
    FUZZ_CHECK(walked.CountFrom(rest, false) == 0);
}

std::string UpToNul(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    return text.substr(0, text.find('\0'));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const PathStyle style = conv::fuzz::StyleFor(data[0]);
    const std::size_t extensionLength = std::min<std::size_t>(data[1] % 6, size - 2);
    const std::string extension = "." + UpToNul(data + 2, extensionLength);
    const std::string path = UpToNul(data + 2 + extensionLength, size - 2 - extensionLength);

    CheckReplaceExtension(path, extension, style);
    CheckDirectoryOf(path, style);
    return 0;
}
