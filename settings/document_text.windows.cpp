#include "settings/document_text.h"

#include <windows.h>

namespace conv {

// conv.exe runs with UTF-8 as its own code page, so the system's ANSI code page
// is asked of the system's locale rather than of GetACP.
bool LegacyText(const std::string& bytes, std::string& text, std::string& why) {
    DWORD codePage = 0;
    if (GetLocaleInfoW(GetSystemDefaultLCID(), LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                       reinterpret_cast<LPWSTR>(&codePage), sizeof codePage / sizeof(WCHAR)) == 0 ||
        codePage == 0 || codePage == CP_UTF8) {
        why = "its text is not UTF-8, and the system has no other code page to read it in";
        return false;
    }
    const int size = static_cast<int>(bytes.size());
    const int wide =
        MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
    std::wstring units(static_cast<std::size_t>(wide), L'\0');
    if (wide <= 0 || MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), size,
                                         &units[0], wide) != wide) {
        why = "its text is neither UTF-8 nor in the system's code page (" +
              std::to_string(codePage) + ")";
        return false;
    }
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, units.data(), wide, nullptr, 0, nullptr, nullptr);
    text.assign(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, units.data(), wide, &text[0], length, nullptr, nullptr);
    return true;
}

}  // namespace conv
