/*
 * Makes outside text fit for a one-line message: each public function copies the beginning,
 * escapes control characters on the way and leaves the cut to one shared helper. At most limit + 1
 * bytes are looked at, so a huge text costs little, and the extra byte shows that something was
 * left over.
 */
#include "export/MessageText.h"

namespace verlanto {

namespace {

// Takes an unsigned char so that both halves index the digits within 0 to 15: 0x0A gives \x0A.
void AppendEscaped(std::string& out, unsigned char c) {
    static const char kHex[] = "0123456789ABCDEF";
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 15];
}

// `text` is the escaped form of the first bytes of an outside text of `fullLength` bytes.
std::string Shortened(std::string text, std::size_t limit, std::size_t fullLength, bool whole) {
    // Blanks run together can leave a short copy of a long text, so its length alone does not
    // prove it complete.
    if (whole && text.size() <= limit) return text;
    // Never cut inside a UTF-8 sequence.
    std::size_t cut = std::min(limit, text.size());
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
    return text + "... (" + std::to_string(fullLength) + " bytes)";
}

}  // namespace

std::string QuotedForMessage(std::string_view text, std::size_t limit) {
    std::string out;
    const std::string_view kept = text.substr(0, limit + 1);
    for (const char ch : kept) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) {
            AppendEscaped(out, c);
        } else {
            out += ch;
        }
    }
    return Shortened(std::move(out), limit, text.size(), kept.size() == text.size());
}

std::string OneLineMessage(std::string_view text, std::size_t limit) {
    std::string out;
    const std::string_view kept = text.substr(0, limit + 1);
    for (const char ch : kept) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\n' || c == '\r' || c == '\t') {
            // CR LF gives one blank, and leading breaks give none.
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else if (c < 0x20 || c == 0x7F) {
            AppendEscaped(out, c);
        } else {
            out += ch;
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return Shortened(std::move(out), limit, text.size(), kept.size() == text.size());
}

}  // namespace verlanto
