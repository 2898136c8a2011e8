// The recording's length decoded on a thread beside the encoder: the same length
// as a decode after it, and an end at once when the run goes another way.
#include "run/background_decode.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "tests/source_files.h"
#include "tests/string_bytes.h"
#include "tests/tone.h"

namespace conv {
namespace {

TEST(BackgroundDecode, GivesWhatADecodeAfterTheEncoderGives) {
    const std::string native = Flac(44100, 44100 * 60, 0);
    std::string damagedOgg = Flac(44100, 44100 * 60, 0, FlacContainer::Ogg);
    damagedOgg[damagedOgg.size() / 2] ^= 0x40;
    const struct {
        const char* name;
        std::string bytes;
        std::vector<std::string> options;
        bool decoded;
    } cases[] = {
        {"no total", native, {}, true},
        {"no total, cut short", native.substr(0, native.size() - 3), {}, true},
        {"Ogg FLAC", Flac(44100, 44100 * 60, 44100 * 60, FlacContainer::Ogg), {}, true},
        {"Ogg FLAC, a damaged page", damagedOgg, {}, true},
        {"a total: nothing to decode", Flac(44100, 44100, 44100), {}, false},
        {"a WAV", ToneWave(), {}, false},
        {"read as raw samples", native, {"--raw"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BackgroundDecode decode(std::make_unique<StringBytes>(c.bytes),
                                ReadEncoderOptions(c.options));
        const SourceLength* length = decode.Length();
        ASSERT_EQ(length != nullptr, c.decoded);
        if (length == nullptr) continue;
        StringBytes again(c.bytes);
        const SourceLength after = FlacLength(again);
        EXPECT_EQ(length->kind, after.kind);
        EXPECT_EQ(length->frames, after.frames);
        EXPECT_EQ(length->why, after.why);
    }
    EXPECT_EQ(BackgroundDecode(nullptr, {}).Length(), nullptr) << "a recording that cannot be read";
}

TEST(BackgroundDecode, DroppedMidwayEndsTheDecodeAtOnce) {
    for (const auto container : {FlacContainer::Native, FlacContainer::Ogg}) {
        const std::string bytes = Flac(44100, 44100 * 60, 0, container);
        SCOPED_TRACE(bytes.substr(0, 4));
        std::atomic<std::uint64_t> handedOut{0};
        auto file = std::make_unique<CountingBytes>(bytes, handedOut);
        // The decode holds at a quarter of the file until the run drops it.
        std::mutex mutex;
        std::condition_variable changed;
        bool reached = false, dropping = false;
        file->at = bytes.size() / 4;
        file->reached = [&] {
            std::unique_lock<std::mutex> lock(mutex);
            reached = true;
            changed.notify_all();
            changed.wait(lock, [&] { return dropping; });
        };
        std::thread release;
        {
            BackgroundDecode decode(std::move(file), {});
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] { return reached; });
            }
            // The decode goes on only once it is being dropped, below: a release
            // before the drop could let a thread scheduled first read on at will.
            release = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                std::lock_guard<std::mutex> lock(mutex);
                dropping = true;
                changed.notify_all();
            });
        }
        release.join();
        EXPECT_LT(handedOut.load(), bytes.size() / 2);
    }
}

}  // namespace
}  // namespace conv
