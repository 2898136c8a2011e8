#include "rules/paths.h"

namespace conv {

PathStyle WindowsStyle(LeadByteTest isLeadByte) { return PathStyle{true, isLeadByte}; }

PathStyle PosixStyle() { return PathStyle{false, nullptr}; }

namespace {

// Length of the character that starts at `text[pos]`: 2 for a lead byte with
// its trail byte present, otherwise 1.
std::size_t CharacterLength(const std::string& text, std::size_t pos, const PathStyle& style) {
    const bool lead =
        style.isLeadByte != nullptr && style.isLeadByte(static_cast<unsigned char>(text[pos]));
    return lead && pos + 1 < text.size() && text[pos + 1] != '\0' ? 2 : 1;
}

bool IsSeparator(char c, const PathStyle& style) {
    return c == '/' || (style.windows && (c == '\\' || c == ':'));
}

// A separator between directories, as against the colon after a drive letter.
bool IsDirectorySeparator(char c, const PathStyle& style) {
    return c == '/' || (style.windows && c == '\\');
}

// Where FindLast found its character, and what stood just before it, so that
// DirectoryOf can tell a root's separator from the one before a file name.
struct LastMatch {
    std::size_t pos = std::string::npos;
    bool afterSeparator = false;  // the character before it is a separator
};

// The last single-byte character of `path` that `wanted` accepts, found by
// walking whole characters, so that a trail byte never matches.
template <typename Wanted>
LastMatch FindLast(const std::string& path, const PathStyle& style, Wanted wanted) {
    LastMatch found;
    bool previousIsSeparator = false;
    for (std::size_t pos = 0; pos < path.size();) {
        const std::size_t length = CharacterLength(path, pos, style);
        const bool single = length == 1;
        if (single && wanted(path[pos])) {
            found.pos = pos;
            found.afterSeparator = previousIsSeparator;
        }
        previousIsSeparator = single && IsSeparator(path[pos], style);
        pos += length;
    }
    return found;
}

bool IsBlankOrControl(unsigned char c) { return c >= 1 && c <= 32; }

// "C:" and what follows it.
bool StartsWithDrive(const std::string& path) {
    const char letter = AsciiUpper(path.empty() ? '\0' : path[0]);
    return letter >= 'A' && letter <= 'Z' && path.size() >= 2 && path[1] == ':';
}

// The drive ("C:") or share ("\\server\share") a full Windows path lies on.
std::string RootOf(const std::string& folder, const PathStyle& style) {
    if (StartsWithDrive(folder)) return folder.substr(0, 2);
    const std::vector<PathPart> parts = PathParts(folder, style);
    std::string root;
    for (std::size_t i = 0; i < parts.size() && i < 3; ++i) {
        root += parts[i].name;
        // A device path's drive keeps its colon: "\\?\C:".
        if (i < 2)
            root += parts[i].separators;
        else if (parts[i].separators.compare(0, 1, ":") == 0)
            root += ':';
    }
    return root;
}

// A relative path without its "." parts, which name the folder they stand in.
std::string WithoutDotParts(const std::string& path, const PathStyle& style) {
    std::string kept;
    for (const PathPart& part : PathParts(path, style)) {
        if (part.name != ".") kept += part.name + part.separators;
    }
    return kept;
}

}  // namespace

std::vector<std::string> SplitCommandLine(const std::string& commandLine, const PathStyle& style) {
    const std::string line = UpToZeroByte(commandLine);
    std::vector<std::string> words;
    std::size_t pos = 0;
    for (;;) {
        while (pos < line.size()) {
            if (IsBlankOrControl(static_cast<unsigned char>(line[pos]))) {
                ++pos;
            } else if (line.compare(pos, 2, "\"\"") == 0) {
                pos += 2;
            } else {
                break;
            }
        }
        std::string word;
        bool quoted = false;
        while (pos < line.size()) {
            const char c = line[pos];
            if (!quoted && static_cast<unsigned char>(c) <= 32) break;
            if (c == '"') {
                quoted = !quoted;
                ++pos;
                continue;
            }
            const std::size_t length = CharacterLength(line, pos, style);
            word.append(line, pos, length);
            pos += length;
        }
        if (word.empty()) return words;
        words.push_back(std::move(word));
    }
}

std::vector<std::string> WindowsArguments(const std::string& commandLine, const PathStyle& style) {
    const std::string line = UpToZeroByte(commandLine);
    const auto blank = [&](std::size_t pos) { return line[pos] == ' ' || line[pos] == '\t'; };
    std::size_t pos = 0;
    const bool quotedName = !line.empty() && line[0] == '"';
    if (quotedName) ++pos;
    std::string name;
    while (pos < line.size() && !(quotedName ? line[pos] == '"' : blank(pos))) {
        const std::size_t length = CharacterLength(line, pos, style);
        name.append(line, pos, length);
        pos += length;
    }
    if (quotedName && pos < line.size()) ++pos;  // its closing quote
    std::vector<std::string> arguments{name};
    while (pos < line.size() && blank(pos)) ++pos;
    if (pos == line.size()) return arguments;

    std::string word;
    int quotes = 0;  // 1 while quoted
    std::size_t backslashes = 0;
    while (pos < line.size()) {
        const char c = line[pos];
        if (blank(pos) && quotes == 0) {
            arguments.push_back(std::move(word));
            word.clear();
            backslashes = 0;
            while (pos < line.size() && blank(pos)) ++pos;
            if (pos == line.size()) return arguments;
        } else if (c == '\\') {
            word += c;
            ++backslashes;
            ++pos;
        } else if (c == '"') {
            // The backslashes before it were taken as they stood: half of them go.
            word.erase(word.size() - backslashes / 2 - backslashes % 2);
            if (backslashes % 2 == 0)
                ++quotes;
            else
                word += '"';
            backslashes = 0;
            for (++pos; pos < line.size() && line[pos] == '"'; ++pos) {
                if (++quotes == 3) {
                    word += '"';
                    quotes = 0;
                }
            }
            if (quotes == 2) quotes = 0;
        } else {
            const std::size_t length = CharacterLength(line, pos, style);
            word.append(line, pos, length);
            pos += length;
            backslashes = 0;
        }
    }
    arguments.push_back(std::move(word));
    return arguments;
}

std::string Argument(const std::string& commandLine, std::size_t n, const PathStyle& style) {
    std::vector<std::string> words = SplitCommandLine(commandLine, style);
    return n < words.size() ? std::move(words[n]) : std::string();
}

std::string ReplaceExtension(const std::string& path, const std::string& extension,
                             const PathStyle& style) {
    const LastMatch last =
        FindLast(path, style, [&](char c) { return c == '.' || IsSeparator(c, style); });
    if (last.pos != std::string::npos && path[last.pos] == '.') {
        return path.substr(0, last.pos) + extension;
    }
    return path + extension;
}

std::string DirectoryOf(const std::string& path, const PathStyle& style) {
    const LastMatch last = FindLast(path, style, [&](char c) { return IsSeparator(c, style); });
    if (last.pos == std::string::npos) return std::string();
    const bool dropSeparator =
        last.pos > 0 && IsDirectorySeparator(path[last.pos], style) && !last.afterSeparator;
    return path.substr(0, dropSeparator ? last.pos : last.pos + 1);
}

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string FolderOf(const std::string& path, const PathStyle& style) {
    const std::string folder = DirectoryOf(path, style);
    return folder.empty() ? "." : folder;
}

std::vector<PathPart> PathParts(const std::string& path, const PathStyle& style) {
    std::vector<PathPart> parts;
    for (std::size_t pos = 0; pos < path.size();) {
        const std::size_t length = CharacterLength(path, pos, style);
        const bool separator = length == 1 && IsSeparator(path[pos], style);
        if (parts.empty() || (!separator && !parts.back().separators.empty())) parts.emplace_back();
        (separator ? parts.back().separators : parts.back().name).append(path, pos, length);
        pos += length;
    }
    return parts;
}

std::string WithoutTrailingDotsAndBlanks(const std::string& path, const PathStyle& style) {
    if (!style.windows) return path;
    std::vector<PathPart> parts = PathParts(path, style);
    // A path that ends in a separator names a folder; a name of dots alone is "." or "..".
    if (parts.empty() || !parts.back().separators.empty()) return path;
    std::string& name = parts.back().name;
    const std::size_t kept = name.find_last_not_of(". ");
    if (kept == std::string::npos || name.find_first_not_of('.') == std::string::npos) return path;
    name.erase(kept + 1);
    std::string named;
    for (const PathPart& part : parts) named += part.name + part.separators;
    return named;
}

std::string InFolder(const std::string& folder, const std::string& name, const PathStyle& style) {
    const std::vector<PathPart> parts = PathParts(folder, style);
    if (parts.empty() || !parts.back().separators.empty()) return folder + name;
    return folder + (style.windows ? "\\" : "/") + name;
}

bool IsFullPath(const std::string& path, const PathStyle& style) {
    if (!style.windows) return !path.empty() && path[0] == '/';
    if (StartsWithDrive(path)) return path.size() > 2 && IsDirectorySeparator(path[2], style);
    return path.size() >= 2 && IsDirectorySeparator(path[0], style) &&
           IsDirectorySeparator(path[1], style);
}

std::string FullPath(const std::string& workingFolder, const std::string& path,
                     const PathStyle& style) {
    if (workingFolder.empty() || path.empty() || IsFullPath(path, style)) return path;
    if (style.windows && StartsWithDrive(path)) {
        if (!StartsWithDrive(workingFolder) || AsciiUpper(workingFolder[0]) != AsciiUpper(path[0]))
            return path;
        return InFolder(workingFolder, WithoutDotParts(path.substr(2), style), style);
    }
    if (style.windows && IsDirectorySeparator(path[0], style)) {
        return RootOf(workingFolder, style) + path;
    }
    return InFolder(workingFolder, WithoutDotParts(path, style), style);
}

std::string ReadablePath(const std::string& path, const PathStyle& style) {
    const std::string device = "\\\\?\\";
    if (!style.windows || path.compare(0, device.size(), device) != 0) return path;
    const std::string name = path.substr(device.size());
    std::string kind = name.substr(0, 4);
    for (char& c : kind) c = AsciiUpper(c);
    if (kind == "UNC\\") return "\\\\" + name.substr(4);
    if (StartsWithDrive(name)) return name;
    return path;
}

bool IsDeviceName(const std::string& path, const PathStyle& style) {
    if (!style.windows) return false;
    const std::vector<PathPart> parts = PathParts(path, style);
    if (parts.empty() || !parts.back().separators.empty()) return false;
    std::string name = parts.back().name;
    name.erase(name.find_last_not_of(". ") + 1);
    std::string base = name.substr(0, name.find('.'));
    base.erase(base.find_last_not_of(' ') + 1);
    for (char& c : base) c = AsciiUpper(c);
    if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL") return true;
    const std::string kind = base.substr(0, 3);
    if (kind != "COM" && kind != "LPT") return false;
    const std::string number = base.substr(3);
    // The superscripts in UTF-8, the code page conv.exe runs in.
    return (number.size() == 1 && number[0] >= '1' && number[0] <= '9') || number == "\xC2\xB9" ||
           number == "\xC2\xB2" || number == "\xC2\xB3";
}

std::string SettingsPathFor(const std::string& executablePath, const PathStyle& style) {
    return ReplaceExtension(executablePath, ".json", style);
}

std::string LogPathFor(const std::string& executablePath, const PathStyle& style) {
    return ReplaceExtension(executablePath, ".log", style);
}

std::string EncoderPathFor(const std::string& executablePath, const PathStyle& style) {
    return DirectoryOf(executablePath, style) + (style.windows ? "\\opusenc.exe" : "/opusenc");
}

std::string OutputPathFor(const std::string& inputPath, const PathStyle& style) {
    return ReplaceExtension(inputPath, ".opus", style);
}

bool OutputIsInput(const std::string& inputPath, const std::string& outputPath) {
    // The output agrees with the input up to the extension's dot, so comparing
    // without regard to case can only excuse another spelling of ".opus".
    if (inputPath.size() != outputPath.size()) return false;
    for (std::size_t i = 0; i < inputPath.size(); ++i) {
        if (AsciiLower(inputPath[i]) != AsciiLower(outputPath[i])) return false;
    }
    return true;
}

std::string EncoderArgumentFor(const std::string& path, const PathStyle& style) {
    if (path.empty() || path[0] != '-') return path;
    return (style.windows ? ".\\" : "./") + path;
}

std::string UpToZeroByte(const std::string& text) { return text.substr(0, text.find('\0')); }

std::string FormatCommandLine(const std::string& encoderPath, const std::string& params,
                              const std::string& inputPath, const std::string& outputPath) {
    return "\"" + encoderPath + "\" " + params + " \"" + inputPath + "\" \"" + outputPath + "\" ";
}

Request RequestOf(const std::string& argument) {
    if (argument == "--help" || argument == "-h") return Request::Help;
    if (argument == "--version") return Request::Version;
    return Request::Convert;
}

}  // namespace conv
