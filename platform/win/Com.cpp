/*
 * Turns a result code into one line of text: the system's message as UTF-8, trimmed, with the code
 * in hex after it, or "Error" and the code when there is no message.
 */
#include "platform/win/Com.h"

#include <cstdio>

#include "platform/win/WideText.h"

namespace verlanto {

std::string ResultCodeText(HRESULT result) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(result), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text = length ? Utf8FromWide(buffer, length) : std::string();
    // After a failed call the buffer is still null, which LocalFree accepts.
    LocalFree(buffer);
    // The system's texts end in a line break.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    char code[32];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
    return text.empty() ? std::string("Error ") + code : text + " (" + code + ")";
}

}  // namespace verlanto
