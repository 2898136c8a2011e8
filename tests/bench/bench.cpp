// Measures what conv costs beside the encoder and prints one Markdown table. Every
// comparison runs its arms interleaved (A B A B ...) and reports medians, so that a
// slow spell of the machine falls on both arms alike.
//
//   conv_bench CONV OPUSENC INSTANT_ENCODER WORK_DIR [PAIRS [FAST_ROUNDS]]
//
// CONV is the built program, OPUSENC the real encoder, INSTANT_ENCODER one that
// writes a whole one-second stream and exits at once (static_fake_encoder, the
// tests' fake without a control file); WORK_DIR is an empty directory the bench may fill.
#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "proof/flac_length.h"
#include "proof/proof.h"
#include "settings/Settings.h"
#include "tags/carry_tags.h"
#include "tests/bench/quiet_run.h"
#include "tests/string_bytes.h"
#include "tests/tag_files.h"
#include "tests/temp_dir.h"
#include "tests/tone.h"
#include "tests/wave.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "conv_bench: %s\n", what.c_str());
    std::exit(1);
}

using conv::Ended;

Ended Time(const std::vector<std::string>& words) {
    const Ended ended = conv::RunQuietly(words);
    if (!ended.started) Fail("cannot start " + words[0]);
    return ended;
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out.flush()) Fail("cannot write " + path);
}

// Writes `content` to `input` and flushes it to disk, and removes `output`: a
// recording as a conversion finds it.
void FreshInput(const std::string& input, const std::string& content, const std::string& output) {
    WriteFile(input, content);
    const int written = open(input.c_str(), O_RDONLY);
    if (written < 0 || fsync(written) != 0) Fail("cannot flush " + input);
    close(written);
    std::remove(output.c_str());
}

bool Exists(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

void Link(const std::string& target, const std::string& link) {
    if (symlink(target.c_str(), link.c_str()) != 0) Fail("cannot link " + link);
}

void Copy(const std::string& from, const std::string& to) {
    WriteFile(to, conv::ReadBytes(from));
    if (chmod(to.c_str(), 0755) != 0) Fail("cannot chmod " + to);
}

// `seconds` of 48 kHz stereo 16-bit PCM: a chord with some noise, so that the
// encoder has real work and no silence to skip.
std::string Wave(unsigned seconds) {
    const std::uint32_t rate = 48000, channels = 2, frames = rate * seconds;
    std::vector<std::int16_t> samples;
    samples.reserve(frames * channels);
    std::uint32_t noise = 12345;
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        for (std::uint32_t c = 0; c < channels; ++c) {
            noise = noise * 1103515245u + 12345u;
            const double tone = std::sin(2 * conv::Pi * (220.0 + 110.0 * c) * t) +
                                0.5 * std::sin(2 * conv::Pi * 330.0 * t * (1 + 0.01 * std::sin(t)));
            const double sample = 6000 * tone + static_cast<double>((noise >> 16) % 2000) - 1000;
            samples.push_back(static_cast<std::int16_t>(sample));
        }
    }
    return conv::PcmWave(rate, channels, samples);
}

// A settings file of about `bytes` bytes: the user's Params and a long history of
// notes, as comments and as an array the program does not know.
std::string SettingsFile(std::size_t bytes) {
    std::string text =
        "// conv settings\n{\n  \"Conversion\" : { \"Params\" : \"--bitrate 48\" },\n"
        "  \"Notes\" : [\n";
    for (int n = 0; text.size() + 64 < bytes; ++n) {
        const std::string number = std::to_string(n);
        text += n % 2 == 0 ? "    // " + number + ": bitrate tried for the archive\n"
                           : "    \"" + number + ": kept for the record\",\n";
    }
    text += "    \"end\"\n  ]\n}\n";
    return text;
}

double Since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One side of a comparison: what makes each run fresh (outside the timing), the
// timed run, and the times it took.
struct Arm {
    std::function<void()> prepare;
    std::function<Ended()> run;
    std::vector<double> milliseconds = {};
    std::vector<double> cpuMilliseconds = {};
};

// Runs the arms in turn, `rounds` times.
void Interleave(const std::vector<Arm*>& arms, int rounds) {
    for (int round = 0; round < rounds; ++round) {
        for (Arm* arm : arms) {
            arm->prepare();
            const Ended ended = arm->run();
            arm->milliseconds.push_back(ended.milliseconds);
            arm->cpuMilliseconds.push_back(ended.cpuMilliseconds);
        }
    }
}

