// The settings document's text from its file's bytes: what each byte-order mark
// means, UTF-8 told from other bytes, and marked text that holds no such text.
#include "settings/document_text.h"
#include "rules/utf8.h"

#include <gtest/gtest.h>

#include "tests/utf16.h"

namespace conv {
namespace {

TEST(DocumentText, TakesTheTextAfterItsMark) {
    // "Łódź 😀" holds two- and four-byte UTF-8; U+011A and U+010A hold 0x1A and
    // 0x0A bytes in UTF-16, a text-mode reader's end of file and line end.
    const std::u16string words =
        u"{ \"Params\" : \"\u0141\u00F3d\u017A \U0001F600 \u011A\u010A\u20AC\" }\r\n";
    const std::string utf8 =
        "{ \"Params\" : \"\xC5\x81\xC3\xB3"
        "d\xC5\xBA \xF0\x9F\x98\x80 "
        "\xC4\x9A\xC4\x8A\xE2\x82\xAC\" }\r\n";
    const struct {
        const char* name;
        std::string bytes;
        std::string text;
    } cases[] = {
        {"UTF-8 without a mark, as it is", utf8, utf8},
        {"UTF-8 after its mark", "\xEF\xBB\xBF" + utf8, utf8},
        {"only the UTF-8 mark", "\xEF\xBB\xBF", ""},
        {"a second UTF-8 mark stays", "\xEF\xBB\xBF\xEF\xBB\xBF{}", "\xEF\xBB\xBF{}"},
        {"UTF-16 little-endian", Utf16File(words, Endian::Little), utf8},
        {"UTF-16 big-endian", Utf16File(words, Endian::Big), utf8},
        {"only a UTF-16 mark", "\xFF\xFE", ""},
        {"a NUL character in UTF-16", Utf16File(std::u16string(u"{\0}", 3), Endian::Little),
         std::string("{\0}", 3)},
        {"the highest character", Utf16File(u"\U0010FFFF", Endian::Big), "\xF4\x8F\xBF\xBF"},
        {"the last before the surrogates, and the first after",
         Utf16File(u"\uD7FF\uE000", Endian::Little), "\xED\x9F\xBF\xEE\x80\x80"},
        {"UTF-16 without a mark, as its bytes", std::string("{\0}\0", 4), std::string("{\0}\0", 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = "left over", why;
        EXPECT_TRUE(DocumentText(c.bytes, text, why)) << why;
        EXPECT_EQ(text, c.text);
    }
}

TEST(DocumentText, RefusesMarkedTextThatIsNotWhatItsMarkSays) {
    const std::string pair = Utf16File(u"{\U0001F600}", Endian::Little);  // FF FE { D83D DE00 }
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"an odd number of bytes", Utf16File(u"{}", Endian::Little) + "\n"},
        {"an odd number of bytes, big-endian", Utf16File(u"{}", Endian::Big) + "}"},
        {"a mark and one byte", "\xFE\xFF{"},
        {"a leading half alone at the end", pair.substr(0, 6)},
        {"a leading half before another character", Utf16File(u"{\xD83D}", Endian::Little)},
        {"two leading halves", Utf16File(u"\xD83D\xD83D\xDE00", Endian::Big)},
        {"a trailing half alone", Utf16File(u"{\xDE00}", Endian::Little)},
        {"the halves the wrong way round", Utf16File(u"\xDE00\xD83D", Endian::Big)},
        {"a UTF-8 mark before Latin-1", "\xEF\xBB\xBF{\"Params\":\"M\xFCller\"}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text, why;
        EXPECT_FALSE(DocumentText(c.bytes, text, why));
        EXPECT_NE(why.find("marked as UTF-"), std::string::npos) << why;
    }
}

TEST(DocumentText, TellsUtf8FromOtherBytes) {
    const struct {
        const char* name;
        std::string bytes;
        bool utf8;
    } cases[] = {
        {"ASCII", "{\"Params\" : \"--bitrate 64\"}", true},
        {"two, three and four bytes", "\xC5\x81 \xE2\x82\xAC \xF0\x9F\x98\x80", true},
        {"the highest character", "\xF4\x8F\xBF\xBF", true},
        {"Latin-1, as an older Notepad saves it", "M\xFCller", false},
        {"a lead byte at the end", "ab\xC3", false},
        {"a continuation byte alone", "\x80", false},
        {"an overlong slash", "\xC0\xAF", false},
        {"an overlong three-byte form", "\xE0\x80\xAF", false},
        {"a surrogate", "\xED\xA0\x80", false},
        {"past U+10FFFF", "\xF4\x90\x80\x80", false},
        {"a cut four-byte form", "\xF0\x9F\x98", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsUtf8(c.bytes), c.utf8);
    }
}

}  // namespace
}  // namespace conv
