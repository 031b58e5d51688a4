/*
 * Splits a text into records with a single forward cursor. next() passes over blank lines, notes
 * the line it stands on, then reads field after field until a line end or the end of the text.
 * atLineEnd() and skipLineEnd() take LF and CRLF as one line end, and the latter moves the line
 * counter with the cursor, inside quotes too. The reader keeps a view and copies characters into
 * the fields, so the text must outlive the reader but not the records.
 */
#include "pkg/chirp/CsvReader.hpp"

namespace corvane::tools::chirp {

CsvReader::CsvReader(std::string_view text) : text_(text) {
    if (text_.substr(0, 3) == "\xef\xbb\xbf") {
        pos_ = 3;
    }
}

bool CsvReader::atLineEnd() const {
    // The end of the text counts as a line end, while a CR without an LF after it is plain field
    // data.
    return pos_ >= text_.size() || text_[pos_] == '\n' ||
           (text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n');
}

void CsvReader::skipLineEnd() {
    if (pos_ < text_.size()) {
        // A CR is taken to be the first half of a CRLF, so call this only where atLineEnd() holds.
        pos_ += text_[pos_] == '\r' ? 2 : 1;
        ++line_;
    }
}

bool CsvReader::next(Record& record) {
    while (pos_ < text_.size() && atLineEnd()) {
        skipLineEnd();
    }
    if (pos_ >= text_.size()) {
        return false;
    }
    record.line = line_;
    record.fields.clear();
    const size_t n = text_.size();
    while (true) {
        // The field is added before its text is looked at, so a comma just before a line end still
        // yields a last, empty field.
        std::string& field = record.fields.emplace_back();
        if (pos_ < n && text_[pos_] == '"') {
            ++pos_;
            while (true) {
                if (pos_ >= n) {
                    return true; // an unclosed quote ends with the text
                }
                const char c = text_[pos_];
                if (c == '"') {
                    ++pos_;
                    if (pos_ < n && text_[pos_] == '"') {
                        field += '"';
                        ++pos_;
                    } else if (pos_ < n && text_[pos_] == ',') {
                        ++pos_;
                        break;
                    } else if (atLineEnd()) {
                        skipLineEnd();
                        return true;
                    } else {
                        field += '"'; // a stray quote inside a quoted field is kept
                    }
                } else if (c == '\n' || (c == '\r' && pos_ + 1 < n && text_[pos_ + 1] == '\n')) {
                    field += '\n';
                    skipLineEnd();
                } else {
                    field += c;
                    ++pos_;
                }
            }
            continue;
        }
        const size_t start = pos_;
        while (pos_ < n && text_[pos_] != ',' && !atLineEnd()) {
            ++pos_;
        }
        field.assign(text_.substr(start, pos_ - start));
        if (pos_ < n && text_[pos_] == ',') {
            ++pos_;
            continue;
        }
        skipLineEnd();
        return true;
    }
}

} // namespace corvane::tools::chirp