std::string Verdict(bool met) { return met ? "met" : "missed"; }

std::string Machine() {
    std::string model = "unknown processor";
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line);) {
        if (line.rfind("model name", 0) == 0) {
            model = line.substr(line.find(':') + 2);
            break;
        }
    }
    utsname system{};
    uname(&system);
    return model + ", " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " cores, " +
           system.sysname + " " + system.release;
}

// An hour of `rate` Hz stereo 16-bit FLAC, a tone with some noise. Native, as a
// live encoder leaves it: without a total in its STREAMINFO, but with the MD5
// signature of its samples, so that decoding it checks that too. In Ogg, as
// `flac --ogg` leaves a file it can seek in: its STREAMINFO, total and signature
// included, written again at the end.
std::string HourOfFlac(std::uint32_t rate, bool inOgg) {
    struct Stream {
        std::string bytes;
        std::size_t at = 0;
        FLAC__byte md5[16] = {};
    } stream;
    FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
    FLAC__stream_encoder_set_channels(encoder, 2);
    FLAC__stream_encoder_set_bits_per_sample(encoder, 16);
    FLAC__stream_encoder_set_sample_rate(encoder, rate);
    const auto write = [](const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t count,
                          uint32_t, uint32_t, void* into) {
        Stream& stream = *static_cast<Stream*>(into);
        if (stream.at + count > stream.bytes.size()) stream.bytes.resize(stream.at + count);
        std::copy(buffer, buffer + count, stream.bytes.begin() + static_cast<long>(stream.at));
        stream.at += count;
        return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    };
    const auto read = [](const FLAC__StreamEncoder*, FLAC__byte buffer[], size_t* count,
                         void* from) {
        Stream& stream = *static_cast<Stream*>(from);
        *count = std::min(*count, stream.bytes.size() - stream.at);
        std::copy_n(stream.bytes.begin() + static_cast<long>(stream.at), *count, buffer);
        stream.at += *count;
        return *count == 0 ? FLAC__STREAM_ENCODER_READ_STATUS_END_OF_STREAM
                           : FLAC__STREAM_ENCODER_READ_STATUS_CONTINUE;
    };
    const auto seek = [](const FLAC__StreamEncoder*, FLAC__uint64 offset, void* in) {
        static_cast<Stream*>(in)->at = static_cast<std::size_t>(offset);
        return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
    };
    const auto tell = [](const FLAC__StreamEncoder*, FLAC__uint64* offset, void* in) {
        *offset = static_cast<Stream*>(in)->at;
        return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
    };
    // Told the final STREAMINFO once the stream is written, which cannot be sought back in.
    const auto metadata = [](const FLAC__StreamEncoder*, const FLAC__StreamMetadata* block,
                             void* into) {
        std::copy(block->data.stream_info.md5sum, block->data.stream_info.md5sum + 16,
                  static_cast<Stream*>(into)->md5);
    };
    const FLAC__StreamEncoderInitStatus init =
        inOgg
            ? FLAC__stream_encoder_init_ogg_stream(encoder, read, write, seek, tell, nullptr,
                                                   &stream)
            : FLAC__stream_encoder_init_stream(encoder, write, nullptr, nullptr, metadata, &stream);
    if (init != FLAC__STREAM_ENCODER_INIT_STATUS_OK) Fail("cannot encode FLAC");
    std::vector<FLAC__int32> block(2 * 4096);
    std::uint32_t noise = 1;
    for (long frame = 0; frame < static_cast<long>(rate) * 3600; frame += 4096) {
        for (std::size_t i = 0; i < 4096; ++i) {
            noise = noise * 1664525u + 1013904223u;
            const double t = static_cast<double>(frame + static_cast<long>(i)) / rate;
            const int value = static_cast<int>(8000 * std::sin(2 * conv::Pi * 440 * t)) +
                              static_cast<int>(noise >> 22) - 512;
            block[2 * i] = value;
            block[2 * i + 1] = value / 2;
        }
        FLAC__stream_encoder_process_interleaved(encoder, block.data(), 4096);
    }
    FLAC__stream_encoder_finish(encoder);
    FLAC__stream_encoder_delete(encoder);
    // The signature's place in STREAMINFO: after "fLaC", the block's header and 18 bytes.
    if (!inOgg) std::copy(stream.md5, stream.md5 + 16, stream.bytes.begin() + 26);
    return stream.bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5)
        Fail(
            "usage: conv_bench CONV OPUSENC INSTANT_ENCODER WORK_DIR [PAIRS [FAST_ROUNDS "
            "[HOUR_PAIRS]]]");
    const std::string conv = argv[1], opusenc = argv[2], instant = argv[3], work = argv[4];
    const int pairs = argc > 5 ? std::atoi(argv[5]) : 41;
    const int fastRounds = argc > 6 ? std::atoi(argv[6]) : 201;
    const int hourPairs = argc > 7 ? std::atoi(argv[7]) : 3;
    if (pairs < 10 || fastRounds < 10) Fail("at least 10 pairs each");
    if (hourPairs < 1) Fail("at least 1 pair of the hour-long conversions");

    // Every processor the bench may use, for the conversions measured on an idle machine.
    cpu_set_t everyProcessor;
    if (sched_getaffinity(0, sizeof everyProcessor, &everyProcessor) != 0)
        Fail("cannot tell the processors");

    // Every run on the processor the bench started on. On a shared virtual machine a
    // process that moves between processors takes on their differing speeds, and the
    // same encoding then varies by a fifth from one run to the next.
    cpu_set_t processor;
    CPU_ZERO(&processor);
    const int processorNumber = sched_getcpu();
    CPU_SET(processorNumber, &processor);
    if (sched_setaffinity(0, sizeof processor, &processor) != 0)
        Fail("cannot stay on one processor");

    // Two program folders, as installed: one with the real encoder, one with the instant one.
    // A third keeps a log.
    const std::string real = work + "/real", fast = work + "/fast", logged = work + "/logged";
    for (const std::string& folder : {real, fast, logged})
        if (mkdir(folder.c_str(), 0755) != 0) Fail("cannot make " + folder);
    Copy(conv, real + "/conv");
    Link(opusenc, real + "/opusenc");
    Copy(conv, fast + "/conv");
    Copy(instant, fast + "/opusenc");
    Copy(conv, logged + "/conv");
    Copy(instant, logged + "/opusenc");
    WriteFile(logged + "/conv.json", "{ \"Logging\" : { \"LogToFile\" : true } }\n");

    const std::string source = work + "/source.wav";
    WriteFile(source, Wave(60));
    const std::string wave = conv::ReadBytes(source);
    // What the instant encoder's one-second stream proves.
    const std::string tone = conv::ToneWave();
    const std::string input = work + "/take.wav", output = work + "/take.opus";
    // A recording is on disk long before it is converted: each fresh input is
    // flushed before its run, or conv's flush of the Opus file would write the
    // input's 11 MB to the disk as well, in the same journal commit.
    const auto freshInput = [&](const std::string& content) { FreshInput(input, content, output); };
    // Each conversion must really have happened, or the figures mean nothing.
    const auto converted = [&](const Ended& ended, const char* what) {
        if (ended.status != 0 || Exists(input) || !Exists(output))
            Fail(std::string(what) + " did not convert (status " + std::to_string(ended.status) +
                 ")");
        return ended;
    };

    // The first run of each folder writes its settings file; the measured runs find it.
    freshInput(tone);
    converted(Time({fast + "/conv", input}), "conv with the instant encoder");
    freshInput(wave);
    converted(Time({real + "/conv", input}), "conv with opusenc");

    Arm convReal{[&] { freshInput(wave); },
                 [&] {
                     return converted(Time({real + "/conv", input}), "conv with opusenc");
                 }};
    Arm opusencAlone{[&] { freshInput(wave); },
                     [&] {
                         return Time({opusenc, "--vbr", "--bitrate", "32", input, output});
                     }};
    // What a user would otherwise run: the encoder, then the deletion.
    const std::string realOneLiner = "\"" + opusenc + "\" --vbr --bitrate 32 \"" + input + "\" \"" +
                                     output + "\" && rm \"" + input + "\"";
    Arm opusencThenRm{[&] { freshInput(wave); },
                      [&] {
                          return converted(Time({"/bin/sh", "-c", realOneLiner}), "opusenc && rm");
                      }};
    Interleave({&convReal, &opusencAlone, &opusencThenRm}, pairs);
    // Parts of what conv does there and the encoder alone does not, each on its
    // own: proving the Opus file (both files read from memory), flushing it and
    // its folder to disk (written anew each time, as the encoder leaves it), and
    // deleting the source.
    const std::string opus = conv::ReadBytes(output);
    std::vector<double> proofs, flushes, deletions, padded, rewritten;
    // A recording's tags into its Opus file (both in memory): a title, which fits
    // in the comment header's padding, and a comment of 70 KB, for which every
    // page is moved on and renumbered.
    const auto tagged = [&](const std::string& chunk) {
        return conv::Wave({48000, 2, conv::kPcm16, false, "", chunk}, wave.substr(44));
    };
    const std::string titled = tagged(conv::InfoList({{"INAM", "Take 2"}}));
    const std::string noted = tagged(conv::InfoList({{"ICMT", std::string(70000, 'n')}}));
    const auto carry = [&](const std::string& recording, std::vector<double>& times) {
        conv::StringBytes sourceBytes(recording), opusBytes(opus);
        std::string into = opus;
        conv::StringWriter writer(into);
        const Clock::time_point start = Clock::now();
        conv::CarryTags(sourceBytes, opusBytes, writer, conv::ReadEncoderOptions({"--vbr"}));
        times.push_back(Since(start));
        if (into == opus) Fail("the tags were not carried");
    };
    for (int run = 0; run < pairs; ++run) {
        carry(titled, padded);
        carry(noted, rewritten);
        conv::StringBytes sourceBytes(wave), outputBytes(opus);
        Clock::time_point start = Clock::now();
        const bool proven =
            conv::ProveConversion(sourceBytes, outputBytes, conv::ReadEncoderOptions({"--vbr"}))
                .proven;
        proofs.push_back(Since(start));
        if (!proven) Fail("the proof refused conv's own conversion");

        // As conv does: the file and its folder before the source goes, the folder again after.
        const std::string flushed = work + "/flushed.opus";
        WriteFile(flushed, opus);
        freshInput(wave);
        const int file = open(flushed.c_str(), O_RDONLY);
        const int folder = open(work.c_str(), O_RDONLY | O_DIRECTORY);
        start = Clock::now();
        if (fsync(file) != 0 || fsync(folder) != 0) Fail("cannot flush " + flushed);
        double flushing = Since(start);
        start = Clock::now();
        if (unlink(input.c_str()) != 0) Fail("cannot delete " + input);
        deletions.push_back(Since(start));
        start = Clock::now();
        if (fsync(folder) != 0) Fail("cannot flush " + work);
        flushes.push_back(flushing + Since(start));
        close(file);
        close(folder);
        unlink(flushed.c_str());
    }

    const std::string oneLiner = "\"" + fast + "/opusenc\" --vbr --bitrate 32 \"" + input +
                                 "\" \"" + output + "\" && rm \"" + input + "\"";
    Arm convFast{[&] { freshInput(tone); },
                 [&] {
                     return converted(Time({fast + "/conv", input}), "conv");
                 }};
    Arm convLogged{[&] { freshInput(tone); },
                   [&] {
                       return converted(Time({logged + "/conv", input}), "conv keeping a log");
                   }};
    Arm bareProcess{[] {}, [] { return Time({"/bin/true"}); }};
    Arm shell{[&] { freshInput(tone); },
              [&] {
                  return converted(Time({"/bin/sh", "-c", oneLiner}), "the one-liner");
              }};
    Interleave({&convFast, &convLogged, &bareProcess, &shell}, fastRounds);

    // Peak memory, from a parent of the program's own: a child started by this
    // process with vfork would report this process's peak as its own.
    const std::string peakFile = work + "/peak";
    const auto peakMegabytes = [&](std::vector<std::string> words) {
        long peak = 0;
        for (int run = 0; run < pairs; ++run) {
            freshInput(tone);
            words.insert(words.begin(), {"/usr/bin/time", "-f", "%M", "-o", peakFile});
            if (Time(words).status != 0) Fail("cannot measure the memory of " + words[5]);
            words.erase(words.begin(), words.begin() + 5);
            peak = std::max(peak, std::atol(conv::ReadBytes(peakFile).c_str()));
        }
        return peak / 1024.0;
    };
    const double convPeak = peakMegabytes({fast + "/conv", input});
    const double barePeak = peakMegabytes({"/bin/true"});

    // Load, in this process, on files of three sizes up to the largest it reads, and
    // on a sparse gigabyte, which it leaves alone once it has its size, taken in turn.
    // What one Load leaves to the allocator is handed back before the next, as a new
    // process would start with a fresh heap.
    const std::size_t sizes[] = {1024, 100 * 1024, 1024 * 1024, std::size_t{1} << 30};
    const char* sizeNames[] = {"1 KB", "100 KB", "1 MB", "1 GB sparse"};
    const int loaded = 3;  // the sizes that load; the last is left alone
    std::vector<std::vector<double>> loadTimes(4);
    for (int i = 0; i < loaded; ++i)
        WriteFile(work + "/settings" + std::to_string(i) + ".json", SettingsFile(sizes[i]));
    const std::string sparse = work + "/settings" + std::to_string(loaded) + ".json";
    WriteFile(sparse, "");
    if (truncate(sparse.c_str(), static_cast<off_t>(sizes[loaded])) != 0)
        Fail("cannot make the sparse settings file");
    for (int round = 0; round < pairs; ++round) {
        for (int i = 0; i < 4; ++i) {
            const std::string path = work + "/settings" + std::to_string(i) + ".json";
            conv::Settings settings;
            const Clock::time_point start = Clock::now();
            const int result = settings.Load(path);
            loadTimes[i].push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            const bool expected =
                i < loaded ? result == conv::Loaded && settings.Conversion.Params == "--bitrate 48"
                           : result == conv::ReadFailed;
            if (!expected)
                Fail(std::string("the ") + sizeNames[i] + " settings file " +
                     (i < loaded ? "did not load" : "was not left alone"));
            malloc_trim(0);
        }
    }

    // A FLAC without a total is proven by reading its frames whole: an hour of it,
    // against the encoder on the same file.
    const std::string hour = work + "/hour.flac";
    const std::string hourBytes = HourOfFlac(44100, false);
    WriteFile(hour, hourBytes);
    std::vector<double> decodes;
    for (int run = 0; run < 3; ++run) {
        conv::StringBytes flac(hourBytes);
        const Clock::time_point start = Clock::now();
        const conv::SourceLength length = conv::FlacLength(flac);
        decodes.push_back(Since(start));
        if (length.kind != conv::SourceLength::Known) Fail("the hour of FLAC was not proven");
    }
    const double hourEncoding =
        Time({opusenc, "--vbr", "--bitrate", "32", hour, work + "/hour.opus"}).milliseconds;

    // An hour of 48 kHz stereo FLAC in the two forms whose length only a decode
    // tells, converted end to end against the encoder alone: with every processor
    // free (the decode beside the encoder on another) and all on the bench's one
    // (where the decode must wait for the processor the encoder leaves).
    struct HourRow {
        const char* form;
        const char* placement;
        Arm conv, alone;
    };
    std::vector<HourRow> hourRows;
    std::vector<std::string> hourForms;
    hourForms.reserve(2);  // the arms hold on to each
    const std::string longInput = work + "/long.flac", longOutput = work + "/long.opus";
    for (const bool inOgg : {false, true}) {
        hourForms.push_back(HourOfFlac(48000, inOgg));
        const std::string& bytes = hourForms.back();
        for (const bool oneProcessor : {false, true}) {
            const auto prepare = [&, oneProcessor] {
                FreshInput(longInput, bytes, longOutput);
                const cpu_set_t& on = oneProcessor ? processor : everyProcessor;
                if (sched_setaffinity(0, sizeof on, &on) != 0) Fail("cannot choose processors");
            };
            hourRows.push_back(HourRow{
                inOgg ? "Ogg FLAC" : "FLAC without a total",
                oneProcessor ? "one processor" : "every processor free",
                Arm{prepare,
                    [&] {
                        const Ended ended = Time({real + "/conv", longInput});
                        if (ended.status != 0 || Exists(longInput) || !Exists(longOutput))
                            Fail("conv did not convert the hour of FLAC");
                        return ended;
                    }},
                Arm{prepare, [&] {
                        return Time({opusenc, "--vbr", "--bitrate", "32", longInput, longOutput});
                    }}});
        }
    }
    {
        std::vector<Arm*> arms;
        for (HourRow& row : hourRows) arms.insert(arms.end(), {&row.conv, &row.alone});
        Interleave(arms, hourPairs);
    }
    if (sched_setaffinity(0, sizeof processor, &processor) != 0)
        Fail("cannot stay on one processor");
    std::remove(longInput.c_str());
    std::remove(longOutput.c_str());

    const double endToEnd = Median(convReal.milliseconds),
                 direct = Median(opusencAlone.milliseconds);
    const double byHand = Median(opusencThenRm.milliseconds);
    const double endToEndRatio = endToEnd / direct;
    const double own = Median(convFast.milliseconds), bare = Median(bareProcess.milliseconds);
    const double withLog = Median(convLogged.milliseconds);
    const double oneLinerTime = Median(shell.milliseconds);

    const double flush = Median(flushes);
    std::printf("| figure | median | against | its median | ratio | difference | aim | |\n");
    std::printf("|---|---:|---|---:|---:|---:|---|---|\n");
    std::printf(
        "| conv, 60 s 48 kHz stereo WAV, real encoder (%d pairs) | %.1f ms | opusenc run directly "
        "| %.1f ms | %.4f | %+.2f ms | ratio at most 1.01 | %s |\n",
        pairs, endToEnd, direct, endToEndRatio, endToEnd - direct,
        Verdict(endToEndRatio <= 1.01).c_str());
    std::printf(
        "| the same | %.1f ms | sh -c 'opusenc ... && rm ...' | %.1f ms | %.4f | %+.2f ms | | |\n",
        endToEnd, byHand, endToEnd / byHand, endToEnd - byHand);
    // The fastest run of each arm: the cost on a quiet machine.
    const double fastestConv =
        *std::min_element(convReal.milliseconds.begin(), convReal.milliseconds.end());
    const double fastestDirect =
        *std::min_element(opusencAlone.milliseconds.begin(), opusencAlone.milliseconds.end());
    std::printf(
        "| the same, fastest run of each arm | %.1f ms | opusenc run directly | %.1f ms | %.4f | "
        "%+.2f ms | ratio at most 1.01 | %s |\n",
        fastestConv, fastestDirect, fastestConv / fastestDirect, fastestConv - fastestDirect,
        Verdict(fastestConv / fastestDirect <= 1.01).c_str());
    std::printf(
        "| of which proving the %zu KB Opus file whole and as long as the source (%d runs) | %.2f "
        "ms | | | | | | |\n",
        opus.size() / 1024, pairs, Median(proofs));
    std::printf(
        "| of which putting a recording's title into the Opus file's comment header, in its "
        "padding (%d runs) | %.3f ms | | | | | | |\n",
        pairs, Median(padded));
    std::printf(
        "| of which putting a 70 KB comment into it, the %zu KB file's pages rewritten (%d runs) | "
        "%.3f ms | | | | | | |\n",
        opus.size() / 1024, pairs, Median(rewritten));
    std::printf(
        "| of which flushing the Opus file and its folder to disk (%d runs) | %.2f ms | | | | | | "
        "|\n",
        pairs, flush);
    std::printf("| of which deleting the 11 MB source (%d runs) | %.2f ms | | | | | | |\n", pairs,
                Median(deletions));
    // Reading every FLAC's frames would be worth it below 2 % of its encoding; above,
    // only those whose STREAMINFO gives no total are read whole.
    const double decoding = Median(decodes);
    std::printf(
        "| proving a 60-minute 44.1 kHz stereo FLAC without a total, its frames read whole (3 "
        "runs) | %.0f ms | opusenc on it (1 run) | %.0f ms | %.3f | %+.0f ms | read every FLAC "
        "below 0.02 | "
        "%s |\n",
        decoding, hourEncoding, decoding / hourEncoding, decoding - hourEncoding,
        decoding / hourEncoding < 0.02 ? "every FLAC" : "only those without a total");
    // The flush is what a recording that survives a power cut costs; the rest is conv's own.
    std::printf(
        "| conv, encoder that exits at once (%d rounds) | %.3f ms | /bin/true | %.3f ms | %.2f | "
        "%+.3f ms | at most 1 ms above, besides the flush (%.2f ms) | %s |\n",
        fastRounds, own, bare, own / bare, own - bare, flush,
        Verdict(own - bare - flush <= 1.0).c_str());
    std::printf(
        "| conv, encoder that exits at once (%d rounds) | %.3f ms | sh -c 'opusenc ... && rm ...' "
        "| %.3f ms | %.2f | %+.3f ms | below, besides the flush | %s |\n",
        fastRounds, own, oneLinerTime, own / oneLinerTime, own - oneLinerTime,
        Verdict(own - flush < oneLinerTime).c_str());
    std::printf(
        "| conv keeping a log, encoder that exits at once (%d rounds) | %.3f ms | the log off | "
        "%.3f ms | %.2f | %+.3f ms | | |\n",
        fastRounds, withLog, own, withLog / own, withLog - own);
    std::printf(
        "| peak resident memory of conv (largest of %d runs) | %.2f MB | /bin/true | %.2f MB | "
        "%.2f | %+.2f MB | at most 4 MB | %s |\n",
        pairs, convPeak, barePeak, convPeak / barePeak, convPeak - barePeak,
        Verdict(convPeak <= 4.0).c_str());
    // Linear growth: each tenfold size costs about tenfold. The 1 KB file mostly
    // measures the fixed cost of opening and parsing anything, so the growth is
    // judged from 100 KB on.
    for (int i = 0; i < loaded; ++i) {
        const double median = Median(loadTimes[i]);
        const double perMegabyte = median / (sizes[i] / (1024.0 * 1024.0));
        std::printf("| Load, %s settings file (%d runs) | %.3f ms |", sizeNames[i], pairs, median);
        if (i == 0) {
            std::printf(" | | | %.2f ms per MB | | |\n", perMegabyte);
            continue;
        }
        const double previous = Median(loadTimes[i - 1]);
        const double growth = median / previous;
        std::printf(" %s file | %.3f ms | %.1f | %.2f ms per MB | %s |", sizeNames[i - 1], previous,
                    growth, perMegabyte, i == 1 ? "" : "grows linearly (7 to 14 per tenfold)");
        std::printf(" %s |\n", i == 1 ? "" : Verdict(growth >= 7.0 && growth <= 14.0).c_str());
    }
    // A file too large to be settings costs about what the smallest one does: its
    // size is looked at, none of its bytes read.
    const double leftAlone = Median(loadTimes[loaded]), smallest = Median(loadTimes[0]);
    std::printf(
        "| Load, %s settings file, left alone unread (%d runs) | %.3f ms | %s file | %.3f ms | "
        "%.2f | %+.3f ms | at most 1 ms | %s |\n",
        sizeNames[loaded], pairs, leftAlone, sizeNames[0], smallest, leftAlone / smallest,
        leftAlone - smallest, Verdict(leftAlone <= 1.0).c_str());
    // The decode beside the encoder: at most 2 % on an idle machine; on one
    // processor it can only follow the encoder, as it did when it began after it.
    for (HourRow& row : hourRows) {
        const bool idle = std::string(row.placement) == "every processor free";
        const double convWall = Median(row.conv.milliseconds),
                     aloneWall = Median(row.alone.milliseconds);
        const std::string placement =
            idle ? row.placement
                 : std::string(row.placement) + " (" + std::to_string(processorNumber) + ")";
        std::printf(
            "| conv, 60-minute 48 kHz stereo %s, %s (%d pairs) | %.0f ms | opusenc run directly | "
            "%.0f ms | %.3f | %+.0f ms | %s | %s |\n",
            row.form, placement.c_str(), hourPairs, convWall, aloneWall, convWall / aloneWall,
            convWall - aloneWall, idle ? "ratio at most 1.02" : "",
            idle ? Verdict(convWall / aloneWall <= 1.02).c_str() : "");
        const double convCpu = Median(row.conv.cpuMilliseconds),
                     aloneCpu = Median(row.alone.cpuMilliseconds);
        std::printf(
            "| the same, processor time | %.0f ms | opusenc run directly | %.0f ms | %.3f | %+.0f "
            "ms | | |\n",
            convCpu, aloneCpu, convCpu / aloneCpu, convCpu - aloneCpu);
    }
    std::printf("\nMachine: %s.\n", Machine().c_str());
    return 0;
}
