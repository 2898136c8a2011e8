#include "identity/system_words.windows.h"

namespace conv {

std::string SystemWords(DWORD error) {
    char* words = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<char*>(&words), 0, nullptr);
    std::string text = length > 0 ? std::string(words, length) : "error " + std::to_string(error);
    if (words != nullptr) LocalFree(words);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

}  // namespace conv
