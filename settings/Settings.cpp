#include "settings/Settings.h"

#include <json/json.h>

#include "settings/document_text.h"
#include "settings/file.h"

// Json::Reader and Json::StyledWriter give the settings file its accepted syntax
// (comments allowed) and its layout; newer jsoncpp marks both as deprecated.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace conv {

namespace {

constexpr std::int32_t DefaultMaxFileSize = 10 * 1024 * 1024;

// No settings a user writes by hand come near this; a larger file is no such
// document, and reading it (a sparse gigabyte, say) would cost the run seconds.
constexpr std::uint64_t MaxDocumentSize = 1024 * 1024;

// What a JSON value is, in a user's words.
const char* KindOf(const Json::Value& value) {
    switch (value.type()) {
        case Json::nullValue:
            return "null";
        case Json::intValue:
        case Json::uintValue:
        case Json::realValue:
            return "a number";
        case Json::stringValue:
            return "text";
        case Json::booleanValue:
            return "true or false";
        case Json::arrayValue:
            return "a list";
        case Json::objectValue:
            return "an object";
    }
    return "a value";
}

bool IsNumber(const Json::Value& value) {
    return value.type() == Json::intValue || value.type() == Json::uintValue ||
           value.type() == Json::realValue;
}

// The members of one object as conv reads them: each known member taken when
// its JSON type converts to it, as Save writes it or by a conversion the settings
// file has always allowed (a number as a boolean, a real number's whole part,
// null as false, 0 or empty text); the first that does not stops the reading with
// its reason, and every member conv does not know is noted and passed over.
class Group {
public:
    // `object` may be null: an absent group reads as empty.
    Group(const Json::Value* object, std::string where)
        : object_(object), where_(std::move(where)) {}

    bool Read(const char* key, bool& member) {
        const Json::Value* value = Find(key);
        if (value == nullptr) return true;
        if (!value->isNull() && !value->isBool() && !IsNumber(*value)) {
            return Refuse(key, *value, "true or false");
        }
        member = value->asBool();
        return true;
    }

    // A 32-bit signed integer; an unsigned member keeps its bits, so -1 is 4294967295.
    template <typename Integer>
    bool Read(const char* key, Integer& member) {
        const Json::Value* value = Find(key);
        if (value == nullptr) return true;
        if (!value->isNull() && !(IsNumber(*value) && value->isConvertibleTo(Json::intValue))) {
            return Refuse(key, *value, "a whole number from -2147483648 to 2147483647");
        }
        member = static_cast<Integer>(value->asInt());
        return true;
    }

    bool Read(const char* key, std::string& member) {
        const Json::Value* value = Find(key);
        if (value == nullptr) return true;
        if (!value->isNull() && !value->isString()) return Refuse(key, *value, "text");
        member = value->asString();
        return true;
    }

    // Notes every member of the object that is not among `known`.
    void NoteUnknown(std::initializer_list<const char*> known, std::vector<std::string>& notes) {
        if (object_ == nullptr) return;
        for (const std::string& name : object_->getMemberNames()) {
            bool isKnown = false;
            for (const char* key : known) isKnown = isKnown || name == key;
            if (!isKnown) {
                notes.push_back("\"" + name + "\"" + where_ +
                                " is not a setting conv knows; ignored");
            }
        }
    }

    const std::string& problem() const { return problem_; }

private:
    const Json::Value* Find(const char* key) const {
        if (object_ == nullptr) return nullptr;
        return object_->find(key, key + std::char_traits<char>::length(key));
    }

    bool Refuse(const char* key, const Json::Value& value, const char* wanted) {
        problem_ = std::string("\"") + key + "\"" + where_ + " is " + KindOf(value) +
                   ", where conv takes " + wanted;
        return false;
    }

