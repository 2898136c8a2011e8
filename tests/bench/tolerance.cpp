// Measures how the real encoder's Opus length follows a WAV file's own length, over
// every rate, channel count and sample form a recorder writes, and prints one
// Markdown table: per rate, the largest difference between the two, in 48 kHz samples.
//
//   tolerance OPUSENC WORK_DIR [JOBS]
//
// WORK_DIR is an empty directory to write the WAV and Opus files into; JOBS
// encoders run at once (one a processor when not given).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "proof/opus_stream.h"
#include "proof/proof.h"
#include "proof/source_length.h"
#include "tests/bench/quiet_run.h"
#include "tests/source_files.h"
#include "tests/string_bytes.h"
#include "tests/temp_dir.h"

namespace {

using conv::kPcm32;
using conv::SampleForm;

const std::uint32_t kRates[] = {8000,  11025, 12000, 16000, 22050, 24000,
                                32000, 44100, 48000, 88200, 96000};
constexpr std::uint16_t kMostChannels = 8;
const SampleForm kForms[] = {conv::kUnsigned8, conv::kPcm16, conv::kPcm24, conv::kFloat};

bool IsInteger32(const SampleForm& form) {
    return form.tag == kPcm32.tag && form.bits == kPcm32.bits;
}
// Each length in seconds, to which 7 frames are added, so that none is a whole
// number of the encoder's frames at any rate.
const double kSeconds[] = {0.013, 0.5, 2.71};
const char* const kOptionSets[] = {
    "--vbr --bitrate 32",
    "--hard-cbr --bitrate 6 --framesize 2.5",
    "--bitrate 256 --framesize 60 --downmix-mono",
    "--cvbr --bitrate 64 --max-delay 0 --expect-loss 20",
};

// One encoding: its source and options, and what came of it.
struct Case {
    std::uint32_t rate;
    std::uint16_t channels;
    SampleForm form;
    double seconds;
    const char* options;
    int status = -1;              // the encoder's exit status; -1: it did not exit
    bool measured = false;        // a whole stream, and a header that gives a length
    std::int64_t difference = 0;  // the stream's length minus the header's, at 48 kHz
    bool proven = false;          // conv's proof takes the stream for the source's conversion
};

std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

void Encode(const std::string& encoder, const std::string& work, std::size_t index, Case& c) {
    const std::uint64_t frames = static_cast<std::uint64_t>(std::llround(c.seconds * c.rate)) + 7;
    const std::string wave = conv::WaveOf({c.rate, c.channels, c.form, c.channels > 2}, frames);
    const std::string input = work + "/" + std::to_string(index) + ".wav";
    const std::string output = work + "/" + std::to_string(index) + ".opus";
    conv::WriteBytes(input, wave);

    std::vector<std::string> words{encoder};
    const std::vector<std::string> options = Words(c.options);
    words.insert(words.end(), options.begin(), options.end());
    words.push_back(input);
    words.push_back(output);
    c.status = conv::RunQuietly(words).status;

    conv::StringBytes source(wave), opus(conv::ReadBytes(output));
    const conv::SourceLength length = conv::HeaderLength(source, conv::ReadEncoderOptions(options));
    conv::OpusStream stream;
    if (c.status == 0 && conv::WholeOpusStream(opus, stream) &&
        length.kind == conv::SourceLength::Known) {
        c.measured = true;
        c.difference =
            stream.samples - static_cast<std::int64_t>(conv::At48kHz(length.frames, length.rate));
        conv::StringBytes again(wave), opusAgain(conv::ReadBytes(output));
        c.proven =
            conv::ProveConversion(again, opusAgain, conv::ReadEncoderOptions(options)).proven;
    }
    std::remove(input.c_str());
    std::remove(output.c_str());
}

std::string Describe(const Case& c) {
    return std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " channels, " +
           c.form.name + ", " + std::to_string(c.seconds) + " s + 7, " + c.options;
}

std::string FormNames() {
    std::string names;
    for (const SampleForm& form : kForms)
        names += (names.empty() ? "" : ", ") + std::string(form.name);
    return names;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: tolerance OPUSENC WORK_DIR [JOBS]\n");
        return 2;
    }
    const std::string encoder = argv[1], work = argv[2];
    const unsigned jobs = argc == 4 ? static_cast<unsigned>(std::atoi(argv[3]))
                                    : std::max(1u, std::thread::hardware_concurrency());

    // Every rate, channel count, form, length and option set; the 32-bit integer
    // files once a rate and channel count, to show that the encoder refuses them.
    std::vector<Case> cases;
    for (std::uint32_t rate : kRates)
        for (std::uint16_t channels = 1; channels <= kMostChannels; ++channels) {
            for (const SampleForm& form : kForms)
                for (double seconds : kSeconds)
                    for (const char* options : kOptionSets)
                        cases.push_back({rate, channels, form, seconds, options});
            cases.push_back({rate, channels, kPcm32, kSeconds[1], kOptionSets[0]});
        }

    const auto start = std::chrono::steady_clock::now();
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    for (unsigned j = 0; j < std::max(1u, jobs); ++j) {
        workers.emplace_back([&] {
            for (std::size_t i; (i = next++) < cases.size();) Encode(encoder, work, i, cases[i]);
        });
    }
    for (std::thread& worker : workers) worker.join();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::printf(
        "| rate (Hz) | channels | samples | cases | largest difference, in 48 kHz samples | proven "
        "by conv (its rate, channels and length) |\n");
    std::printf("|---|---|---|---:|---|---:|\n");
    int unmeasured = 0, unproven = 0;
    for (std::uint32_t rate : kRates) {
        std::size_t count = 0, failed = 0, proven = 0;
        std::int64_t largest = 0;
        for (const Case& c : cases) {
            if (c.rate != rate || IsInteger32(c.form)) continue;
            ++count;
            if (!c.measured) {
                ++failed;
                if (unmeasured++ < 20)
                    std::fprintf(stderr, "not measured (exit %d): %s\n", c.status,
                                 Describe(c).c_str());
                continue;
            }
            largest = std::max(largest, std::abs(c.difference));
            if (c.proven) {
                ++proven;
            } else if (unproven++ < 20) {
                std::fprintf(stderr, "not proven: %s\n", Describe(c).c_str());
            }
        }
        std::printf("| %u | 1 to %u | %s | %zu | %lld%s | %zu |\n", rate, unsigned{kMostChannels},
                    FormNames().c_str(), count, static_cast<long long>(largest),
                    failed == 0 ? "" : (" (" + std::to_string(failed) + " not measured)").c_str(),
                    proven);
    }
    std::size_t refused = 0, integer = 0;
    for (const Case& c : cases) {
        if (!IsInteger32(c.form)) continue;
        ++integer;
        if (c.status != 0) ++refused;
    }
    std::printf("| all of the above | 1 to %u | %s | %zu | the encoder refused %zu of them | |\n",
                unsigned{kMostChannels}, kPcm32.name, integer, refused);
    std::printf("\n%zu encodings in %.1f s, %u at once\n", cases.size(), seconds,
                std::max(1u, jobs));
    return unmeasured == 0 && unproven == 0 && refused == integer ? 0 : 1;
}
