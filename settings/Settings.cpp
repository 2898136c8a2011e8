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
// document, and reading it (a sparse gigabyte, say) would cost the run seconds,
// its memory, and as much disk again for its copy.
constexpr std::uint64_t MaxDocumentSize = 1024 * 1024;

// A member of an object, or null when it is absent or `object` is no object.
const Json::Value* Find(const Json::Value* object, const char* key) {
    if (object == nullptr || !object->isObject()) return nullptr;
    return object->find(key, key + std::char_traits<char>::length(key));
}

// Each reader takes the value only when its JSON type converts to the member;
// otherwise the member keeps what it holds (its default).
void Read(const Json::Value* value, bool& member) {
    if (value != nullptr && value->isConvertibleTo(Json::booleanValue)) member = value->asBool();
}

void Read(const Json::Value* value, std::int32_t& member) {
    if (value != nullptr && value->isConvertibleTo(Json::intValue)) member = value->asInt();
}

// Every 32-bit integer is taken: a negative one as its unsigned counterpart, so
// that whatever Save writes loads again.
void Read(const Json::Value* value, std::uint32_t& member) {
    if (value == nullptr) return;
    if (value->isConvertibleTo(Json::intValue)) {
        member = static_cast<std::uint32_t>(value->asInt());
    } else if (value->isConvertibleTo(Json::uintValue)) {
        member = value->asUInt();
    }
}

void Read(const Json::Value* value, std::string& member) {
    if (value != nullptr && (value->isString() || value->isNull())) member = value->asString();
}

}  // namespace

void Settings::SetDefaults() {
    LogToFile = false;
    Flush = false;
    MaxFileSize = DefaultMaxFileSize;
    MaxUiLogLines = 5000;
    Conversion.Params = "--vbr --bitrate 32";
}

int Settings::Load(const std::string& path) {
    SetDefaults();
    OnDisk = FileVersion();
    Json::Value root;
    try {
        const std::string file = FinalPath(path);
        std::string bytes;
        FileVersion version;
        const ReadOutcome outcome = ReadFileContent(file, MaxDocumentSize, bytes, version);
        if (outcome == ReadOutcome::Absent) return Unparsable;
        // A file only partly known may hold anything: Save must not replace it.
        if (outcome == ReadOutcome::Failed) return ReadFailed;
        std::string text;
        Json::Reader reader;
        if (!DocumentText(bytes, text) || !reader.parse(text, root, true)) {
            // Its user made it read-only to keep it as it is, whatever it holds.
            if (version.readOnly) return ReadFailed;
            // Whatever the user wrote survives the defaults that replace it, byte
            // for byte, or nothing replaces it.
            if (!bytes.empty() && !ReplaceFileBytes(file + ".bak", bytes, version)) {
                return ReadFailed;
            }
            OnDisk = version;
            return Unparsable;
        }
        OnDisk = version;
    } catch (...) {
        return ReadFailed;  // memory, or nesting too deep for the parser
    }

    // A null root or group, and one that is no object, read as empty.
    const Json::Value* logging = Find(&root, "Logging");
    Read(Find(logging, "LogToFile"), LogToFile);
    Read(Find(logging, "Flush"), Flush);
    Read(Find(logging, "MaxFileSize"), MaxFileSize);
    Read(Find(logging, "MaxUiLogLines"), MaxUiLogLines);
    Read(Find(Find(&root, "Conversion"), "Params"), Conversion.Params);
    if (MaxFileSize < 0) MaxFileSize = DefaultMaxFileSize;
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
        return ReplaceTextIfUnchanged(FinalPath(path), Json::StyledWriter().write(root), OnDisk)
                   ? 0
                   : 1;
    } catch (...) {
        return 1;
    }
}

}  // namespace conv
