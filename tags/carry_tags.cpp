#include "tags/carry_tags.h"

#include <algorithm>

#include "tags/opus_comments.h"
#include "tags/recording_tags.h"

namespace conv {

namespace {

void AddOnce(std::vector<std::string>& names, const std::string& name) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
}

std::string Listed(const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
    return list;
}

}  // namespace

std::vector<std::string> CarryTags(ByteReader& source, ByteReader& opus, ByteWriter& into,
                                   const EncoderOptions& options) {
    const RecordingTags recording = ReadRecordingTags(source);
    std::vector<std::string> told;
    for (const std::string& note : recording.notes) told.push_back("tags: " + note);
    if (recording.tags.empty()) return told;
    if (options.discardComments) {
        told.push_back("tags: none carried, as Params has --discard-comments");
        return told;
    }
    CommentHeader header;
    std::string why;
    if (!ReadCommentHeader(opus, header, why)) {
        told.push_back("tags: none carried, as the Opus file " + why);
        return told;
    }
    OpusComments comments = header.comments;
    std::vector<std::string> carried, leftToParams;
    for (const auto& tag : recording.tags) {
        const auto& set = options.commentNames;
        if (std::find(set.begin(), set.end(), tag.name) != set.end()) {
            AddOnce(leftToParams, tag.name);
            continue;
        }
        const std::string comment = tag.name + "=" + tag.value;
        auto& there = comments.comments;
        if (std::find(there.begin(), there.end(), comment) != there.end()) continue;
        there.push_back(comment);
        AddOnce(carried, tag.name);
    }
    if (!leftToParams.empty())
        told.push_back("tags: Params' own " + Listed(leftToParams) + " kept, not the recording's");
    if (carried.empty()) return told;
    CommentsWritten way;
    if (!WriteComments(opus, into, header, comments, way, why)) {
        told.push_back("tags: the Opus file was being given them, but " + why);
        return told;
    }
    told.push_back("tags carried into the Opus file (" +
                   std::string(way == CommentsWritten::InPadding ? "in its comment header's padding"
                                                                 : "its pages rewritten") +
                   "): " + Listed(carried));
    return told;
}

}  // namespace conv
