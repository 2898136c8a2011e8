// Measures `conv FOLDER` on a folder of recordings against the sweeps a user would
// write with find | xargs -P, as many at once as this process may use processors:
// over conv; over the encoder, each recording removed once it has its Opus file,
// as conv does, which conv FOLDER is judged against; and over the encoder alone,
// the recordings left. Prints one Markdown table. The arms run in turn (A B C D A
// B C D ...) and every round starts from fresh copies of the recordings, flushed
// to disk first.
//
//   sweep_bench CONV OPUSENC WORK_DIR [ROUNDS [RECORDINGS [MILLISECONDS]]]
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/bench/quiet_run.h"
#include "tests/wave.h"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "sweep_bench: %s\n", what.c_str());
    std::exit(1);
}

// `milliseconds` of 48 kHz mono 16-bit PCM: a tone with some noise, real work for the encoder.
std::string Recording(int milliseconds) {
    std::vector<std::int16_t> samples(static_cast<std::size_t>(milliseconds) * 48);
    std::uint32_t noise = 12345;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        noise = noise * 1103515245u + 12345u;
        samples[i] = static_cast<std::int16_t>(6000 * std::sin(2 * conv::Pi * 220.0 * i / 48000) +
                                               static_cast<double>((noise >> 16) % 2000) - 1000);
    }
    return conv::PcmWave(48000, 1, samples);
}

// The folder with `count` fresh copies of the recording and nothing else, on disk.
void FreshFolder(const std::string& folder, const std::string& bytes, int count) {
    fs::remove_all(folder);
    fs::create_directory(folder);
    for (int i = 0; i < count; ++i) {
        std::ofstream out(folder + "/take" + std::to_string(i) + ".wav", std::ios::binary);
        if (!(out << bytes).flush()) Fail("cannot write into " + folder);
    }
    sync();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One way to convert the folder, and its wall times.
struct Arm {
    const char* name;
    std::vector<std::string> words;
    std::vector<double> seconds = {};
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4)
        Fail("usage: sweep_bench CONV OPUSENC WORK_DIR [ROUNDS [RECORDINGS [MILLISECONDS]]]");
    const std::string work = argv[3];
    const int rounds = argc > 4 ? std::atoi(argv[4]) : 5;
    const int count = argc > 5 ? std::atoi(argv[5]) : 1000;
    const int milliseconds = argc > 6 ? std::atoi(argv[6]) : 5000;
    const std::string program = work + "/program", conv = program + "/conv";
    const std::string folder = work + "/rec";
    fs::create_directory(program);
    fs::copy_file(argv[1], conv);
    fs::create_symlink(argv[2], program + "/opusenc");
    cpu_set_t usable;
    if (sched_getaffinity(0, sizeof usable, &usable) != 0) Fail("no processors to count");
    const std::string processors = std::to_string(CPU_COUNT(&usable));
    const std::string sweep =
        "find \"$1\" -maxdepth 1 -name '*.wav' -print0 | xargs -0 -n1 -P" + processors + " \"$0\"";
    const std::string encoderThenRemoved =
        "find \"$1\" -maxdepth 1 -name '*.wav' -print0 | xargs -0 -n1 -P" + processors +
        " sh -c '\"$0\" --vbr --bitrate 32 \"$1\" \"$1.opus\" && rm \"$1\"' \"$0\"";
    const std::string encoderAlone =
        "find \"$1\" -maxdepth 1 -name '*.wav' -print0 | xargs -0 -I{} -P" + processors +
        " \"$0\" --vbr --bitrate 32 {} {}.opus";
    std::vector<Arm> arms = {
        {"conv FOLDER", {conv, folder}},
        {"find ... \\| xargs -P over conv", {"/bin/sh", "-c", sweep, conv, folder}},
        {"find ... \\| xargs -P over opusenc && rm",
         {"/bin/sh", "-c", encoderThenRemoved, argv[2], folder}},
        {"find ... \\| xargs -P over opusenc alone",
         {"/bin/sh", "-c", encoderAlone, argv[2], folder}},
    };
    const std::string bytes = Recording(milliseconds);
    for (int round = 0; round < rounds; ++round) {
        for (Arm& arm : arms) {
            FreshFolder(folder, bytes, count);
            const conv::Ended ended = conv::RunQuietly(arm.words);
            if (!ended.started || ended.status != 0) Fail(std::string(arm.name) + " failed");
            int opus = 0;
            for (const auto& entry : fs::directory_iterator(folder))
                opus += entry.path().extension() == ".opus";
            if (opus != count) Fail(std::string(arm.name) + " left recordings unconverted");
            arm.seconds.push_back(ended.milliseconds / 1000);
        }
    }
    const double removed = Median(arms[2].seconds), alone = Median(arms[3].seconds);
    std::printf(
        "| %d recordings of %g s, %s at once (%d rounds) | median | fastest | slowest | "
        "against opusenc && rm | against opusenc alone | aim | |\n",
        count, milliseconds / 1000.0, processors.c_str(), rounds);
    std::printf("|---|---:|---:|---:|---:|---:|---|---|\n");
    for (const Arm& arm : arms) {
        const double median = Median(arm.seconds);
        const auto [fastest, slowest] = std::minmax_element(arm.seconds.begin(), arm.seconds.end());
        const bool judged = &arm == &arms[0];
        std::printf("| %s | %.2f s | %.2f s | %.2f s | %.3f | %.3f | %s | %s |\n", arm.name, median,
                    *fastest, *slowest, median / removed, median / alone,
                    judged ? "at most 1.05" : "",
                    judged ? (median / removed <= 1.05 ? "met" : "missed") : "");
    }
    fs::remove_all(folder);
    return 0;
}
