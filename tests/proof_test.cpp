// What conv checks in a file's contents before the source goes: the source's
// length as its header gives it, and the Opus file read whole.
#include <gtest/gtest.h>
#include <ogg/ogg.h>

#include <atomic>
#include <cstring>
#include <limits>

#include "proof/encoder_options.h"
#include "proof/flac_length.h"
#include "proof/opus_stream.h"
#include "proof/proof.h"
#include "proof/sound_form.h"
#include "proof/source_length.h"
#include "tests/source_files.h"
#include "tests/string_bytes.h"
#include "tests/tone.h"

namespace conv {
namespace {

TEST(ReadEncoderOptions, FollowsTheEncodersOptionParser) {
    const struct {
        std::vector<std::string> words;
        bool raw, ignoreLength;
        int downmix;
        std::int64_t bitrate;
    } cases[] = {
        {{"--vbr", "--bitrate", "32"}, false, false, 0, 32000},
        {{"--ignorelength"}, false, true, 0, -1},
        {{"--ignore"}, false, true, 0, -1},  // any prefix the parser takes
        {{"--raw"}, true, false, 0, -1},
        {{"--raw-rate", "44100"}, true, false, 0, -1},
        {{"--raw-chan=2", "--ignorelength"}, true, true, 0, -1},
        {{"--raw-", "16"}, true, false, 0, -1},  // four matches that all take a value: the first
        {{"--comment", "--raw", "--title", "--ignorelength"}, false, false, 0, -1},  // values
        {{"--comment=x", "--raw"}, true, false, 0, -1},
        {{"--downmix-mono", "--bitrate=6.5"}, false, false, 1, 6500},
        {{"--downmix-stereo", "--no-downmix"}, false, false, -1, -1},  // the last one wins
        {{"-h", "-hV", "--"}, false, false, 0, -1},
        {{"--bitrate", "1e300"}, false, false, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.words));
        const EncoderOptions options = ReadEncoderOptions(c.words);
        EXPECT_EQ(options.refusal, "");
        EXPECT_EQ(options.raw, c.raw);
        EXPECT_EQ(options.ignoreLength, c.ignoreLength);
        EXPECT_EQ(options.downmix, c.downmix);
        EXPECT_EQ(options.bitrate, c.bitrate);
    }
    const EncoderOptions raw =
        ReadEncoderOptions({"--raw-bits", "24", "--raw-rate=8000", "--raw-chan", "6"});
    EXPECT_EQ(raw.rawBits, 24u);
    EXPECT_EQ(raw.rawRate, 8000u);
    EXPECT_EQ(raw.rawChannels, 6u);
}

TEST(ReadEncoderOptions, RefusesWhatWouldTakeConvsFileNamesForSomethingElse) {
    const std::vector<std::string> refused[] = {
        {"--save-range"},  // would take the recording as its file
        // Its file is the encoder's own, written at a fixed path on every run.
        {"--save-range", "ranges.txt"},
        {"--save-range=ranges.txt"},
        {"--save", "ranges.txt"},
        {"--vbr", "--comment"},
        {"--bitrate", "32", "take2.wav"},  // a further input
        {"-"},                             // standard input
        {"--", "x"},                       // after "--" every word is a file
        {"--ra"},                          // matches that differ on taking a value
        {"--frobnicate"},
        {"--vbr=yes"},  // a value for an option that takes none
        {"-x"},
        {"-hx"},
    };
    for (const auto& words : refused) {
        SCOPED_TRACE(::testing::PrintToString(words));
        EXPECT_NE(ReadEncoderOptions(words).refusal, "");
    }
}

TEST(EncodedChannels, AsTheEncoderFoldsThemDown) {
    const auto options = [](int downmix, std::int64_t bitrate) {
        EncoderOptions o;
        o.downmix = downmix, o.bitrate = bitrate;
        return o;
    };
    EXPECT_EQ(EncodedChannels(options(0, -1), 6), 6u);
    EXPECT_EQ(EncodedChannels(options(1, -1), 2), 1u);
    EXPECT_EQ(EncodedChannels(options(2, -1), 2), 2u);  // stereo only from more than two
    EXPECT_EQ(EncodedChannels(options(2, -1), 6), 2u);
    EXPECT_EQ(EncodedChannels(options(0, 64000), 6), 2u);  // under 16 kbit/s a channel
    EXPECT_EQ(EncodedChannels(options(0, 64000), 9), 1u);
    EXPECT_EQ(EncodedChannels(options(0, 96000), 6), 6u);
    EXPECT_EQ(EncodedChannels(options(-1, 64000), 6), 6u);
}

// `layout` with the pad byte after odd data left out.
WaveLayout Unpadded(WaveLayout layout) {
    layout.padded = false;
    return layout;
}

// `layout` as WAVE_FORMAT_EXTENSIBLE with `validBits` of its samples' bits.
WaveLayout Valid(WaveLayout layout, std::uint16_t validBits) {
    layout.extensible = true;
    layout.validBits = validBits;
    return layout;
}

// `layout` whose block align alone says 4-byte slots.
WaveLayout WrongAlign(WaveLayout layout) {
    layout.blockAlign = 4 * layout.channels;
    return layout;
}

EncoderOptions IgnoringLength() {
    EncoderOptions options;
    options.ignoreLength = true;
    return options;
}

TEST(HeaderLength, WaveFramesAsTheEncoderReadsThemAndAllAudioAfter) {
    const std::string list = RiffChunk("LIST", std::string("INFOISFT\x05\0\0\0conv\0", 17));
    const std::string id3 = RiffChunk("id3 ", "ID3\x04 tags");
    const struct {
        const char* name;
        WaveLayout layout;
        std::uint64_t frames;  // written
        EncoderOptions options;
        std::uint64_t expected;  // frames of the source's audio
    } cases[] = {
        {"16-bit", {}, 1000, {}, 1000},
        {"8-bit unsigned, odd length and its pad byte",
         WaveLayout{8000, 1, kUnsigned8},
         1001,
         {},
         1001},
        {"24-bit stereo", WaveLayout{44100, 2, kPcm24}, 999, {}, 999},
        {"float, 6 channels", WaveLayout{96000, 6, kFloat}, 500, {}, 500},
        {"extensible 24-bit", WaveLayout{22050, 8, kPcm24, true}, 300, {}, 300},
        {"extensible float", WaveLayout{11025, 3, kFloat, true}, 300, {}, 300},
        {"a chunk before the data",
         WaveLayout{8000, 1, kPcm16, false, RiffChunk("fact", "1234")},
         700,
         {},
         700},
        {"LIST and id3 after the data",
         WaveLayout{8000, 1, kPcm16, false, "", list + id3},
         700,
         {},
         700},
        {"LIST after odd data", WaveLayout{8000, 1, kUnsigned8, false, "", list}, 701, {}, 701},
        {"LIST after odd data whose pad byte is left out",
         Unpadded({8000, 1, kUnsigned8, false, "", list}),
         701,
         {},
         701},
        {"zeros after the data",
         WaveLayout{8000, 1, kPcm16, false, "", std::string(90, '\0')},
         700,
         {},
         700},
        {"an id3 stub after LIST",
         WaveLayout{8000, 1, kPcm16, false, "", list + "id3 "},
         700,
         {},
         700},
        {"an ID3 chunk running past the end",
         WaveLayout{8000, 1, kPcm16, false, "", list + std::string("ID3 \xff\0\0\0ID3", 11)},
         700,
         {},
         700},
        {"extensible, 20 valid bits of 24", Valid({22050, 2, kPcm24, true}, 20), 300, {}, 300},
        {"a block align the byte rate contradicts", WrongAlign({8000, 2, kPcm16}), 500, {}, 500},
        {"bytes after the data that are no chunk",
         WaveLayout{8000, 1, kPcm16, false, "", std::string(80, 'x')},
         700,
         {},
         740},
        {"a chunk running past the end",
         WaveLayout{8000, 1, kPcm16, false, "", std::string("LIST\xff\0\0\0abcd", 12)},
         700,
         {},
         706},
        {"length 0: to the end", WaveLayout{8000, 1, kPcm16, false, "", "", 0}, 700, {}, 700},
        {"length 0xFFFFFFFF: to the end",
         WaveLayout{8000, 1, kPcm16, false, "", "", 0xFFFFFFFF},
         700,
         {},
         700},
        {"a short header, audio after it",
         WaveLayout{8000, 1, kPcm16, false, "", "", 100},
         8000,
         {},
         8000},
        {"length of 4 frames or less: the encoder reads to the end",
         WaveLayout{8000, 2, kPcm16, false, "", list, 16},
         700,
         {},
         700 + list.size() / 4},
        {"--ignorelength reads chunks after the data as audio",
         WaveLayout{8000, 1, kPcm16, false, "", list}, 700, IgnoringLength(),
         700 + list.size() / 2},
        {"--ignorelength with a length of 0", WaveLayout{8000, 1, kPcm16, false, "", "", 0}, 700,
         IgnoringLength(), 700},
        {"--ignorelength with a length past the end",
         WaveLayout{8000, 1, kPcm16, false, "", "", 4000}, 700, IgnoringLength(), 700},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StringBytes file(WaveOf(c.layout, c.frames));
        const SourceLength length = HeaderLength(file, c.options);
        EXPECT_EQ(length.kind, SourceLength::Known);
        EXPECT_EQ(length.frames, c.expected);
        EXPECT_EQ(length.rate, c.layout.rate);
        EXPECT_EQ(length.channels, c.layout.channels);
    }
}

TEST(HeaderLength, BytesPastTheContainerAreSoundOnlyWhereItEndsWithTheSound) {
    const std::string list = RiffChunk("LIST", std::string("INFOISFT\x05\0\0\0conv\0", 17));
    const std::string name("NAME\0\0\0\x04take", 12);
    const std::string junk(80, 'x');
    std::string aiffUnpadded =
        Aiff(8000, 1, 8, 999, ToneSamples(999, 8000, 1, {"", 1, 8}, true), "", name);
    aiffUnpadded.erase(aiffUnpadded.size() - name.size() - 1, 1);
    const struct {
        const char* name;
        std::string bytes;
        std::uint64_t expected;
    } cases[] = {
        {"past a RIFF size that covers a chunk after the data",
         WaveOf({8000, 1, kPcm16, false, "", list}, 700) + junk, 700},
        // A recorder that mends its header as it goes leaves sizes that end at its data.
        {"past a RIFF size that ends with the data", WaveOf({8000, 1, kPcm16}, 700) + junk, 740},
        {"zeros past the RIFF size", WaveOf({8000, 1, kPcm16}, 700) + std::string(81, '\0'), 700},
        {"an AIFF's odd sound chunk, its pad byte left out", aiffUnpadded, 999},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StringBytes file(c.bytes);
        const SourceLength length = HeaderLength(file, {});
        EXPECT_EQ(length.kind, SourceLength::Known);
        EXPECT_EQ(length.frames, c.expected);
    }
}

// How a Wave64 file begins: the GUID of its "riff" chunk.
const std::string kWave64Guid("riff\x2e\x91\xcf\x11\xa5\xd6\x28\xdb\x04\xc1\0\0", 16);

TEST(HeaderLength, UnprovenWhereTheRecordingShowsItIsNotAllThere) {
    const WaveLayout pastTheEnd{16000, 1, kPcm16, false, "", "", 64000};  // 2 s claimed
    const WaveLayout twoData{8000, 1, kPcm16, false, "", RiffChunk("data", std::string(400, 'a'))};
    const std::string aiff = Aiff(8000, 1, 16, 9000, ToneSamples(400, 8000, 1, kPcm16, true));
    const struct {
        const char* name;
        std::string bytes;
        EncoderOptions options;
    } cases[] = {
        {"a WAV header claiming more than the file holds", WaveOf(pastTheEnd, 16640), {}},
        {"a second data chunk", WaveOf(twoData, 700), {}},
        {"an AIFF cut short", aiff, {}},
        {"an AIFF claiming more than its sound chunk holds",
         Aiff(8000, 1, 16, 401, ToneSamples(400, 8000, 1, kPcm16, true), "",
              std::string("NAME\0\0\0\x04take", 12)),
         {}},
        {"raw options for a WAV", WaveOf({}, 100), ReadEncoderOptions({"--raw"})},
        {"raw options for an AIFF", aiff, ReadEncoderOptions({"--raw-bits", "8"})},
        {"raw options for a FLAC", Flac(8000, 300, 300),
         ReadEncoderOptions({"--raw-rate", "8000"})},
        {"raw options for an Ogg file", ToneOpus(), ReadEncoderOptions({"--raw"})},
        // The other containers' headers, each followed by whole frames of sound.
        {"raw options for an RF64", "RF64\xff\xff\xff\xffWAVEds64" + std::string(4000, 'a'),
         ReadEncoderOptions({"--raw"})},
        {"raw options for a BW64", "BW64\xff\xff\xff\xffWAVEds64" + std::string(4000, 'a'),
         ReadEncoderOptions({"--raw"})},
        {"raw options for a Wave64", kWave64Guid + std::string(4000, 'a'),
         ReadEncoderOptions({"--raw"})},
        {"raw options for a CAF", std::string("caff\0\x01\0\0desc", 12) + std::string(4000, 'a'),
         ReadEncoderOptions({"--raw"})},
        {"raw samples ending in part of a frame", std::string(4003, 'a'),
         ReadEncoderOptions({"--raw"})},
        {"raw bits the encoder refuses", std::string(4000, 'a'),
         ReadEncoderOptions({"--raw-bits", "4"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StringBytes file(c.bytes);
        const SourceLength length = HeaderLength(file, c.options);
        EXPECT_EQ(length.kind, SourceLength::Unproven);
        EXPECT_NE(length.why, "");
    }
}

TEST(HeaderLength, MisreadWhereTheEncoderWouldTakeSlotsForPackedSamples) {
    // arecord -f S24_LE: 24 bits in 4-byte slots, block align and byte rate agreeing.
    WaveLayout arecord{48000, 2, kPcm24};
    arecord.slotBytes = 4;
    WaveLayout extensible = arecord;
    extensible.extensible = true;
    WaveLayout twenty = Valid(arecord, 20);
    WaveLayout sixteen{8000, 1, kPcm16};
    sixteen.slotBytes = 4;
    WaveLayout neither = arecord;  // a byte rate that agrees with no layout
    neither.byteRate = 1000;
    const struct {
        const char* name;
        WaveLayout layout;
        const char* why;
    } cases[] = {
        {"arecord's S24_LE", arecord,
         "24-bit samples in 4-byte slots, which the encoder misreads: `sox IN -b 24 OUT` packs "
         "them"},
        {"its extensible form", extensible, "24-bit samples in 4-byte slots"},
        {"20 valid bits in 4-byte slots", twenty, "20-bit samples in 4-byte slots"},
        {"16 bits in 4-byte slots", sixteen, "`sox IN -b 16 OUT`"},
        {"a byte rate that agrees with neither", neither,
         "a block align of 8 and a byte rate "
         "of 1000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StringBytes file(WaveOf(c.layout, 500));
        const SourceLength length = HeaderLength(file, {});
        EXPECT_EQ(length.kind, SourceLength::Misread);
        EXPECT_NE(length.why.find(c.why), std::string::npos) << length.why;
        EXPECT_EQ(EncoderMisreads(file, {}), length.why);
    }
    StringBytes packed(WaveOf({48000, 2, kPcm24}, 500));
    EXPECT_EQ(EncoderMisreads(packed, {}), "");
}

TEST(HeaderLength, RawSamplesAsTheRawOptionsLayThemOut) {
    StringBytes file(std::string(6 * 3 * 1000, '\x05'));
    const SourceLength length = HeaderLength(
        file, ReadEncoderOptions({"--raw-bits", "24", "--raw-chan", "6", "--raw-rate", "8000"}));
    EXPECT_EQ(length.kind, SourceLength::Known);
    EXPECT_EQ(length.frames, 1000u);
    EXPECT_EQ(length.rate, 8000u);
    EXPECT_EQ(length.channels, 6u);
    StringBytes defaults(std::string(4 * 480, '\x05'));  // 16-bit stereo at 48 kHz
    EXPECT_EQ(HeaderLength(defaults, ReadEncoderOptions({"--raw"})).frames, 480u);
    // Samples that spell "riff" but go on otherwise than Wave64's GUID are sound.
    std::string riffSound = kWave64Guid;
    riffSound[15] = 'x';
    StringBytes spelled(riffSound + std::string(4 * 476, '\x05'));
    EXPECT_EQ(HeaderLength(spelled, ReadEncoderOptions({"--raw"})).frames, 480u);
}

TEST(HeaderLength, UnknownWhereNoHeaderTheEncoderTakesGivesOne) {
    const std::string good = WaveOf({}, 100);
    WaveLayout pcm32;
    pcm32.form = kPcm32;
    WaveLayout noChannels;
    noChannels.channels = 0;
    WaveLayout alaw;
    alaw.form = {"a-law", 6, 8};
    std::string shortFormat = good;
    shortFormat[16] = 14;  // a format chunk of 14 bytes
    std::string tooSmallExtensible = good;
    tooSmallExtensible[20] = static_cast<char>(0xFE),
    tooSmallExtensible[21] = static_cast<char>(0xFF);
    std::string noData = good;
    noData.replace(36, 4, "dat_");
    const struct {
        const char* name;
        std::string bytes;
        EncoderOptions options;
    } cases[] = {
        {"empty", "", {}},
        {"RIFF of another kind", "RIFF\0\0\0\0AVI LIST", {}},
        {"a header cut short", good.substr(0, 30), {}},
        {"a format chunk too short", shortFormat, {}},
        {"extensible without its fields", tooSmallExtensible, {}},
        {"no data chunk", noData, {}},
        {"32-bit integers, which the encoder refuses", WaveOf(pcm32, 10), {}},
        {"no channels", Wave(noChannels, ""), {}},
        {"a-law", Wave(alaw, std::string(100, 'a')), {}},
        {"AIFF 24-bit, which the encoder refuses", Aiff(8000, 1, 24, 10, std::string(30, 'a')), {}},
        {"AIFF-C compressed", Aiff(8000, 1, 16, 10, std::string(20, 'a'), "ulaw"), {}},
        {"FLAC", "fLaC\0\0\0\x22", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StringBytes file(c.bytes);
        EXPECT_EQ(HeaderLength(file, c.options).kind, SourceLength::Unknown);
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
        {"fewer frames than the sound holds", 1, 16, 8000, 100, 400, "", "", 100},
        {"bytes after the sound that are no chunk", 1, 16, 8000, 400, 400, "",
         std::string(20, '\x01'), 410},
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
        EXPECT_EQ(length.channels, c.channels);
    }
}

// The first page of an Ogg stream whose first packet begins with `packet`.
std::string OggFirstPage(const std::string& packet) {
    return std::string("OggS\0\x02", 6) + std::string(20, '\0') + '\x01' +
           static_cast<char>(packet.size()) + packet;
}

TEST(FormOf, LeavesAloneOnlyWhatPlainlyIsAFormTheEncoderDoesNotRead) {
    const auto withTag = [](std::uint16_t tag, bool extensible) {
        WaveLayout layout;
        layout.form = {"", tag, 8};
        layout.extensible = extensible;
        return Wave(layout, std::string(400, '\x11'));
    };
    const std::string bext = RiffChunk("bext", std::string(602, ' '));
    const struct {
        const char* name;
        std::string head;
        const char* leftAs;  // empty: taken
    } cases[] = {
        {"16-bit WAV", WaveOf({}, 100), ""},
        {"float WAV", WaveOf({8000, 2, kFloat}, 100), ""},
        {"extensible PCM", WaveOf({8000, 2, kPcm24, true}, 100), ""},
        {"32-bit integers, which the encoder refuses", WaveOf({8000, 1, kPcm32}, 100), ""},
        {"a broadcast WAV, bext first", "RIFF\0\0\0\0WAVE" + bext + WaveOf({}, 10).substr(12), ""},
        {"a WAV whose format chunk is past the bytes looked at",
         "RIFF\0\0\0\0WAVE" + RiffChunk("JUNK", std::string(kFormBytes, '\0')), ""},
        {"format tag 0, a damaged header", withTag(0, false), ""},
        {"MP3 in a WAV", withTag(0x55, false), "MP3 in a WAV file"},
        {"IMA ADPCM in a WAV", withTag(0x11, false), "IMA ADPCM in a WAV file"},
        {"MS ADPCM, extensible", withTag(2, true), "MS ADPCM in a WAV file"},
        {"a format with no name here", withTag(0x1234, false), "format 0x1234 in a WAV file"},
        {"AIFF", Aiff(8000, 1, 16, 10, std::string(20, 'a')), ""},
        {"AIFF-C sowt", Aiff(8000, 1, 16, 10, std::string(20, 'a'), "sowt"), ""},
        {"AIFF-C ulaw", Aiff(8000, 1, 16, 10, std::string(20, 'a'), "ulaw"),
         "AIFF-C compressed as 'ulaw'"},
        {"FLAC", Flac(8000, 100, 100), ""},
        {"Ogg FLAC", Flac(8000, 100, 100, FlacContainer::Ogg), ""},
        {"Ogg Vorbis", OggFirstPage("\x01vorbis\0\0\0\0\x02"), "Ogg Vorbis"},
        {"Ogg Opus", ToneOpus(), "Ogg Opus"},
        {"an Ogg page cut off in its segment table", OggFirstPage("\x01vorbis").substr(0, 27), ""},
        {"Ogg of a codec with no name here", OggFirstPage("fishead\0"), ""},
        {"text", "just some text, not a recording\n", ""},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SoundForm form = FormOf(c.head.substr(0, kFormBytes));
        EXPECT_EQ(form.encoderReads, std::string(c.leftAs).empty());
        EXPECT_EQ(form.name, c.leftAs);
    }
}

TEST(HeaderLength, ReadErrorIsNeverAnEnd) {
    // The chunk after the audio is read to learn that it is one.
    const std::string after("NAME\0\0\0\x04take", 12);
    WaveLayout layout;
    layout.after = after;
    const std::string wave = WaveOf(layout, 1000);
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

TEST(FlacLength, DecodedWholeAsTheEncoderDecodesIt) {
    const std::string whole = Flac(44100, 5000, 5000);
    const std::string noTotal = Flac(8000, 3000, 0);
    const std::string oggFlac = Flac(8000, 3000, 3000, FlacContainer::Ogg);
    const std::string oggNoTotal = Flac(8000, 3000, 0, FlacContainer::Ogg);
    std::string damagedOgg = oggFlac;
    damagedOgg[damagedOgg.size() / 2] ^= 0x40;
    std::string damaged = noTotal;
    damaged[damaged.size() / 2] ^= 0x40;
    const std::uint64_t never = std::numeric_limits<std::uint64_t>::max();
    const struct {
        const char* name;
        std::string bytes;
        std::uint64_t failsFrom;
        SourceLength::Kind kind;
        std::uint64_t frames;
    } cases[] = {
        {"total given", whole, never, SourceLength::Known, 5000},
        {"no total: counted", noTotal, never, SourceLength::Known, 3000},
        {"cut short: the total tells what the encoder must make", whole.substr(0, whole.size() / 2),
         never, SourceLength::Known, 5000},
        {"no total, cut short", noTotal.substr(0, noTotal.size() * 2 / 3), never,
         SourceLength::Unproven, 0},
        {"no total, its last frame cut", noTotal.substr(0, noTotal.size() - 3), never,
         SourceLength::Unproven, 0},
        {"no total, a damaged frame", damaged, never, SourceLength::Unproven, 0},
        {"Ogg FLAC with a total", oggFlac, never, SourceLength::Known, 3000},
        {"Ogg FLAC without a total", oggNoTotal, never, SourceLength::Known, 3000},
        {"Ogg FLAC whose total the stream does not hold",
         Flac(8000, 3000, 4000, FlacContainer::Ogg), never, SourceLength::Unproven, 0},
        {"Ogg FLAC cut short", oggFlac.substr(0, oggFlac.size() * 2 / 3), never,
         SourceLength::Unproven, 0},
        {"Ogg FLAC, a damaged page", damagedOgg, never, SourceLength::Unproven, 0},
        // What only the pages tell: libFLAC would count what is left, and stop at the last page.
        {"Ogg FLAC without a total, its last bytes cut",
         oggNoTotal.substr(0, oggNoTotal.size() - 3), never, SourceLength::Unproven, 0},
        {"Ogg FLAC, bytes after its last page", oggFlac + "take2", never, SourceLength::Unproven,
         0},
        {"Ogg FLAC, a read error in its pages", oggFlac, oggFlac.size() - 10,
         SourceLength::Unreadable, 0},
        {"not FLAC", WaveOf({}, 10), never, SourceLength::Unknown, 0},
        {"an Ogg file of another stream", ToneOpus(), never, SourceLength::Unknown, 0},
        {"the marker alone", "fLaC", never, SourceLength::Unproven, 0},
        {"a read error in the metadata", whole, 10, SourceLength::Unreadable, 0},
        {"no total, a read error in the audio", noTotal, noTotal.size() - 10,
         SourceLength::Unreadable, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StringBytes file(c.bytes, c.failsFrom);
        const SourceLength length = FlacLength(file);
        EXPECT_EQ(length.kind, c.kind);
        EXPECT_EQ(length.frames, c.frames);
    }
}

// A minute of FLAC without a total, native and in Ogg, and a native one whose
// frames are all lost (zeros, in which libFLAC searches for a frame to the end).
struct LongFlacs {
    std::string native = Flac(44100, 44100 * 60, 0);
    std::string inOgg = Flac(44100, 44100 * 60, 0, FlacContainer::Ogg);
    std::string lost =
        native.substr(0, native.find("\xFF\xF8", 4)) + std::string(native.size(), '\0');
};

TEST(FlacDecode, ReadsEachByteOnce) {
    const LongFlacs flacs;
    for (const std::string* bytes : {&flacs.native, &flacs.inOgg}) {
        SCOPED_TRACE(bytes->substr(0, 4));
        std::atomic<std::uint64_t> handedOut{0};
        CountingBytes file(*bytes, handedOut);
        EXPECT_EQ(FlacLength(file).kind, SourceLength::Known);
        // The first 33 bytes are read once more, to tell the form.
        EXPECT_LE(handedOut.load(), bytes->size() + 33);
    }
}

TEST(FlacDecode, StopEndsItWithinARead) {
    const LongFlacs flacs;
    for (const std::string* bytes : {&flacs.native, &flacs.inOgg, &flacs.lost}) {
        SCOPED_TRACE(bytes->substr(0, 4) + " of " + std::to_string(bytes->size()) + " bytes");
        std::atomic<std::uint64_t> handedOut{0};
        CountingBytes file(*bytes, handedOut);
        FlacDecode decode(file);
        ASSERT_TRUE(decode.DecodesWhole());
        file.at = bytes->size() / 4;
        file.reached = [&] { decode.Stop(); };
        while (decode.Step()) {
        }
        EXPECT_EQ(decode.Length().kind, SourceLength::Unproven);
        EXPECT_LE(handedOut.load(), file.at + 64 * 1024);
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

// Where frame `n` of a native FLAC of fixed blocks begins: its sync code and
// codes as the first frame's, and its number.
std::size_t FrameAt(const std::string& flac, char n) {
    const std::size_t first = flac.find("\xFF\xF8", 42);
    return flac.find(flac.substr(first, 4) + n, first);
}

TEST(FlacLength, FramesFoundByTheirHeadersAndProvenWholeByTheirChecksums) {
    const std::string native = Flac(8000, 20000, 0);
    const std::size_t second = FrameAt(native, 1), third = FrameAt(native, 2);
    ASSERT_LT(second, third);
    ASSERT_NE(third, std::string::npos);
    std::string sync = native;  // a frame's own bytes, damaged to read as a header
    sync[second + 20] = '\xFF', sync[second + 21] = '\xF8';
    std::string otherChannels = native;  // a header like the others but for its channels
    otherChannels[third + 3] = static_cast<char>(otherChannels[third + 3] | 0x10);
    // An Ogg FLAC whose frame is damaged in a page sealed again: only the frame's
    // own checksum tells.
    std::vector<Page> pages = Pages(Flac(8000, 20000, 0, FlacContainer::Ogg));
    ASSERT_GT(pages.size(), 3u);
    pages[2].body[pages[2].body.size() / 2] ^= 0x10;
    const struct {
        const char* name;
        std::string bytes;
        SourceLength::Kind kind;
    } cases[] = {
        {"whole", native, SourceLength::Known},
        {"a frame missing", native.substr(0, second) + native.substr(third),
         SourceLength::Unproven},
        {"a frame twice", native.substr(0, third) + native.substr(second), SourceLength::Unproven},
        {"bytes after the last frame", native + "take2", SourceLength::Unproven},
        {"a sync code inside a frame", sync, SourceLength::Unproven},
        {"a frame of other channels", otherChannels, SourceLength::Unproven},
        {"an Ogg FLAC frame damaged in a sealed page", Sealed(pages), SourceLength::Unproven},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StringBytes file(c.bytes);
        const SourceLength length = FlacLength(file);
        EXPECT_EQ(length.kind, c.kind) << length.why;
        EXPECT_EQ(length.frames, c.kind == SourceLength::Known ? 20000u : 0u);
    }
}

TEST(WholeOpusStream, RealEncodersStreamWholeAndItsLength) {
    StringBytes file(ToneOpus());
    OpusStream stream;
    ASSERT_TRUE(WholeOpusStream(file, stream));
    EXPECT_EQ(static_cast<std::uint64_t>(stream.samples), std::uint64_t{48000});
    EXPECT_EQ(stream.channels, 1u);
    EXPECT_EQ(stream.inputRate, 48000u);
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
    for (std::size_t i = 0; i < pages.size(); ++i)
        mixed.push_back(pages[i]), mixed.push_back(other[i]);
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
        {"the last page gone",
         fixture.substr(0, fixture.size() - pages[last].header.size() - pages[last].body.size())},
        {"no end-of-stream flag", Sealed(noEnd)},
        {"a page marked as the end before the last", Sealed(twoEnds)},
        {"a page missing in the sequence", Sealed(gap)},
        {"bytes after the last page", fixture + "OggS"},
        {"two streams mixed", Sealed(mixed)},
        {"two streams one after the other", fixture + Sealed(other)},
        {"not Opus", Sealed(notOpus)},
        {"not Ogg", WaveOf({}, 1000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StringBytes file(c.bytes);
        OpusStream stream;
        EXPECT_FALSE(WholeOpusStream(file, stream));
    }
    StringBytes failing(fixture, fixture.size() - 10);
    OpusStream stream;
    EXPECT_FALSE(WholeOpusStream(failing, stream)) << "a read error at the end";
}

TEST(ProveConversion, LengthRateAndChannelsMustMatchTheRecordings) {
    // The stream holds one second of one channel, made from 48 kHz.
    const auto wave = [](std::uint32_t rate, std::uint16_t channels, std::uint64_t frames,
                         std::int64_t dataLength) {
        WaveLayout layout;
        layout.rate = rate;
        layout.channels = channels;
        layout.dataLength = dataLength;
        return WaveOf(layout, frames);
    };
    const std::uint64_t second = 48000;
    const struct {
        const char* name;
        std::string source;
        std::vector<std::string> options;
        std::uint64_t failsFrom;
        bool proven;
    } cases[] = {
        {"as long", wave(48000, 1, second, -1), {}, ~0ull, true},
        {"a sample more in the source", wave(48000, 1, second + 1, -1), {}, ~0ull, false},
        {"a sample less", wave(48000, 1, second - 1, -1), {}, ~0ull, false},
        {"as long, but made from another rate", wave(24000, 1, second / 2, -1), {}, ~0ull, false},
        {"as long, but two channels", wave(48000, 2, second, -1), {}, ~0ull, false},
        {"two channels folded to one", wave(48000, 2, second, -1), {"--downmix-mono"}, ~0ull, true},
        {"a short header over the whole", wave(48000, 1, second * 5, second * 2), {}, ~0ull, false},
        {"--ignorelength over the whole, length 0",
         wave(48000, 1, second, 0),
         {"--ignorelength"},
         ~0ull,
         true},
        {"not audio", "some text", {}, ~0ull, false},
        {"raw options on a WAV",
         wave(48000, 1, second, -1),
         {"--raw", "--raw-chan", "1"},
         ~0ull,
         false},
        {"raw samples as long",
         std::string(2 * second, 'a'),
         {"--raw", "--raw-chan", "1"},
         ~0ull,
         true},
        {"raw samples of two channels", std::string(2 * second, 'a'), {"--raw"}, ~0ull, false},
        {"FLAC as long", Flac(48000, second, second), {}, ~0ull, true},
        {"FLAC without a total, as long", Flac(48000, second, 0), {}, ~0ull, true},
        {"FLAC longer", Flac(48000, second * 2, second * 2), {}, ~0ull, false},
        {"a read error in the source", wave(48000, 1, second, -1), {}, 20, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StringBytes source(c.source, c.failsFrom);
        StringBytes output(ToneOpus());
        const Verdict verdict = ProveConversion(source, output, ReadEncoderOptions(c.options));
        EXPECT_EQ(verdict.proven, c.proven) << verdict.why;
        EXPECT_EQ(verdict.why.empty(), c.proven);
    }
    StringBytes source(wave(48000, 1, second, -1));
    StringBytes cutOff(ToneOpus().substr(0, 200));
    EXPECT_FALSE(ProveConversion(source, cutOff, {}).proven) << "a stream that is not whole";
    StringBytes longer(wave(48000, 1, 3 * second, -1));
    StringBytes output(ToneOpus());
    EXPECT_EQ(ProveConversion(longer, output, {}).why,
              "the Opus file holds 1.000 s, the recording 3.000 s");
}

}  // namespace
}  // namespace conv
