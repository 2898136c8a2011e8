#ifndef CONV_TAGS_TAG_H
#define CONV_TAGS_TAG_H

#include <string>
#include <vector>

namespace conv {

// One of a recording's tags as an Opus file's comment holds it: a name of the
// comments' own (TITLE, ARTIST, BWF_ORIGINATOR) and its value in UTF-8.
struct Tag {
    std::string name;
    std::string value;
};

// What a recording's tags came to: those read, and a line for the log for each
// chunk that could not be read and each tag that cannot be carried.
struct RecordingTags {
    std::vector<Tag> tags;
    std::vector<std::string> notes;
};

}  // namespace conv

#endif
