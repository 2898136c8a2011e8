#ifndef CONV_RULES_PATHS_H
#define CONV_RULES_PATHS_H

#include <cstddef>
#include <string>
#include <vector>

namespace conv {

// Tells whether a byte opens a double-byte character in the current code page;
// its trail byte then belongs to it and is never read as a separator, quote or dot.
using LeadByteTest = bool (*)(unsigned char byte);

// How one platform spells paths. Every text rule below takes one, so that the
// Windows rules can be run and tested on any host, and the POSIX ones beside them.
struct PathStyle {
    // Windows: backslash, forward slash and the drive colon separate.
    // POSIX: only the forward slash does; backslash and colon are ordinary characters.
    bool windows;
    // Null for a single-byte code page (and always on POSIX).
    LeadByteTest isLeadByte;
};

PathStyle WindowsStyle(LeadByteTest isLeadByte);

// `c` in upper (lower) case where it is an ASCII letter, else as it stands: the
// letters Windows folds in every code page, and the only ones of an extension.
char AsciiUpper(char c);
char AsciiLower(char c);
PathStyle PosixStyle();

// The words of a command line, from its first token (normally the program) up
// to the first empty one. Quotes group blanks into a word and are dropped; there
// is no escape character; an empty quoted word ("") between words vanishes.
std::vector<std::string> SplitCommandLine(const std::string& commandLine, const PathStyle& style);

// The arguments, the program's own name first, that a Windows program receives
// when it splits its command line with CommandLineToArgvW, as opusenc.exe does
// (it reads GetCommandLineW, never the C runtime's argv). The program's name runs
// to the next quote when it opens with one, else to the first blank, with no
// escapes. After it, blanks (spaces and tabs only) separate outside quotes; 2n
// backslashes before a quote give n and the quote opens or closes quoting, 2n+1
// give n and a literal quote; other backslashes are literal. A run of quotes is
// counted in threes from the one that opened quoting: inside quotes "" gives a
// literal quote and ends quoting, so "a""b" c is the one argument a"b c, its last
// quote opening quoting again (the C runtime's argv, since 2008, would read "a""b"
// as a"b with quoting closed). An empty quoted word ("") is an argument. The
// style's lead bytes keep a double-byte character whole.
std::vector<std::string> WindowsArguments(const std::string& commandLine, const PathStyle& style);

// Argument n (0 is the program) of a raw command line, or empty text past the last.
std::string Argument(const std::string& commandLine, std::size_t n, const PathStyle& style);

// `path` with the extension of its last component replaced by `extension`
// (which carries its dot), or extended with it when there is none.
std::string ReplaceExtension(const std::string& path, const std::string& extension,
                             const PathStyle& style);

// The directory part of `path`: without its final separator, except where that
// separator is all there is of a root ("C:\", "/") or follows a drive colon.
std::string DirectoryOf(const std::string& path, const PathStyle& style);

// The folder `path` lies in, as it is opened: its DirectoryOf, "." for a bare name.
std::string FolderOf(const std::string& path, const PathStyle& style);

// One part of a path: a name and the separators that follow it.
struct PathPart {
    std::string name;
    std::string separators;
};

// The parts of `path`, in order (a drive "C" with ":\" after it, a root as a part
// with no name); joined they give `path` again.
std::vector<PathPart> PathParts(const std::string& path, const PathStyle& style);

// `path` as Windows names the file it opens: trailing dots and blanks of its last
// part dropped ("take1.opus." is take1.opus), a part of dots alone ("..") kept.
// Unchanged on POSIX, where they are part of the name.
std::string WithoutTrailingDotsAndBlanks(const std::string& path, const PathStyle& style);

// The path of `name` in `folder`, with one separator between them unless the
// folder ends in one already (or, on Windows, in a drive's colon).
std::string InFolder(const std::string& folder, const std::string& name, const PathStyle& style);

// True when `path` names the same file from any working folder: one from the root
// on POSIX; on Windows one from a drive's root ("C:\rec"), a share's ("\\server\share")
// or a device's ("\\?\C:\rec").
bool IsFullPath(const std::string& path, const PathStyle& style);

// `path` as named from `workingFolder` (a full path): a full path as it stands,
// a relative one in the folder, its "." parts dropped. On Windows, one from the
// root of the current drive ("\rec\a.wav") is on the folder's drive or share, and
// one relative to a drive's current folder ("D:a.wav") in the folder when that is
// on D:, else as it stands, since that drive's current folder is not known.
std::string FullPath(const std::string& workingFolder, const std::string& path,
                     const PathStyle& style);

// `path` as a person writes it: on Windows without the "\\?\" that the system's
// final name of a file begins with ("\\?\C:\conv" is C:\conv, "\\?\UNC\server\share"
// is \\server\share); a volume named only by its GUID keeps it, having no other
// name. Unchanged on POSIX.
std::string ReadablePath(const std::string& path, const PathStyle& style);

// True when the last part of `path` is a name Windows keeps for a device (CON,
// PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, and COM and LPT with a superscript
// 1, 2 or 3), in any letter case, with or without an extension, with blanks
// before that or dots and blanks after all: "con.wav" and "COM1 .flac." open the
// device, not a file. Always false on POSIX, where these are ordinary names.
bool IsDeviceName(const std::string& path, const PathStyle& style);

// What the one argument on the command line asks for: "--help" or "-h" how conv
// is used, "--version" its version; anything else is a file or folder to convert.
enum class Request { Convert, Help, Version };
Request RequestOf(const std::string& argument);

// The settings file lies beside the executable and is named after it.
std::string SettingsPathFor(const std::string& executablePath, const PathStyle& style);

// The log, when kept, lies beside the settings file, named after the executable too.
std::string LogPathFor(const std::string& executablePath, const PathStyle& style);

// The encoder lies in the executable's directory: opusenc.exe on Windows, opusenc on POSIX.
std::string EncoderPathFor(const std::string& executablePath, const PathStyle& style);

// The Opus file written beside the input.
std::string OutputPathFor(const std::string& inputPath, const PathStyle& style);

// True when `outputPath` (OutputPathFor(inputPath)) names the input itself, which
// already ends in ".opus" in some letter case: the encoder would write over its source.
bool OutputIsInput(const std::string& inputPath, const std::string& outputPath);

// `path` as the encoder is told it: a relative path that begins with a dash
// would read as an option, so it is given as "./-name" (".\-name" on Windows).
std::string EncoderArgumentFor(const std::string& path, const PathStyle& style);

// Text as the system hands it over, zero-terminated: nothing after a zero byte counts.
std::string UpToZeroByte(const std::string& text);

// The encoder's command line: quoted encoder, the options as they stand,
// quoted input, quoted output, and one trailing blank.
std::string FormatCommandLine(const std::string& encoderPath, const std::string& params,
                              const std::string& inputPath, const std::string& outputPath);

}  // namespace conv

#endif
