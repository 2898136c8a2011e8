// The built program with the real encoder: the source goes only when the Opus file
// is whole and as long as the source, whatever the source's form and the options.
#include <gtest/gtest.h>

#include <filesystem>

#include "proof/opus_stream.h"
#include "proof/source_length.h"
#include "tests/program_folder.h"
#include "tests/run_program.h"
#include "tests/source_files.h"
#include "tests/string_bytes.h"
#include "tests/temp_dir.h"

namespace conv {
namespace {

namespace fs = std::filesystem;

TEST(ProofEndToEnd, SourceGoesOnlyWhenTheWholeRecordingIsInTheOpusFile) {
    TempDir temp;
    const std::string dir = InstallWithRealEncoder(temp);
    const std::string list = RiffChunk("LIST", "INFOISFT" + std::string("\x05\0\0\0conv\0", 9));
    const std::string id3 = RiffChunk("id3 ", "ID3\x04\0\0\0\0\0\0");
    const std::string flac = Flac(44100, 44100, 44100);
    const std::string flacNoTotal = Flac(44100, 44100, 0);
    const std::string oggFlac = Flac(44100, 44100, 44100, FlacContainer::Ogg);
    ASSERT_FALSE(flac.empty());
    ASSERT_FALSE(flacNoTotal.empty());
    const std::string wave = WaveOf({48000, 2, kPcm16}, 48000);
    const std::string aiff = Aiff(32000, 2, 16, 32000, ToneSamples(32000, 32000, 2, kPcm16, true));
    // Other containers' headers (40 bytes each, a whole number of frames) before sound.
    const std::string sound = ToneSamples(48000, 48000, 2, kPcm16);
    const std::string wave64 = std::string("riff\x2e\x91\xcf\x11\xa5\xd6\x28\xdb\x04\xc1\0\0", 16) +
                               std::string(24, '\0') + sound;
    const std::string rf64 = "RF64\xff\xff\xff\xffWAVEds64" + std::string(24, '\0') + sound;
    const std::string caf = std::string("caff\0\x01\0\0desc", 12) + std::string(28, '\0') + sound;
    const std::string ranges = dir + "/ranges.txt";
    const struct {
        const char* name;
        std::string source;
        std::string params;
        bool converted;
    } cases[] = {
        {"8-bit 8 kHz mono", WaveOf({8000, 1, kUnsigned8}, 8001), "--vbr --bitrate 32", true},
        {"16-bit 44.1 kHz stereo", WaveOf({44100, 2, kPcm16}, 44101), "--vbr --bitrate 32", true},
        {"24-bit 11.025 kHz 6 channels", WaveOf({11025, 6, kPcm24, true}, 11025),
         "--vbr --bitrate 32", true},
        {"float 96 kHz 8 channels", WaveOf({96000, 8, kFloat, true}, 48007), "--vbr --bitrate 32",
         true},
        {"float 22.05 kHz mono", WaveOf({22050, 1, kFloat}, 22051), "--vbr --bitrate 32", true},
        {"AIFF 16-bit", Aiff(32000, 2, 16, 32000, ToneSamples(32000, 32000, 2, kPcm16, true)),
         "--vbr --bitrate 32", true},
        {"AIFF-C sowt 8-bit",
         Aiff(16000, 1, 8, 16001, ToneSamples(16001, 16000, 1, kUnsigned8), "sowt"),
         "--vbr --bitrate 32", true},
        {"FLAC", flac, "--vbr --bitrate 32", true},
        {"LIST and id3 after the data", WaveOf({48000, 2, kPcm16, false, "", list + id3}, 48000),
         "--vbr --bitrate 32", true},
        {"--ignorelength, a header of 0", WaveOf({48000, 1, kPcm16, false, "", "", 0}, 48000),
         "--ignorelength --bitrate 32", true},
        {"a short header: 0.5 s of 2 s", WaveOf({16000, 1, kPcm16, false, "", "", 16000}, 32000),
         "--vbr --bitrate 32", false},
        {"a short header, chunks after", WaveOf({16000, 1, kPcm16, false, "", list, 16000}, 32000),
         "--vbr --bitrate 32", false},
        {"a FLAC file cut short", flac.substr(0, flac.size() / 2), "--vbr --bitrate 32", false},
        {"a finished WAV whose header says 0", WaveOf({16000, 1, kPcm16, false, "", "", 0}, 16000),
         "--vbr --bitrate 32", true},
        {"a finished WAV whose header says 0xFFFFFFFF",
         WaveOf({16000, 1, kPcm16, false, "", "", 0xFFFFFFFF}, 16000), "--vbr --bitrate 32", true},
        {"a WAV saying 2 s with 1.04 s in it",
         WaveOf({16000, 1, kPcm16, false, "", "", 64000}, 16640), "--vbr --bitrate 32", false},
        {"an AIFF cut to 60 %", aiff.substr(0, aiff.size() * 6 / 10), "--vbr --bitrate 32", false},
        {"a second data chunk",
         WaveOf({16000, 1, kPcm16, false, "", RiffChunk("data", std::string(3200, 'a'))}, 16000),
         "--vbr --bitrate 32", false},
        {"a finished FLAC without a total", flacNoTotal, "--vbr --bitrate 32", true},
        {"a whole Ogg FLAC", oggFlac, "--vbr --bitrate 32", true},
        {"an Ogg FLAC cut short", oggFlac.substr(0, oggFlac.size() * 2 / 3), "--vbr --bitrate 32",
         false},
        {"a FLAC without a total, cut short", flacNoTotal.substr(0, flacNoTotal.size() * 8 / 15),
         "--vbr --bitrate 32", false},
        {"--raw on a WAV", wave, "--raw", false},
        {"--raw-bits 8 on a WAV", wave, "--raw-bits 8", false},
        {"--raw-rate 8000 on a WAV", wave, "--raw-rate 8000", false},
        {"--raw-chan 1 on a WAV", wave, "--raw-chan 1", false},
        {"--raw-endianness 1 on a WAV", wave, "--raw-endianness 1", false},
        {"--raw on a FLAC", flac, "--raw", false},
        {"genuinely raw samples", ToneSamples(16000, 16000, 1, kPcm16),
         "--raw --raw-rate 16000 --raw-chan 1", true},
        {"raw samples ending in part of a frame", ToneSamples(16000, 16000, 1, kPcm16) + "x",
         "--raw --raw-rate 16000 --raw-chan 1", false},
        {"an option without its value, before the recording's name", wave, "--vbr --save-range",
         false},
        {"--save-range with a path", wave, "--save-range " + ranges, false},
        {"--save-range with the recording's path", wave, "--save-range=" + dir + "/take.wav",
         false},
        {"--raw on a Wave64", wave64, "--raw", false},
        {"--raw on an RF64", rf64, "--raw", false},
        {"--raw on a CAF", caf, "--raw", false},
        {"32-bit integers, which the encoder refuses", WaveOf({8000, 1, kPcm32}, 8000),
         "--vbr --bitrate 32", false},
        {"not audio", "just some text, not a recording\n", "--vbr --bitrate 32", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = dir + "/take.wav", output = dir + "/take.opus";
        WriteBytes(dir + "/conv.json",
                   std::string(R"({"Conversion":{"Params":")") + c.params + "\"}}");
        WriteBytes(input, c.source);
        const Finished run = RunProgram({dir + "/conv", input});
        EXPECT_EQ(run.status, c.converted ? 0 : 1);
        const std::string failure = "Error converting " + input;
        const bool failed =
            run.output.size() >= failure.size() &&
            run.output.compare(run.output.size() - failure.size(), failure.size(), failure) == 0;
        EXPECT_EQ(failed, !c.converted) << run.output;
        EXPECT_EQ(fs::exists(input), !c.converted);
        EXPECT_EQ(fs::exists(output), c.converted);
        if (!c.converted) {
            EXPECT_EQ(ReadBytes(input), c.source);
        }
        fs::remove(input);
        fs::remove(output);
    }
    EXPECT_FALSE(fs::exists(ranges)) << "the encoder was started with --save-range";
}

// Layouts recorders and taggers leave, each run through the encoder alone and
// through conv: conv converts those the encoder reads at their own length, and
// keeps, byte for byte, those it reads at another.
TEST(ProofEndToEnd, RecordingsGoOnlyWhereTheEncoderReadsThemAtTheirOwnLength) {
    TempDir temp;
    const std::string dir = InstallWithRealEncoder(temp);
    const std::string list = RiffChunk("LIST", "INFOISFT" + std::string("\x05\0\0\0conv\0", 9));
    WaveLayout slots{48000, 2, kPcm24};  // arecord -f S24_LE
    slots.slotBytes = 4;
    WaveLayout extensibleSlots = slots;
    extensibleSlots.extensible = true;
    WaveLayout unpadded{8000, 1, kUnsigned8, false, "", list};
    unpadded.padded = false;
    WaveLayout twentyBits{48000, 2, kPcm24, true};
    twentyBits.validBits = 20;
    const std::string name = "NAME" + std::string("\0\0\0\x40", 4) + std::string(64, 'n');
    const struct {
        const char* name;
        std::string source;
        std::uint64_t frames;  // the recording's own length
        std::uint32_t rate;
        bool converted;
    } cases[] = {
        {"24 bits in 4-byte slots", WaveOf(slots, 9600), 9600, 48000, false},
        {"24 bits in 4-byte slots, extensible", WaveOf(extensibleSlots, 9600), 9600, 48000, false},
        {"24 bits packed", WaveOf({48000, 2, kPcm24}, 9600), 9600, 48000, true},
        {"20 valid bits of 24, packed", WaveOf(twentyBits, 9600), 9600, 48000, true},
        {"an AIFF whose COMM claims more than SSND holds",
         Aiff(16000, 1, 16, 16020, ToneSamples(16000, 16000, 1, kPcm16, true), "", name), 16000,
         16000, false},
        {"odd data, then a chunk without the pad byte", WaveOf(unpadded, 8001), 8001, 8000, true},
        {"zeros past the RIFF size", WaveOf({16000, 1, kPcm16}, 16000) + std::string(301, '\0'),
         16000, 16000, true},
        {"an id3 stub after LIST", WaveOf({16000, 1, kPcm16, false, "", list + "id3 "}, 16000),
         16000, 16000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string alone = dir + "/alone.wav", aloneOutput = dir + "/alone.opus";
        WriteBytes(alone, c.source);
        ASSERT_EQ(RunProgram({SYSTEM_OPUSENC, "--quiet", alone, aloneOutput}).status, 0);
        StringBytes encoded(ReadBytes(aloneOutput));
        OpusStream stream;
        ASSERT_TRUE(WholeOpusStream(encoded, stream));
        EXPECT_EQ(static_cast<std::uint64_t>(stream.samples) == At48kHz(c.frames, c.rate),
                  c.converted)
            << stream.samples;

        const std::string input = dir + "/take.wav", output = dir + "/take.opus";
        WriteBytes(input, c.source);
        EXPECT_EQ(RunProgram({dir + "/conv", input}).status, c.converted ? 0 : 1);
        EXPECT_EQ(fs::exists(output), c.converted);
        if (c.converted)
            EXPECT_FALSE(fs::exists(input));
        else
            EXPECT_EQ(ReadBytes(input), c.source);
        for (const std::string& path : {alone, aloneOutput, input, output}) fs::remove(path);
    }
}

TEST(ProofEndToEnd, LogTellsWhyEachRecordingWasKept) {
    TempDir temp;
    const std::string dir = InstallWithRealEncoder(temp);
    WriteBytes(dir + "/conv.json", R"({"Logging":{"LogToFile":true}})");
    const struct {
        const char* name;
        std::string source;
        int status;
        std::string told;  // in the log, after the recording's name
    } cases[] = {
        {"converted", WaveOf({16000, 1, kPcm16}, 16000), 0,
         ": converted into " + dir + "/take0.opus"},
        {"refused by the encoder", WaveOf({8000, 1, kPcm32}, 8000), 1,
         ": the encoder said: Error: unsupported input file"},
        {"a header claiming more than the file holds",
         WaveOf({16000, 1, kPcm16, false, "", "", 64000}, 16640), 1,
         ": not converted: the header claims 32000 frames, the file holds 16640"},
    };
    for (std::size_t n = 0; n < std::size(cases); ++n) {
        SCOPED_TRACE(cases[n].name);
        const std::string input = dir + "/take" + std::to_string(n) + ".wav";
        WriteBytes(input, cases[n].source);
        EXPECT_EQ(RunProgram({dir + "/conv", input}).status, cases[n].status);
        const std::string log = ReadBytes(dir + "/conv.log");
        EXPECT_NE(log.find("] " + input + cases[n].told), std::string::npos) << log;
    }
}

}  // namespace
}  // namespace conv
