#include "run/background_decode.h"

#include <system_error>

#include "system/thread_priority.h"

namespace conv {

BackgroundDecode::BackgroundDecode(std::unique_ptr<ByteReader> source,
                                   const EncoderOptions& options)
    : source_(std::move(source)) {
    if (source_ && !options.raw) decode_ = std::make_unique<FlacDecode>(*source_);
    if (!decode_ || !decode_->DecodesWhole()) {
        decode_.reset();
        source_.reset();
        return;
    }
    try {
        thread_ = std::thread([this] {
            LowerThisThreadsPriority();
            while (!handOver_.load() && decode_->Step()) {
            }
        });
    } catch (const std::system_error&) {
        // No thread to be had: the whole decode is taken when its length is asked for.
    }
}

BackgroundDecode::~BackgroundDecode() {
    if (decode_) decode_->Stop();
    handOver_.store(true);
    if (thread_.joinable()) thread_.join();
}

const SourceLength* BackgroundDecode::Length() {
    if (decode_) {
        handOver_.store(true);
        if (thread_.joinable()) thread_.join();
        while (decode_->Step()) {
        }
        length_ = decode_->Length();
        decode_.reset();
        source_.reset();
    }
    return length_ ? &*length_ : nullptr;
}

}  // namespace conv
