// What conv checks in a file's contents before the source goes: the source's
// length as its header gives it, and the Opus file read whole.
#include <gtest/gtest.h>
#include <ogg/ogg.h>

#include <cstring>
#include <limits>

#include "proof/flac_length.h"
#include "proof/opus_stream.h"
#include "proof/proof.h"
#include "proof/source_length.h"
#include "tests/source_files.h"
#include "tests/string_bytes.h"
#include "tests/tone.h"

namespace conv {
namespace {

const SampleForm kUnsigned8{"8-bit", 1, 8}, kPcm16{"16-bit", 1, 16}, kPcm24{"24-bit", 1, 24},
    kPcm32{"32-bit", 1, 32}, kFloat{"float", 3, 32};

TEST(ReadingOf, FollowsTheEncodersOptionParser) {
    const struct {
        std::vector<std::string> words;
        bool raw, ignoreLength;
    } cases[] = {
        {{"--vbr", "--bitrate", "32"}, false, false},
        {{"--ignorelength"}, false, true},
        {{"--ignore"}, false, true},  // any prefix the parser takes
        {{"--raw"}, true, false},
        {{"--raw-rate", "44100"}, true, false},
        {{"--raw-chan=2", "--ignorelength"}, true, true},
        {{"--raw-"}, true, false},    // four matches that all take a value: the first
        {{"--ra"}, false, false},     // matches that differ: the encoder refuses it
        {{"--comment", "--raw", "--title", "--ignorelength"}, false, false},  // values
        {{"--comment=x", "--raw"}, true, false},
        {{"--", "--raw"}, false, false},
        {{"-raw", "raw", "--raw=", "--rawx"}, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.words));
        const EncoderReading reading = ReadingOf(c.words);
        EXPECT_EQ(reading.raw, c.raw);
        EXPECT_EQ(reading.ignoreLength, c.ignoreLength);
    }
}

WaveLayout Layout(std::uint32_t rate, std::uint16_t channels, SampleForm form,
                  bool extensible = false, std::string before = "", std::string after = "",
                  std::int64_t dataLength = -1) {
    WaveLayout layout;
    layout.rate = rate, layout.channels = channels, layout.form = form;
    layout.extensible = extensible, layout.before = before, layout.after = after;
    layout.dataLength = dataLength;
    return layout;
}

std::string Tone(std::uint64_t frames, const WaveLayout& layout) {
    return ToneSamples(frames, layout.rate, layout.channels, layout.form);
}

TEST(HeaderLength, WaveFramesAsTheEncoderReadsThemAndAllAudioAfter) {
    const std::string list = RiffChunk("LIST", std::string("INFOISFT\x05\0\0\0conv\0", 17));
    const std::string id3 = RiffChunk("id3 ", "ID3\x04 tags");
    const struct {
        const char* name;
        WaveLayout layout;
        std::uint64_t frames;    // written
        EncoderReading reading;
        std::uint64_t expected;  // frames of the source's audio
    } cases[] = {
        {"16-bit", {}, 1000, {}, 1000},
        {"8-bit unsigned, odd length and its pad byte", Layout(8000, 1, kUnsigned8), 1001, {}, 1001},
        {"24-bit stereo", Layout(44100, 2, kPcm24), 999, {}, 999},
        {"float, 6 channels", Layout(96000, 6, kFloat), 500, {}, 500},
        {"extensible 24-bit", Layout(22050, 8, kPcm24, true), 300, {}, 300},
        {"extensible float", Layout(11025, 3, kFloat, true), 300, {}, 300},
        {"a chunk before the data", Layout(8000, 1, kPcm16, false, RiffChunk("fact", "1234")), 700, {}, 700},
        {"LIST and id3 after the data", Layout(8000, 1, kPcm16, false, "", list + id3), 700, {}, 700},
        {"LIST after odd data", Layout(8000, 1, kUnsigned8, false, "", list), 701, {}, 701},
        {"bytes after the data that are no chunk", Layout(8000, 1, kPcm16, false, "", std::string(80, 'x')), 700, {}, 740},
        {"a chunk running past the end", Layout(8000, 1, kPcm16, false, "", std::string("LIST\xff\0\0\0abcd", 12)), 700, {}, 706},
        {"length 0: to the end", Layout(8000, 1, kPcm16, false, "", "", 0), 700, {}, 700},
        {"length 0xFFFFFFFF: to the end", Layout(8000, 1, kPcm16, false, "", "", 0xFFFFFFFF), 700, {}, 700},
        {"length past the end: to the end", Layout(8000, 1, kPcm16, false, "", "", 4000), 700, {}, 700},
        {"a short header, audio after it", Layout(8000, 1, kPcm16, false, "", "", 100), 8000, {}, 8000},
        {"length of 4 frames or less: the encoder reads to the end", Layout(8000, 2, kPcm16, false, "", list, 16), 700, {}, 700 + list.size() / 4},
        {"--ignorelength reads chunks after the data as audio", Layout(8000, 1, kPcm16, false, "", list), 700, {false, true}, 700 + list.size() / 2},
        {"--ignorelength with a length of 0", Layout(8000, 1, kPcm16, false, "", "", 0), 700, {false, true}, 700},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StringBytes file(Wave(c.layout, Tone(c.frames, c.layout)));
        const SourceLength length = HeaderLength(file, c.reading);
        EXPECT_EQ(length.kind, SourceLength::Known);
        EXPECT_EQ(length.frames, c.expected);
        EXPECT_EQ(length.rate, c.layout.rate);
    }
}

TEST(HeaderLength, UnknownWhereNoHeaderTheEncoderTakesGivesOne) {
    const std::string good = Wave({}, Tone(100, {}));
    WaveLayout pcm32;
    pcm32.form = kPcm32;
    WaveLayout noChannels;
    noChannels.channels = 0;
    WaveLayout alaw;
    alaw.form = {"a-law", 6, 8};
    std::string shortFormat = good;
    shortFormat[16] = 14;  // a format chunk of 14 bytes
    std::string tooSmallExtensible = good;
    tooSmallExtensible[20] = static_cast<char>(0xFE), tooSmallExtensible[21] = static_cast<char>(0xFF);
    std::string noData = good;
    noData.replace(36, 4, "dat_");
    const struct {
        const char* name;
        std::string bytes;
        EncoderReading reading;
    } cases[] = {
        {"empty", "", {}},
        {"RIFF of another kind", "RIFF\0\0\0\0AVI LIST", {}},
        {"a header cut short", good.substr(0, 30), {}},
        {"a format chunk too short", shortFormat, {}},
        {"extensible without its fields", tooSmallExtensible, {}},
        {"no data chunk", noData, {}},
        {"32-bit integers, which the encoder refuses", Wave(pcm32, Tone(10, pcm32)), {}},
        {"no channels", Wave(noChannels, ""), {}},
        {"a-law", Wave(alaw, std::string(100, 'a')), {}},
        {"raw: no header read", good, {true, false}},
        {"AIFF 24-bit, which the encoder refuses", Aiff(8000, 1, 24, 10, std::string(30, 'a')), {}},
        {"AIFF-C compressed", Aiff(8000, 1, 16, 10, std::string(20, 'a'), "ulaw"), {}},
        {"FLAC", "fLaC\0\0\0\x22", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StringBytes file(c.bytes);
        EXPECT_EQ(HeaderLength(file, c.reading).kind, SourceLength::Unknown);
    }
}

TEST(HeaderLength, AiffFramesFromItsCommonChunk) {
    const std::string list("NAME\0\0\0\x04take", 12);
    const struct {
        const char* name;
        std::uint16_t channels, bits;
        std::uint32_t rate, header;  // the frames the common chunk gives
        std::uint64_t frames;        // written
        std::string compression, after;
        std::uint64_t expected;
    } cases[] = {
        {"16-bit stereo", 2, 16, 44100, 1000, 1000, "", "", 1000},
        {"8-bit mono, odd", 1, 8, 8000, 999, 999, "", "", 999},
        {"AIFF-C NONE", 3, 16, 22050, 400, 400, "NONE", "", 400},
        {"AIFF-C sowt", 1, 16, 96000, 400, 400, "sowt", "", 400},
        {"a chunk after the sound", 1, 16, 8000, 400, 400, "", list, 400},
        {"no frame count: to the end", 2, 16, 8000, 0, 400, "", "", 400},
        {"more frames than the file holds: to the end", 1, 16, 8000, 9000, 400, "", "", 400},
        {"fewer frames than the sound holds", 1, 16, 8000, 100, 400, "", "", 100},
        {"bytes after the sound that are no chunk", 1, 16, 8000, 400, 400, "", std::string(20, '\x01'), 410},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SampleForm form{"", 1, c.bits};
        StringBytes file(Aiff(c.rate, c.channels, c.bits, c.header,
                             ToneSamples(c.frames, c.rate, c.channels, form, true), c.compression,
                             c.after));
        const SourceLength length = HeaderLength(file, {});
        EXPECT_EQ(length.kind, SourceLength::Known);
        EXPECT_EQ(length.frames, c.expected);
        EXPECT_EQ(length.rate, c.rate);
    }
}

TEST(HeaderLength, ReadErrorIsNeverAnEnd) {
    // The chunk after the audio is read to learn that it is one.
    const std::string after("NAME\0\0\0\x04take", 12);
    WaveLayout layout;
    layout.after = after;
    const std::string wave = Wave(layout, Tone(1000, layout));
    const std::string aiff = Aiff(8000, 1, 16, 1000, std::string(2000, 'a'), "", after);
    for (const std::string& bytes : {wave, aiff}) {
        // Failing in the header, and failing in the chunk after the audio.
        for (const std::uint64_t failsFrom :
             {std::uint64_t{4}, std::uint64_t{30}, bytes.size() - after.size() + 4}) {
            SCOPED_TRACE(bytes.substr(0, 4) + " failing from " + std::to_string(failsFrom));
            StringBytes file(bytes, failsFrom);
            EXPECT_EQ(HeaderLength(file, {}).kind, SourceLength::Unreadable);
        }
    }
}

TEST(FlacLength, TotalFromStreamInfo) {
    const std::string whole = Flac(44100, 5000, 5000);
    const struct {
        const char* name;
        std::string bytes;
        std::uint64_t failsFrom;
        SourceLength::Kind kind;
        std::uint64_t frames;
    } cases[] = {
        {"total given", whole, std::numeric_limits<std::uint64_t>::max(), SourceLength::Known, 5000},
        {"cut short: the header still tells", whole.substr(0, whole.size() / 2),
         std::numeric_limits<std::uint64_t>::max(), SourceLength::Known, 5000},
        {"no total", Flac(8000, 300, 0), std::numeric_limits<std::uint64_t>::max(),
         SourceLength::Unknown, 0},
        {"not FLAC", Wave({}, Tone(10, {})), std::numeric_limits<std::uint64_t>::max(),
         SourceLength::Unknown, 0},
        {"the marker alone", "fLaC", std::numeric_limits<std::uint64_t>::max(),
         SourceLength::Unknown, 0},
        {"a read error in the metadata", whole, 10, SourceLength::Unreadable, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StringBytes file(c.bytes, c.failsFrom);
        const SourceLength length = FlacLength(file);
        EXPECT_EQ(length.kind, c.kind);
        EXPECT_EQ(length.frames, c.frames);
    }
}

// A stream's pages, so that a test can change one and seal it again.
struct Page {
    std::string header, body;
};

std::vector<Page> Pages(const std::string& stream) {
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, static_cast<long>(stream.size()));
    std::memcpy(buffer, stream.data(), stream.size());
    ogg_sync_wrote(&sync, static_cast<long>(stream.size()));
    std::vector<Page> pages;
    ogg_page page;
    while (ogg_sync_pageout(&sync, &page) == 1)
        pages.push_back({std::string(reinterpret_cast<char*>(page.header), page.header_len),
                         std::string(reinterpret_cast<char*>(page.body), page.body_len)});
    ogg_sync_clear(&sync);
    return pages;
}

// The pages as a stream, each with its checksum set anew.
std::string Sealed(std::vector<Page> pages) {
    std::string stream;
    for (Page& page : pages) {
        ogg_page sealed;
        sealed.header = reinterpret_cast<unsigned char*>(&page.header[0]);
        sealed.header_len = static_cast<long>(page.header.size());
        sealed.body = reinterpret_cast<unsigned char*>(&page.body[0]);
        sealed.body_len = static_cast<long>(page.body.size());
        ogg_page_checksum_set(&sealed);
        stream += page.header + page.body;
    }
    return stream;
}

std::vector<Page> WithSerial(std::vector<Page> pages, char serial) {
    for (Page& page : pages) page.header[14] = serial;
    return pages;
}

TEST(WholeOpusStream, RealEncodersStreamWholeAndItsLength) {
    StringBytes file(ToneOpus());
    std::int64_t samples = -1;
    ASSERT_TRUE(WholeOpusStream(file, samples));
    EXPECT_EQ(static_cast<std::uint64_t>(samples), std::uint64_t{48000});
    ASSERT_GE(Pages(ToneOpus()).size(), 4u);  // the damage below needs two audio pages
}

TEST(WholeOpusStream, DamagedStreamsAreRefused) {
    const std::string fixture = ToneOpus();
    const std::vector<Page> pages = Pages(fixture);
    ASSERT_EQ(Sealed(pages), fixture);
    const std::size_t last = pages.size() - 1;
    const auto flipped = [&](std::size_t at) {
        std::string bytes = fixture;
        bytes[at] = static_cast<char>(bytes[at] ^ 0x10);
        return bytes;
    };
    std::vector<Page> noEnd = pages;
    noEnd[last].header[5] = 0;  // header type: no end-of-stream flag
    std::vector<Page> twoEnds = pages;
    twoEnds[2].header[5] = 4;  // the first audio page
    std::vector<Page> gap = pages;
    gap.erase(gap.begin() + 2);
    std::vector<Page> notOpus = pages;
    notOpus[0].body[4] = 'X';  // "OpusHead" no more
    std::vector<Page> mixed;
    const std::vector<Page> other = WithSerial(pages, 7);
    for (std::size_t i = 0; i < pages.size(); ++i) mixed.push_back(pages[i]), mixed.push_back(other[i]);
    const std::size_t audio = pages[0].header.size() + pages[0].body.size() +
                              pages[1].header.size() + pages[1].body.size() + 40;
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"a byte flipped in the first page", flipped(30)},
        {"a byte flipped in an audio page", flipped(audio)},
        {"a byte flipped in the last page", flipped(fixture.size() - 3)},
        {"the last page cut off", fixture.substr(0, fixture.size() - 1)},
        {"the last page gone", fixture.substr(0, fixture.size() - pages[last].header.size() -
                                                       pages[last].body.size())},
        {"no end-of-stream flag", Sealed(noEnd)},
        {"a page marked as the end before the last", Sealed(twoEnds)},
        {"a page missing in the sequence", Sealed(gap)},
        {"bytes after the last page", fixture + "OggS"},
        {"two streams mixed", Sealed(mixed)},
        {"two streams one after the other", fixture + Sealed(other)},
        {"not Opus", Sealed(notOpus)},
        {"not Ogg", Wave({}, Tone(1000, {}))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StringBytes file(c.bytes);
        std::int64_t samples = 0;
        EXPECT_FALSE(WholeOpusStream(file, samples));
    }
    StringBytes failing(fixture, fixture.size() - 10);
    std::int64_t samples = 0;
    EXPECT_FALSE(WholeOpusStream(failing, samples)) << "a read error at the end";
}

TEST(OutputProvesConversion, LengthMustMatchTheSources) {
    // The stream holds one second at 48 kHz.
    const auto wave = [](std::uint32_t rate, std::uint64_t frames, std::int64_t dataLength) {
        WaveLayout layout;
        layout.rate = rate;
        layout.dataLength = dataLength;
        return Wave(layout, Tone(frames, layout));
    };
    const std::uint64_t frames = std::uint64_t{48000};
    const struct {
        const char* name;
        std::string source;
        std::vector<std::string> options;
        std::uint64_t failsFrom;
        bool proven;
    } cases[] = {
        {"as long", wave(48000, frames, -1), {}, ~0ull, true},
        {"as long at 8 kHz", wave(8000, frames / 6, -1), {"--vbr"}, ~0ull, true},
        {"a sample more in the source", wave(48000, frames + 1, -1), {}, ~0ull, false},
        {"a sample less", wave(48000, frames - 1, -1), {}, ~0ull, false},
        {"a short header over the whole", wave(48000, frames * 5, frames * 2), {}, ~0ull, false},
        {"--ignorelength over the whole, length 0", wave(48000, frames, 0), {"--ignorelength"}, ~0ull, true},
        {"not audio: the stream alone", "some text", {}, ~0ull, true},
        {"raw: the stream alone", wave(48000, 3, -1), {"--raw"}, ~0ull, true},
        {"FLAC as long", Flac(48000, frames, frames), {}, ~0ull, true},
        {"FLAC longer", Flac(48000, frames * 2, frames * 2), {}, ~0ull, false},
        {"a read error in the source", wave(48000, frames, -1), {}, 20, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StringBytes source(c.source, c.failsFrom);
        StringBytes output(ToneOpus());
        EXPECT_EQ(OutputProvesConversion(source, output, c.options), c.proven);
    }
    StringBytes source(wave(48000, frames, -1));
    StringBytes cutOff(ToneOpus().substr(0, 200));
    EXPECT_FALSE(OutputProvesConversion(source, cutOff, {})) << "a stream that is not whole";
}

}  // namespace
}  // namespace conv
