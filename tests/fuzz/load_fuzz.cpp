// Fuzz target for Settings::Load: the input is the whole content of the settings
// file, which must stay as it is whatever it holds; plain ASCII is loaded again as
// UTF-16, in both byte orders, and must load alike.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "settings/Settings.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/utf16.h"

namespace {

using conv::Settings;

// One private directory for the whole fuzzing process; each input is written to
// the same settings path in it.
std::string directory;

void RemoveDirectory() {
    std::remove((directory + "/conv.json").c_str());
    rmdir(directory.c_str());
}

const std::string& SettingsPath() {
    static const std::string path = [] {
        const char* base = std::getenv("TMPDIR");
        directory = std::string(base != nullptr ? base : "/tmp") + "/conv-fuzz-XXXXXX";
        if (mkdtemp(&directory[0]) == nullptr) std::abort();
        std::atexit(RemoveDirectory);
        return directory + "/conv.json";
    }();
    return path;
}

void WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    FUZZ_CHECK(file != nullptr);
    FUZZ_CHECK(size == 0 || std::fwrite(data, 1, size, file) == size);
    FUZZ_CHECK(std::fclose(file) == 0);
}

std::string ReadFile(const std::string& path) {
    std::string bytes;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
        std::fclose(file);
    }
    return bytes;
}

Settings Defaults() {
    Settings settings;
    settings.SetDefaults();
    return settings;
}

bool SameLogging(const Settings& a, const Settings& b) {
    return a.LogToFile == b.LogToFile && a.Flush == b.Flush && a.MaxFileSize == b.MaxFileSize &&
           a.MaxUiLogLines == b.MaxUiLogLines;
}

bool SameValues(const Settings& a, const Settings& b) {
    return SameLogging(a, b) && a.Conversion.Params == b.Conversion.Params;
}

// Every byte one UTF-16 code unit, and the UTF-16 file within the size Load reads.
bool WidensToUtf16(const std::string& text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return 2 * text.size() + 2 <= 1024 * 1024;
}

bool IsPlainText(const std::string& text) {
    for (unsigned char c : text)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = SettingsPath();
    WriteFile(path, data, size);

    // Start from values no file gives, so that a member Load forgets to set shows.
    Settings loaded{true, true, -7, 7, {"left over"}};
    conv::LoadReport report;
    const int result = loaded.Load(path, &report);
    FUZZ_CHECK(result == conv::Loaded || result == conv::ReadFailed || result == conv::Unparsable);
    FUZZ_CHECK((result == conv::Loaded) == report.problem.empty());

    // The file is the user's: neither Load nor Save changes it.
    const std::string input(reinterpret_cast<const char*>(data), size);
    FUZZ_CHECK(loaded.Save(path) == 1);
    FUZZ_CHECK(ReadFile(path) == input);

    const Settings defaults = Defaults();
    if (result != conv::Loaded) {
        FUZZ_CHECK(SameValues(loaded, defaults));
    } else if (loaded.MaxUiLogLines <= 2147483647u) {
        FUZZ_CHECK(loaded.MaxFileSize >= 0);
        // Whatever was loaded is written where there is no file so that it loads
        // again unchanged; but a negative MaxUiLogLines is kept as its unsigned bits,
        // which Save writes as a number Load refuses. The JSON library may re-encode
        // bytes outside printable ASCII, so Params is compared only where it has none.
        FUZZ_CHECK(std::remove(path.c_str()) == 0);
        FUZZ_CHECK(loaded.Save(path) == 0);
        Settings reloaded{true, true, -7, 7, {"left over"}};
        FUZZ_CHECK(reloaded.Load(path) == conv::Loaded);
        FUZZ_CHECK(SameLogging(reloaded, loaded));
        if (IsPlainText(loaded.Conversion.Params))
            FUZZ_CHECK(reloaded.Conversion.Params == loaded.Conversion.Params);
    }
    // The same document saved as UTF-16 with its mark, as Windows editors save it,
    // gives the same result and values.
    if (WidensToUtf16(input)) {
        for (const conv::Endian order : {conv::Endian::Little, conv::Endian::Big}) {
            const std::string wide =
                conv::Utf16File(std::u16string(input.begin(), input.end()), order);
            WriteFile(path, reinterpret_cast<const std::uint8_t*>(wide.data()), wide.size());
            Settings again{true, true, -7, 7, {"left over"}};
            FUZZ_CHECK(again.Load(path) == result);
            FUZZ_CHECK(SameValues(again, loaded));
            FUZZ_CHECK(ReadFile(path) == wide);
        }
    }
    return 0;
}
