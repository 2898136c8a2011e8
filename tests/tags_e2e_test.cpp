// The built program with the real encoder: a recording's own tags are in its Opus
// file's comments, as libopusfile reads them, and the proof checks the file as
// it stays.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/program_folder.h"
#include "tests/run_program.h"
#include "tests/source_files.h"
#include "tests/tag_files.h"
#include "tests/temp_dir.h"

namespace conv {
namespace {

namespace fs = std::filesystem;

// The comments of the Opus file at `path`, but for the encoder's own two.
std::vector<std::string> AddedComments(const std::string& path) {
    std::vector<std::string> comments = CommentsOf(ReadBytes(path));
    comments.erase(std::remove_if(comments.begin(), comments.end(),
                                  [](const std::string& comment) {
                                      return comment.compare(0, 8, "ENCODER=") == 0 ||
                                             comment.compare(0, 16, "ENCODER_OPTIONS=") == 0;
                                  }),
                   comments.end());
    return comments;
}

class TagsEndToEnd : public ::testing::Test {
protected:
    TempDir temp;
    const std::string dir = InstallWithRealEncoder(temp);
    const std::string input = dir + "/take.wav", output = dir + "/take.opus";

    // Converts `source` with `params`: its exit status, and the log's lines of this run.
    int Convert(const std::string& source, const std::string& params, std::string* log = nullptr) {
        WriteBytes(dir + "/conv.json",
                   R"({"Logging":{"LogToFile":true},"Conversion":{"Params":")" + params + "\"}}");
        fs::remove(dir + "/conv.log");
        fs::remove(output);
        WriteBytes(input, source);
        const int status = RunProgram({dir + "/conv", input}).status;
        if (log != nullptr) *log = ReadBytes(dir + "/conv.log");
        return status;
    }
};

// A field recorder's Broadcast WAV: who recorded it, when, and where in the day it began.
const std::string kBext = BextChunk("Scene 4, take 2", "Sound Devices 744T", "USSDVAB744T1",
                                    "2026-12-31", "23-59-58", 4147104000, "A=PCM,F=48000,W=16\r\n");
const std::vector<std::string> kBextComments = {
    "DESCRIPTION=Scene 4, take 2",           "BWF_ORIGINATOR=Sound Devices 744T",
    "BWF_ORIGINATOR_REFERENCE=USSDVAB744T1", "BWF_ORIGINATION_DATE=2026-12-31",
    "BWF_ORIGINATION_TIME=23-59-58",         "BWF_TIME_REFERENCE=4147104000",
    "BWF_CODING_HISTORY=A=PCM,F=48000,W=16"};

TEST_F(TagsEndToEnd, EachChunksTagsAreTheOpusFilesComments) {
    const std::string info = InfoList({{"INAM", "Take 2"}, {"IART", "Ann"}, {"ICMT", "Wind"}});
    const std::string id3 = Id3Tag(3, Id3Frame(3, "TIT2", std::string("\0Take 3", 7)) +
                                          Id3Frame(3, "TPE1", std::string("\0Bo", 3)));
    // In the order of their chunks: the bext before the audio, the INFO after it.
    std::vector<std::string> bextAndInfo = kBextComments;
    for (const char* comment : {"TITLE=Take 2", "ARTIST=Ann", "COMMENT=Wind"})
        bextAndInfo.push_back(comment);
    const struct {
        const char* name;
        std::string source;
        std::vector<std::string> comments;
    } cases[] = {
        {"WAV with INFO and bext", WaveOf({48000, 2, kPcm16, false, kBext, info}, 48000),
         bextAndInfo},
        {"WAV with an ID3 chunk",
         WaveOf({44100, 1, kPcm16, false, "", RiffChunk("id3 ", id3)}, 44100),
         {"TITLE=Take 3", "ARTIST=Bo"}},
        {"AIFF with NAME, AUTH and ANNO",
         Aiff(32000, 2, 16, 32000, ToneSamples(32000, 32000, 2, kPcm16, true), "",
              AiffChunk("NAME", "Take 4") + AiffChunk("AUTH", "Cy") + AiffChunk("ANNO", "Rain")),
         {"TITLE=Take 4", "ARTIST=Cy", "COMMENT=Rain"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Convert(c.source, "--vbr --bitrate 32"), 0);
        EXPECT_FALSE(fs::exists(input));
        EXPECT_EQ(AddedComments(output), c.comments);
    }
}

TEST_F(TagsEndToEnd, ParamsOwnTagsWinAndDiscardingCarriesNone) {
    const std::string wave =
        WaveOf({48000, 1, kPcm16, false, kBext, InfoList({{"INAM", "Take 2"}})}, 48000);
    // The encoder writes the names of its own options in small letters.
    std::vector<std::string> own = {"title=Mine", "BWF_ORIGINATOR=Me",
                                    "DESCRIPTION=Scene 4, take 2"};
    own.insert(own.end(), kBextComments.begin() + 2, kBextComments.end());
    const struct {
        const char* params;
        std::vector<std::string> comments;
    } cases[] = {
        {"--title Mine --comment BWF_ORIGINATOR=Me", own},
        {"--discard-comments", {}},
        {"--discard-comments --artist Me", {"artist=Me"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.params);
        EXPECT_EQ(Convert(wave, c.params), 0);
        std::vector<std::string> comments = AddedComments(output);
        std::vector<std::string> expected = c.comments;
        std::sort(comments.begin(), comments.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(comments, expected);
    }
}

TEST_F(TagsEndToEnd, MalformedChunkConvertsWithoutItsTagsAndTheLogSaysWhy) {
    const struct {
        const char* name;
        std::string chunks;
        const char* why;
    } cases[] = {
        {"a bext chunk shorter than its fields", RiffChunk("bext", std::string(100, 'a')),
         "tags: the \"bext\" chunk skipped: it holds 100 bytes, fewer than its fields' 602"},
        {"an ID3 tag longer than its chunk",
         RiffChunk("id3 ", "ID3\x03" + std::string(2, '\0') + "\x01\x01\x01\x01"),
         "tags: the \"id3 \" chunk skipped: its size runs past the chunk's end"},
        {"an INFO item past the list's end",
         RiffChunk("LIST", std::string("INFOINAM\x40\0\0\0Take", 16)),
         "tags: the LIST INFO chunk skipped: its item \"INAM\" runs past its end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string log;
        EXPECT_EQ(Convert(WaveOf({16000, 1, kPcm16, false, c.chunks}, 16000), "--vbr", &log), 0);
        EXPECT_FALSE(fs::exists(input));
        EXPECT_EQ(AddedComments(output), std::vector<std::string>{});
        EXPECT_NE(log.find("] " + input + ": " + c.why), std::string::npos) << log;
    }
}

TEST_F(TagsEndToEnd, RewrittenPagesHoldTheSameAudioAndTheCommandLineIsAsWritten) {
    // Long enough for several reads of the move, a comment for two pages of its own.
    const std::string note(70000, 'n');
    const std::string samples = ToneSamples(48000 * 40, 48000, 2, kPcm16);
    EXPECT_EQ(Convert(Wave({48000, 2, kPcm16}, samples), "--vbr --bitrate 32"), 0);
    const std::string plain = ReadBytes(output);
    fs::remove(output);
    WriteBytes(dir + "/conv.json", R"({"Logging":{"LogToFile":true}})");
    fs::remove(dir + "/conv.log");
    WriteBytes(input, Wave({48000, 2, kPcm16, false, "", InfoList({{"ICMT", note}})}, samples));
    const Finished run = RunProgram({dir + "/conv", input});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "cmdline = \"" + dir + "/opusenc\" --vbr --bitrate 32 \"" + input +
                              "\" \"" + output + "\" \n");
    EXPECT_NE(ReadBytes(dir + "/conv.log").find("(its pages rewritten): COMMENT"),
              std::string::npos);
    const std::string tagged = ReadBytes(output);
    EXPECT_EQ(AddedComments(output), std::vector<std::string>{"COMMENT=" + note});
    EXPECT_GT(plain.size(), 3u * 64 * 1024);
    const std::vector<float> decoded = DecodedSamples(tagged);
    EXPECT_EQ(decoded.size(), 48000u * 40 * 2);
    EXPECT_TRUE(decoded == DecodedSamples(plain));
}

TEST_F(TagsEndToEnd, ProofStillRefusesAShortOpusFileAfterTheRewrite) {
    // The header says 0.5 s of the 2 s there: the encoder stops early, and the
    // tags before the audio take the Opus file's pages on.
    std::string log;
    const std::string source = WaveOf(
        {16000, 1, kPcm16, false, InfoList({{"ICMT", std::string(70000, 'n')}}), "", 16000}, 32000);
    EXPECT_EQ(Convert(source, "--vbr --bitrate 32", &log), 1);
    EXPECT_EQ(ReadBytes(input), source);
    EXPECT_FALSE(fs::exists(output));
    EXPECT_NE(log.find("(its pages rewritten): COMMENT"), std::string::npos) << log;
    EXPECT_NE(log.find("the Opus file holds 0.500 s, the recording 2.000 s"), std::string::npos)
        << log;
}

}  // namespace
}  // namespace conv
