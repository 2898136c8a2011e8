// A recording's own tags, read from its chunks, and put into an Opus file's
// comment header: in its padding, or its pages rewritten.
#include <gtest/gtest.h>

#include <algorithm>

#include "proof/encoder_options.h"
#include "proof/ogg_pages.h"
#include "proof/opus_stream.h"
#include "tags/carry_tags.h"
#include "tags/recording_tags.h"
#include "tests/source_files.h"
#include "tests/string_bytes.h"
#include "tests/tag_files.h"
#include "tests/tone.h"

namespace conv {
namespace {

using Tags = std::vector<std::pair<std::string, std::string>>;

Tags TagsOf(const std::string& file, std::vector<std::string>* notes = nullptr) {
    StringBytes bytes(file);
    const RecordingTags read = ReadRecordingTags(bytes);
    Tags tags;
    for (const Tag& tag : read.tags) tags.emplace_back(tag.name, tag.value);
    if (notes != nullptr) *notes = read.notes;
    return tags;
}

std::string Tagged(const std::string& chunks) {
    return WaveOf({8000, 1, kPcm16, false, "", chunks}, 80);
}

// UTF-16 with its byte order mark, little-endian, for ID3's encoding 1.
std::string Utf16LittleWithMark(const std::string& ascii) {
    std::string bytes = "\xFF\xFE";
    for (const char c : ascii) bytes += std::string(1, c) + std::string(1, '\0');
    return bytes;
}

TEST(ReadRecordingTags, EachChunkUnderTheCommentsNames) {
    const std::string bext = BextChunk("Scene 4, take 2", "Sound Devices 744T", "USSDVAB744T1",
                                       "2026-12-31", "23-59-58", 4147104000, "A=PCM,F=48000\r\n");
    const std::string id3v3 =
        Id3Tag(3, Id3Frame(3, "TIT2", std::string("\0Take\0", 6)) +
                      Id3Frame(3, "TPE1", "\x01" + Utf16LittleWithMark("Ann")) +
                      Id3Frame(3, "COMM", std::string("\0eng\0Good one", 13)) +
                      Id3Frame(3, "COMM", std::string("\0engiTunNORM\0 0000", 18)) +
                      Id3Frame(3, "APIC", std::string(20, 'p')));
    const std::string id3v4 =
        Id3Tag(4, Id3Frame(4, "TALB",
                           "\x03"
                           "Caf\xC3\xA9") +
                      Id3Frame(4, "TCON", std::string("\x03Jazz\0Blues", 11)) +
                      Id3Frame(4, "TIT2", std::string("\x02\0H\0i", 5)) +
                      // Unsynchronised: the 0 after 0xFF is not the text's.
                      Id3Frame(4, "TPE1", std::string("\0\xFF\0!", 4), 0x0002));
    const struct {
        const char* name;
        std::string file;
        Tags tags;
        std::string note;  // in one of the notes; empty: there are none
    } cases[] = {
        {"WAV INFO and bext",
         Tagged(InfoList({{"INAM", "Take 2"}, {"IART", "Ann"}, {"ICRD", "2026-12-31"}}) + bext),
         {{"TITLE", "Take 2"},
          {"ARTIST", "Ann"},
          {"DATE", "2026-12-31"},
          {"DESCRIPTION", "Scene 4, take 2"},
          {"BWF_ORIGINATOR", "Sound Devices 744T"},
          {"BWF_ORIGINATOR_REFERENCE", "USSDVAB744T1"},
          {"BWF_ORIGINATION_DATE", "2026-12-31"},
          {"BWF_ORIGINATION_TIME", "23-59-58"},
          {"BWF_TIME_REFERENCE", "4147104000"},
          {"BWF_CODING_HISTORY", "A=PCM,F=48000"}},
         ""},
        {"INFO in UTF-8, in Latin-1, trimmed, and an item without a name",
         Tagged(InfoList({{"INAM", "Caf\xC3\xA9  "}, {"IART", "Zo\xEB"}, {"ISBJ", "x"}})),
         {{"TITLE", "Caf\xC3\xA9"}, {"ARTIST", "Zo\xC3\xAB"}},
         "the LIST INFO chunk: not carried: ISBJ"},
        {"ID3v2.3 in an id3 chunk",
         Tagged(RiffChunk("id3 ", id3v3)),
         {{"TITLE", "Take"}, {"ARTIST", "Ann"}, {"COMMENT", "Good one"}},
         "not carried: COMM \"iTunNORM\", APIC"},
        {"ID3v2.4 in an ID3 chunk",
         Tagged(RiffChunk("ID3 ", id3v4)),
         {{"ALBUM", "Caf\xC3\xA9"},
          {"GENRE", "Jazz"},
          {"GENRE", "Blues"},
          {"TITLE", "Hi"},
          {"ARTIST", "\xC3\xBF!"}},
         ""},
        {"AIFF text chunks",
         Aiff(8000, 1, 16, 80, std::string(160, '\0'), "",
              AiffChunk("NAME", "Take 3") + AiffChunk("AUTH", "Ann") +
                  AiffChunk("(c) ", "2026 Ann") + AiffChunk("ANNO", "Wind") +
                  AiffChunk("ANNO", "Rain")),
         {{"TITLE", "Take 3"},
          {"ARTIST", "Ann"},
          {"COPYRIGHT", "2026 Ann"},
          {"COMMENT", "Wind"},
          {"COMMENT", "Rain"}},
         ""},
        {"AIFF-C with an ID3 chunk",
         Aiff(8000, 1, 16, 80, std::string(160, '\0'), "NONE", AiffChunk("ID3 ", id3v4)),
         {{"ALBUM", "Caf\xC3\xA9"},
          {"GENRE", "Jazz"},
          {"GENRE", "Blues"},
          {"TITLE", "Hi"},
          {"ARTIST", "\xC3\xBF!"}},
         ""},
        {"an INFO item past its list's end, the others kept",
         Tagged(RiffChunk("LIST", std::string("INFOINAM\x40\0\0\0Take", 16)) +
                InfoList({{"IART", "Ann"}})),
         {{"ARTIST", "Ann"}},
         "the LIST INFO chunk skipped: its item \"INAM\" runs past its end"},
        {"a bext chunk shorter than its fields",
         Tagged(RiffChunk("bext", std::string(300, 'a'))),
         {},
         "the \"bext\" chunk skipped: it holds 300 bytes, fewer than its fields' 602"},
        {"an ID3 tag longer than its chunk",
         Tagged(RiffChunk("id3 ",
                          Id3Tag(3, Id3Frame(3, "TIT2", std::string("\0Take", 5))).substr(0, 20))),
         {},
         "the \"id3 \" chunk skipped: its size runs past the chunk's end"},
        {"an ID3 frame longer than its tag",
         Tagged(
             RiffChunk("ID3 ", Id3Tag(4, "TIT2" + SyncSafe(500) + std::string("\0\0\0Take", 7)))),
         {},
         "the \"ID3 \" chunk skipped: frame TIT2 runs past its end"},
        {"ID3v2.2",
         Tagged(RiffChunk("id3 ", "ID3\x02" + std::string(6, '\0'))),
         {},
         "ID3v2.2 is not read"},
        {"a tag chunk past the end of the file",
         Tagged(InfoList({{"INAM", "Take"}})).substr(0, 8 + 36 + 8 + 160 + 14),
         {},
         "the \"LIST\" chunk skipped: it runs past the end of the file"},
        {"a FLAC", Flac(8000, 800, 800), {}, ""},
        {"raw samples", "just some bytes, no header at all", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> notes;
        EXPECT_EQ(TagsOf(c.file, &notes), c.tags);
        if (c.note.empty()) {
            EXPECT_EQ(notes, std::vector<std::string>{});
        } else {
            EXPECT_TRUE(std::any_of(notes.begin(), notes.end(), [&](const std::string& note) {
                return note.find(c.note) != std::string::npos;
            })) << ::testing::PrintToString(notes);
        }
    }
}

TEST(ReadRecordingTags, NoMoreThan16MBOfTagChunksAreRead) {
    const std::string nine(9 << 20, 'n');
    std::vector<std::string> notes;
    const Tags tags = TagsOf(Tagged(InfoList({{"ICMT", nine}}) + InfoList({{"INAM", nine}}) +
                                    InfoList({{"IART", "Ann"}})),
                             &notes);
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(tags[0].first, "COMMENT");
    EXPECT_EQ(tags[0].second.size(), nine.size());
    EXPECT_EQ(tags[1], (std::pair<std::string, std::string>("ARTIST", "Ann")));
    EXPECT_EQ(notes, std::vector<std::string>{"the \"LIST\" chunk skipped: at 9437198 bytes it "
                                              "would take the tags read past 16 MB"});
}

TEST(ReadEncoderOptions, TheCommentsParamsGivesAndWhetherItDiscardsTheRecordings) {
    const struct {
        std::vector<std::string> words;
        std::vector<std::string> names;
        bool discard;
    } cases[] = {
        {{"--vbr", "--bitrate", "32"}, {}, false},
        {{"--title", "Take", "--artist=Ann"}, {"TITLE", "ARTIST"}, false},
        {{"--alb", "A", "--date", "2026", "--genre", "Folk", "--tracknumber", "3"},
         {"ALBUM", "DATE", "GENRE", "TRACKNUMBER"},
         false},
        {{"--comment", "bwf_originator=Me", "--comment=Mood=calm"},
         {"BWF_ORIGINATOR", "MOOD"},
         false},
        {{"--discard-comments", "--title", "x"}, {"TITLE"}, true},
        {{"--discard-c"}, {}, true},  // any prefix the parser takes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.words));
        const EncoderOptions options = ReadEncoderOptions(c.words);
        EXPECT_EQ(options.refusal, "");
        EXPECT_EQ(options.commentNames, c.names);
        EXPECT_EQ(options.discardComments, c.discard);
    }
}

// The run of CarryTags over an Opus file in memory: what it told, and the file.
struct Carried {
    std::vector<std::string> told;
    std::string opus;
};

Carried Carry(const std::string& recording, std::string opus, const EncoderOptions& options = {}) {
    StringBytes source(recording);
    const std::string before = opus;
    StringBytes reader(before);
    StringWriter writer(opus);
    Carried carried{CarryTags(source, reader, writer, options), ""};
    carried.opus = opus;
    return carried;
}

bool Told(const Carried& carried, const std::string& what) {
    return std::any_of(carried.told.begin(), carried.told.end(), [&](const std::string& line) {
        return line.find(what) != std::string::npos;
    });
}

// The encoder's own two comments in ToneOpus().
const std::vector<std::string> kEncoders = {"ENCODER=opusenc from opus-tools 0.2",
                                            "ENCODER_OPTIONS=--vbr --bitrate 32"};

std::vector<std::string> EncodersAnd(const std::vector<std::string>& more) {
    std::vector<std::string> comments = kEncoders;
    comments.insert(comments.end(), more.begin(), more.end());
    return comments;
}

TEST(CarryTags, IntoThePaddingOnlyItsPageChanges) {
    const std::string tone = ToneOpus();
    const Carried carried = Carry(Tagged(InfoList({{"INAM", "Take 2"}, {"IART", "Ann"}})), tone);
    EXPECT_TRUE(Told(carried, "(in its comment header's padding): TITLE, ARTIST"));
    EXPECT_EQ(CommentsOf(carried.opus), EncodersAnd({"TITLE=Take 2", "ARTIST=Ann"}));
    ASSERT_EQ(carried.opus.size(), tone.size());
    // The identification page (47 bytes) and the audio (from 841 on) as they were.
    EXPECT_EQ(carried.opus.substr(0, 47), tone.substr(0, 47));
    EXPECT_EQ(carried.opus.substr(841), tone.substr(841));
    StringBytes check(carried.opus);
    OpusStream stream;
    EXPECT_TRUE(WholeOpusStream(check, stream));
    EXPECT_EQ(stream.samples, 48000);
}

TEST(CarryTags, BeyondThePaddingThePagesAreRewrittenWholeAndTheAudioIntact) {
    const std::string tone = ToneOpus();
    const struct {
        const char* name;
        std::size_t length;  // of the one comment's value
        std::size_t pages;   // the comment header's pages
    } cases[] = {
        {"on the one page there was", 3000, 1},
        {"on two pages, the audio's renumbered", 70000, 2},
        {"on four pages", 200000, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string value(c.length, 'n');
        const Carried carried = Carry(Tagged(InfoList({{"ICMT", value}})), tone);
        EXPECT_TRUE(Told(carried, "(its pages rewritten): COMMENT"));
        EXPECT_EQ(CommentsOf(carried.opus), EncodersAnd({"COMMENT=" + value}));
        StringBytes check(carried.opus);
        OpusStream stream;
        EXPECT_TRUE(WholeOpusStream(check, stream));
        EXPECT_EQ(stream.samples, 48000);
        EXPECT_EQ(DecodedSamples(carried.opus), DecodedSamples(tone));
        // The audio's last page now ends the file, its number moved on by the pages added.
        const std::size_t last = carried.opus.rfind("OggS");
        EXPECT_EQ(static_cast<unsigned char>(carried.opus[last + 18]), 2 + c.pages);
    }
}

TEST(CarryTags, ParamsOwnWinAndDiscardingCarriesNone) {
    const std::string wave =
        Tagged(InfoList({{"INAM", "Take 2"}, {"IART", "Ann"}, {"ICMT", "Wind"}}));
    const Carried own =
        Carry(wave, ToneOpus(), ReadEncoderOptions({"--title", "Mine", "--comment", "comment=x"}));
    EXPECT_EQ(CommentsOf(own.opus), EncodersAnd({"ARTIST=Ann"}));
    EXPECT_TRUE(Told(own, "Params' own TITLE, COMMENT kept, not the recording's"));
    const Carried none = Carry(wave, ToneOpus(), ReadEncoderOptions({"--discard-comments"}));
    EXPECT_EQ(none.opus, ToneOpus());
    EXPECT_TRUE(Told(none, "none carried, as Params has --discard-comments"));
    // A comment the encoder wrote already is not written twice.
    const Carried twice = Carry(Tagged(InfoList({{"ISFT", "x"}})), ToneOpus());
    EXPECT_EQ(CommentsOf(twice.opus), EncodersAnd({"SOFTWARE=x"}));
}

TEST(CarryTags, ADamagedFileStaysDamagedForTheProofToRefuse) {
    const std::string tone = ToneOpus();
    std::string audioDamaged = tone;
    audioDamaged[tone.size() - 20] ^= 0x40;  // in the last page's audio
    std::string headerDamaged = tone;
    headerDamaged[300] ^= 0x40;  // in the comment header's padding
    const std::string small = Tagged(InfoList({{"INAM", "Take"}}));
    const std::string large = Tagged(InfoList({{"ICMT", std::string(70000, 'n')}}));
    const struct {
        const char* name;
        std::string recording, opus;
        bool changed;
    } cases[] = {
        {"audio damaged, tags in the padding", small, audioDamaged, true},
        {"audio damaged, pages renumbered", large, audioDamaged, true},
        {"the comment header damaged", small, headerDamaged, false},
        {"cut short in its last page, pages renumbered", large, tone.substr(0, tone.size() - 50),
         true},
        {"cut short in its comment header", small, tone.substr(0, 500), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Carried carried = Carry(c.recording, c.opus);
        EXPECT_EQ(carried.opus != c.opus, c.changed);
        StringBytes check(carried.opus);
        EXPECT_FALSE(PagesWhole(check));
    }
}

}  // namespace
}  // namespace conv
