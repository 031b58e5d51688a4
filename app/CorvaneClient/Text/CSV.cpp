/*
 * Splits CSV text into records one at a time, tolerating stray quotes and malformed UTF-8. next()
 * drives plainStep or quotedStep, depending on quoted_, until a record is complete; both take
 * ordinary bytes in runs and handle one special character at a time. endField closes a field and
 * repairs its text. The field strings are reused from record to record, so CSV::records copies
 * them before it asks for the next.
 */
#include "CorvaneClient/Text/CSV.hpp"

#include "common/Utf8.hpp"

#include <algorithm>

namespace corvane::app {

namespace {

// The field as UTF-8 text; most are ASCII or already valid and stay as they are.
void repair(std::string& field, std::string& scratch) {
    // ASCII needs no decoding, so the check starts at the first byte above 0x7F and the copy is
    // made only when an invalid sequence turns up.
    const auto ascii = [](char c) { return static_cast<unsigned char>(c) < 0x80; };
    size_t i = static_cast<size_t>(std::find_if_not(field.begin(), field.end(), ascii) - field.begin());
    bool valid = true;
    while (i < field.size() && valid) {
        const common::Utf8Step step = common::utf8StepAt(field, i);
        valid = step.valid;
        i += step.length;
    }
    if (valid) {
        return;
    }
    scratch.clear();
    for (size_t at = 0; at < field.size();) {
        const common::Utf8Step step = common::utf8StepAt(field, at);
        if (step.valid) {
            scratch.append(field, at, step.length);
        } else {
            // Each invalid step becomes one U+FFFD replacement character.
            scratch.append("\xEF\xBF\xBD");
        }
        at += step.length;
    }
    field.swap(scratch);
}

// The length of the run of bytes from `at` that are neither a delimiter nor a quote.
size_t plainRun(std::string_view text, size_t at, bool quoted) {
    size_t end = at;
    while (end < text.size()) {
        const char c = text[end];
        if (c == '"' || c == '\n' || c == '\r' || (c == ',' && !quoted)) {
            break;
        }
        ++end;
    }
    return end - at;
}

} // namespace

CSVReader::CSVReader(std::string_view text) : text_(text), fields_(1) {}

bool CSVReader::lineBreakAt(size_t i) const {
    return i < text_.size() &&
           (text_[i] == '\n' || (text_[i] == '\r' && i + 1 < text_.size() && text_[i + 1] == '\n'));
}

void CSVReader::endField() {
    repair(fields_[count_], scratch_);
    ++count_;
    if (count_ == fields_.size()) {
        // fields_[count_] must always exist as the open field. Growing the vector can move its
        // strings, so a reference taken before this call must not be used after it.
        fields_.emplace_back();
    } else {
        fields_[count_].clear();
    }
}

bool CSVReader::next() {
    count_ = 0;
    fields_[0].clear();
    begun_ = false;
    while (at_ < text_.size()) {
        if (quoted_) {
            quotedStep();
        } else if (plainStep()) {
            return true;
        }
    }
    // The last record may lack a line break; ended_ makes sure it is delivered only once.
    if (!ended_ && pending()) {
        ended_ = true;
        endField();
        line_ = recordLine_;
        return true;
    }
    ended_ = true;
    return false;
}

bool CSVReader::takeRun() {
    const size_t run = plainRun(text_, at_, quoted_);
    fields_[count_].append(text_, at_, run);
    at_ += run;
    return run > 0;
}

bool CSVReader::plainStep() {
    if (takeRun()) {
        // The run may have reached the end of the text, so control returns to next() for its
        // bounds check before another byte is read.
        return false;
    }
    std::string& field = fields_[count_];
    const char c = text_[at_];
    if (c == ',') {
        endField();
        // A quote opens a quoted field only at its start; in a"b it is kept as text.
        ++at_;
    } else if (c == '"' && field.empty()) {
        quoted_ = true;
        begun_ = true;
        ++at_;
    } else if (lineBreakAt(at_)) {
        at_ += c == '\r' ? 2 : 1;
        ++textLine_;
        const bool ends = pending();
        if (ends) {
            endField();
            line_ = recordLine_;
        }
        recordLine_ = textLine_;
        return ends;
    } else {
        field.push_back(c);
        ++at_;
    }
    return false;
}

void CSVReader::quotedStep() {
    if (takeRun()) {
        return;
    }
    std::string& field = fields_[count_];
    const char c = text_[at_];
    if (c == '"') {
        if (at_ + 1 == text_.size()) {
            ++at_;
        } else if (text_[at_ + 1] == '"') {
            field.push_back('"');
            at_ += 2;
        } else if (text_[at_ + 1] == ',' || lineBreakAt(at_ + 1)) {
            quoted_ = false;
            ++at_;
        } else {
            // A lone quote closes the field only before a comma, a line break or the end of the
            // text. Otherwise it is kept, so "a"b", reads as a"b.
            field.push_back('"');
            ++at_;
        }
    } else if (lineBreakAt(at_)) {
        // A CRLF inside quotes is stored as a single newline.
        field.push_back('\n');
        at_ += c == '\r' ? 2 : 1;
        ++textLine_;
    } else {
        field.push_back(c);
        ++at_;
    }
}

std::vector<CSVRecord> CSV::records(std::string_view text) {
    std::vector<CSVRecord> out;
    CSVReader reader(text);
    while (reader.next()) {
        const auto fields = reader.fields();
        out.push_back(CSVRecord{reader.line(), std::vector<std::string>(fields.begin(), fields.end())});
    }
    return out;
}

} // namespace corvane::app
