/*
 * Collects bytes that arrive in arbitrary chunks into lines. append splits at newlines and hands
 * each stretch to take, which adds it to the pending text and cuts off a line whenever the limit
 * is reached; finish hands out the rest. Repair waits until a line is cut, so a character split
 * between two chunks is joined first.
 */
#include "CorvaneServer/ErrorLineBuffer.hpp"

#include "CorvaneServer/RepairedUtf8.hpp"

namespace corvane::server {

namespace {

// Where to cut a full line so that a multi-byte sequence at its end moves to the next line whole.
std::size_t cutBefore(const std::string& line) {
    const std::size_t size = line.size();
    for (std::size_t back = 1; back <= 4 && back <= size; ++back) {
        const auto b = static_cast<unsigned char>(line[size - back]);
        if ((b & 0xC0) == 0x80) {
            continue; // a continuation byte: look further back for its lead
        }
        const std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        // With E2 82 at the end, the lead is 2 back but needs 3 bytes, so the cut is at size - 2.
        // The cut is never 0, which would stall the loop in take.
        return length > back && back < size ? size - back : size;
    }
    return size;
}

} // namespace

void ErrorLineBuffer::take(std::string_view piece, std::vector<std::string>& lines) {
    while (!piece.empty()) {
        // At least 1: a full line is cut at once and leaves at most 3 bytes pending.
        const std::size_t room = kMaxLineBytes - pending_.size();
        if (piece.size() < room) {
            pending_.append(piece);
            return;
        }
        pending_.append(piece.substr(0, room));
        piece.remove_prefix(room);
        const std::size_t cut = cutBefore(pending_);
        lines.push_back(repairedUtf8(std::string_view(pending_).substr(0, cut)));
        pending_.erase(0, cut);
    }
}

std::vector<std::string> ErrorLineBuffer::append(std::string_view bytes) {
    std::vector<std::string> lines;
    while (!bytes.empty()) {
        const auto newline = bytes.find('\n');
        take(bytes.substr(0, newline), lines);
        if (newline == std::string_view::npos) {
            break;
        }
        // Also empty when the limit cut the line just before its newline.
        if (!pending_.empty()) {
            lines.push_back(repairedUtf8(pending_));
            pending_.clear();
        }
        bytes.remove_prefix(newline + 1);
    }
    return lines;
}

std::optional<std::string> ErrorLineBuffer::finish() {
    if (pending_.empty()) {
        return std::nullopt;
    }
    std::string last = repairedUtf8(pending_);
    pending_.clear();
    return last;
}

} // namespace corvane::server
