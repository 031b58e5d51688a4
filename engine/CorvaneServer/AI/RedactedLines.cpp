#include "CorvaneServer/AI/RedactedLines.hpp"

#include <algorithm>
#include <utility>

#include "CorvaneServer/AI/Redaction.hpp"
#include "CorvaneServer/ErrorLineBuffer.hpp"

namespace corvane::server {

namespace {

// The reader cuts before a multi-byte sequence, so a cut piece is at most three bytes short of the
// limit; a line that long is taken as cut.
constexpr std::size_t kCutPieceBytes = ErrorLineBuffer::kMaxLineBytes - 3;

// The longest form redacting() looks for: each byte of the key becomes at most six ("\u00XX").
std::size_t longestForm(const std::string& key) {
    return key.size() * 6;
}

// Moves `at` back to the start of a UTF-8 sequence, so a held tail never splits a character.
std::size_t characterStart(const std::string& text, std::size_t at) {
    while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
        --at;
    return at;
}

} // namespace

RedactedLines::RedactedLines(std::string key, Sink sink)
    : key_(std::move(key)), sink_(std::move(sink)), keep_(key_.empty() ? 0 : longestForm(key_) - 1) {}

RedactedLines::~RedactedLines() {
    try {
        finish();
    } catch (...) {
        // a log line lost is better than a destructor that throws
    }
}

void RedactedLines::line(const std::string& text) {
    std::string joined = std::move(held_) + text;
    held_.clear();
    std::string clean = redacting(key_, joined);
    if (text.size() >= kCutPieceBytes && keep_ > 0) {
        const std::size_t split = characterStart(clean, clean.size() - std::min(keep_, clean.size()));
        held_ = clean.substr(split);
        clean.resize(split);
        // Only the start of a form can be among the held bytes, since every whole one was replaced
        // above; the next piece is redacted together with them.
    }
    if (!clean.empty())
        sink_(clean);
}

void RedactedLines::finish() {
    if (held_.empty())
        return;
    std::string rest = redacting(key_, held_);
    held_.clear();
    sink_(rest);
}

} // namespace corvane::server