    const Json::Value* object_;
    std::string where_;  // " in \"Logging\"", or empty at the root
    std::string problem_;
};

// A group of the root: the object, or null when it is absent or null; false, with
// the reason, when it is anything else.
bool GroupOf(const Json::Value& root, const char* key, const Json::Value*& group,
             std::string& problem) {
    group = root.isObject() ? root.find(key, key + std::char_traits<char>::length(key)) : nullptr;
    if (group != nullptr && group->isNull()) group = nullptr;
    if (group == nullptr || group->isObject()) return true;
    problem = std::string("\"") + key + "\" is " + KindOf(*group) + ", where conv takes an object";
    return false;
}

// Where the parser stopped, as the line and column an editor shows, and why.
std::string ParseProblem(const std::string& text, const Json::Reader& reader) {
    const std::vector<Json::Reader::StructuredError> errors = reader.getStructuredErrors();
    if (errors.empty()) return "it is not valid JSON";
    const std::size_t at =
        std::min(static_cast<std::size_t>(errors.front().offset_start), text.size());
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < at; ++i) {
        if (text[i] == '\n') {
            ++line, column = 1;
        } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            ++column;  // one for each character, not each byte of it
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " +
           errors.front().message;
}

// Fills `settings`, which holds the defaults, from the parsed document; false,
// with the reason, at the first value it cannot take.
bool ReadDocument(const Json::Value& root, Settings& settings, LoadReport& report) {
    if (!root.isNull() && !root.isObject()) {
        report.problem =
            std::string("the document is ") + KindOf(root) + ", where conv takes an object";
        return false;
    }
    const Json::Value* logging;
    const Json::Value* conversion;
    if (!GroupOf(root, "Logging", logging, report.problem) ||
        !GroupOf(root, "Conversion", conversion, report.problem)) {
        return false;
    }
    Group top(root.isObject() ? &root : nullptr, "");
    Group log(logging, " in \"Logging\"");
    Group encoder(conversion, " in \"Conversion\"");
    const bool read = log.Read("LogToFile", settings.LogToFile) &&
                      log.Read("Flush", settings.Flush) &&
                      log.Read("MaxFileSize", settings.MaxFileSize) &&
                      log.Read("MaxUiLogLines", settings.MaxUiLogLines) &&
                      encoder.Read("Params", settings.Conversion.Params);
    if (!read) {
        report.problem = !log.problem().empty() ? log.problem() : encoder.problem();
        return false;
    }
    top.NoteUnknown({"Logging", "Conversion"}, report.ignored);
    log.NoteUnknown({"LogToFile", "Flush", "MaxFileSize", "MaxUiLogLines"}, report.ignored);
    encoder.NoteUnknown({"Params"}, report.ignored);
    if (settings.MaxFileSize < 0) settings.MaxFileSize = DefaultMaxFileSize;
    return true;
}

}  // namespace

void Settings::SetDefaults() {
    LogToFile = false;
    Flush = false;
    MaxFileSize = DefaultMaxFileSize;
    MaxUiLogLines = 5000;
    Conversion.Params = "--vbr --bitrate 32";
}

int Settings::Load(const std::string& path, LoadReport* report) {
    SetDefaults();
    LoadReport ownReport;
    LoadReport& told = report != nullptr ? *report : ownReport;
    told = LoadReport();
    Settings loaded = *this;
    try {
        std::string bytes;
        switch (ReadFileContent(path, MaxDocumentSize, bytes, told.problem)) {
            case ReadOutcome::Absent:
                return Absent;
            case ReadOutcome::Failed:
                return ReadFailed;
            case ReadOutcome::Read:
                break;
        }
        if (bytes.empty()) {
            told.problem = "it is empty";
            return Unparsable;
        }
        std::string text;
        if (!DocumentText(bytes, text, told.problem)) return Unparsable;
        Json::Value root;
        Json::Reader reader;
        if (!reader.parse(text, root, true)) {
            told.problem = ParseProblem(text, reader);
            return Unparsable;
        }
        if (!ReadDocument(root, loaded, told)) return Unparsable;
    } catch (...) {
        // Memory, or nesting deeper than the parser goes.
        told.problem = "it cannot be read whole (nested too deep, or too little memory)";
        return ReadFailed;
    }
    *this = loaded;
    return Loaded;
}

int Settings::Save(const std::string& path) const {
    try {
        Json::Value root(Json::objectValue);
        Json::Value& logging = root["Logging"];
        logging["LogToFile"] = LogToFile;
        logging["Flush"] = Flush;
        logging["MaxFileSize"] = Json::Int(MaxFileSize);
        logging["MaxUiLogLines"] = Json::UInt(MaxUiLogLines);
        root["Conversion"]["Params"] = Conversion.Params;
        return CreateTextFile(path, Json::StyledWriter().write(root)) ? 0 : 1;
    } catch (...) {
        return 1;
    }
}

}  // namespace conv
