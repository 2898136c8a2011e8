// conv.exe with the real encoder (real_opusenc.exe beside this program, installed
// as opusenc.exe), over the names and places a recording has on Windows. Each Opus
// file that conv.exe keeps is copied, with its length in 48 kHz samples beside it
// (<case>.samples), into real_encoder_outputs beside this program, where the next
// test reads it with the host's opusinfo and opusdec.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "proof/opus_stream.h"
#include "proof/source_length.h"
#include "tests/source_files.h"
#include "tests/string_bytes.h"
#include "tests/tone.h"
#include "tests/windows/harness.h"

namespace conv {
namespace {

std::string WaveOf(std::uint32_t rate, std::uint16_t channels, const SampleForm& form,
                   std::uint64_t frames, std::int64_t dataLength = -1) {
    WaveLayout layout;
    layout.rate = rate, layout.channels = channels, layout.form = form;
    layout.dataLength = dataLength;
    return Wave(layout, ToneSamples(frames, rate, channels, form));
}

// A new folder in `parent`, named `stem` and the first number free there: Wine's
// process ids repeat from one Wine prefix to the next, and all of them share Z:.
// Empty when none could be made.
std::wstring NewFolder(const std::wstring& parent, const std::wstring& stem) {
    for (int n = 1;; ++n) {
        const std::wstring folder = parent + L"\\" + stem + std::to_wstring(n);
        if (CreateDirectoryW(folder.c_str(), nullptr)) return folder;
        if (GetLastError() != ERROR_ALREADY_EXISTS) return std::wstring();
    }
}

// A case folder with conv.exe and the real encoder, a second installation under
// Program Files, and a folder reached through Wine's drive Z:, which maps /.
class RealEncoder : public CaseFolder {
protected:
    void SetUp() override {
        CaseFolder::SetUp();
        InstallConv(folder_, L"real_opusenc.exe");
        wchar_t programFiles[MAX_PATH + 1] = L"";
        ASSERT_GT(GetEnvironmentVariableW(L"ProgramFiles", programFiles, MAX_PATH + 1), 0u);
        programFiles_ = NewFolder(programFiles, L"conv-test-");
        ASSERT_FALSE(programFiles_.empty());
        InstallConv(programFiles_, L"real_opusenc.exe");
        unixSide_ = NewFolder(L"Z:\\tmp", L"conv-case-");
        ASSERT_FALSE(unixSide_.empty());
    }

    // An empty name would make RemoveTree empty the current drive's root.
    void TearDown() override {
        if (!unixSide_.empty()) RemoveTree(unixSide_);
        if (!programFiles_.empty()) RemoveTree(programFiles_);
        CaseFolder::TearDown();
    }

    std::wstring programFiles_;
    std::wstring unixSide_;
};

TEST_F(RealEncoder, ConvertsWhereverTheFilesLieAndKeepsWhatItCannotProve) {
    const SampleForm pcm16{"16-bit", 1, 16}, pcm32{"32-bit", 1, 32};
    const std::string flac = Flac(44100, 44100, 44100);
    ASSERT_FALSE(flac.empty());
    const struct {
        const char* name;      // also the name of its copy for the host's check
        std::wstring program;  // the folder of conv.exe and its encoder
        std::wstring input;    // as named to conv.exe
        std::wstring output;   // as conv.exe names it to the encoder
        std::wstring base;     // what a relative name is relative to
        std::string source;
        std::uint64_t frames;  // the source's length at `rate`; 0: conv.exe keeps it
        std::uint32_t rate;
    } cases[] = {
        {"blanks", folder_, In(L"my recordings\\take 1.wav"), In(L"my recordings\\take 1.opus"),
         L"", WaveOf(44100, 2, pcm16, 44101), 44101, 44100},
        {"program-files", programFiles_, In(L"take1.wav"), In(L"take1.opus"), L"", ToneWave(),
         48000, 48000},
        {"unicode", folder_, In(L"\u0141\u00f3d\u017a \U0001F600.wav"),
         In(L"\u0141\u00f3d\u017a \U0001F600.opus"), L"", ToneWave(), 48000, 48000},
        {"flac", folder_, In(L"take2.flac"), In(L"take2.opus"), L"", flac, 44100, 44100},
        {"relative", folder_, L"rec\\take3.wav", L"rec\\take3.opus", folder_ + L"\\",
         WaveOf(16000, 1, pcm16, 16001), 16001, 16000},
        {"unix-path", folder_, unixSide_ + L"\\take4.wav", unixSide_ + L"\\take4.opus", L"",
         ToneWave(), 48000, 48000},
        {"refused", folder_, In(L"take5.wav"), In(L"take5.opus"), L"",
         WaveOf(8000, 1, pcm32, 8000), 0, 0},
        {"short-header", folder_, In(L"take6.wav"), In(L"take6.opus"), L"",
         WaveOf(16000, 1, pcm16, 32000, 16000), 0, 0},
    };
    const std::wstring copies = OwnFolder() + L"\\real_encoder_outputs";
    RemoveTree(copies);
    ASSERT_TRUE(CreateDirectoryW(copies.c_str(), nullptr));
    for (const auto& one : cases) {
        SCOPED_TRACE(one.name);
        const std::wstring input = one.base + one.input, output = one.base + one.output;
        CreateDirectoryW(input.substr(0, input.find_last_of(L'\\')).c_str(), nullptr);
        WriteBytes(input, one.source);
        const Outcome outcome = RunConv(one.program, L" " + Quoted(one.input));
        const std::string shown =
            "cmdline = " +
            EncoderLine(one.program + L"\\opusenc.exe", kDefaultParams, one.input, one.output) +
            "\r\n";
        EXPECT_EQ(outcome.exitCode, 0u);
        if (one.frames == 0) {
            EXPECT_EQ(outcome.output, shown + "Error converting " + Utf8(one.input));
            EXPECT_EQ(ReadBytes(input), one.source);
            EXPECT_FALSE(Exists(output));
            continue;
        }
        EXPECT_EQ(outcome.output, shown);
        EXPECT_FALSE(Exists(input));
        const std::string opus = ReadBytes(output);
        StringBytes stream(opus);
        OpusStream facts;
        EXPECT_TRUE(WholeOpusStream(stream, facts));
        const std::uint64_t expected = At48kHz(one.frames, one.rate);
        EXPECT_EQ(facts.samples, static_cast<std::int64_t>(expected));
        const std::wstring copy =
            copies + L"\\" + std::wstring(one.name, one.name + std::strlen(one.name));
        WriteBytes(copy + L".opus", opus);
        WriteBytes(copy + L".samples", std::to_string(expected));
    }
}

}  // namespace
}  // namespace conv
