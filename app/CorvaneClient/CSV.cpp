/*
 * Splits CSV text into records of fields, each with the line it starts on. Reader walks the bytes
 * once, switching between a plain and a quoted state; endField repairs and stores a field, and
 * endRecord closes the record.
 */
#include "CorvaneClient/CSV.hpp"

#include "common/Utf8.hpp"

namespace corvane::app {

namespace {

std::string repairedText(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        const common::Utf8Step step = common::utf8StepAt(bytes, i);
        if (step.valid) {
            out.append(bytes.substr(i, step.length));
        } else {
            // These bytes are U+FFFD, put in place of each invalid step.
            out.append("\xEF\xBF\xBD");
        }
        i += step.length;
    }
    return out;
}

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    std::vector<CSVRecord> run() {
        while (at_ < text_.size()) {
            if (quoted_) {
                quotedByte();
            } else {
                plainByte();
            }
        }
        // Covers a last line without a line break, and a quote never closed.
        if (pending()) {
            endRecord();
        }
        return std::move(records_);
    }

private:
    bool lineBreakAt(size_t i) const {
        return i < text_.size() &&
               (text_[i] == '\n' || (text_[i] == '\r' && i + 1 < text_.size() && text_[i + 1] == '\n'));
    }
    // begun_ lets a line holding only "" count as a record although nothing was collected.
    bool pending() const { return !fields_.empty() || !field_.empty() || begun_; }
    void endField() {
        fields_.push_back(repairedText(field_));
        field_.clear();
    }
    void endRecord() {
        endField();
        records_.push_back(CSVRecord{recordLine_, std::move(fields_)});
        fields_.clear();
        begun_ = false;
    }

    void plainByte() {
        const char c = text_[at_];
        if (c == ',') {
            endField();
            ++at_;
        } else if (c == '"' && field_.empty()) {
            // A quote opens a field only at its start; in ab"c it is an ordinary character.
            quoted_ = true;
            begun_ = true;
            ++at_;
        } else if (lineBreakAt(at_)) {
            at_ += c == '\r' ? 2 : 1;
            ++line_;
            if (pending()) {
                endRecord();
            }
            // Set after endRecord, which still needs the old start line. Breaks inside quotes move
            // only line_.
            recordLine_ = line_;
        } else {
            field_.push_back(c);
            ++at_;
        }
    }

    void quotedByte() {
        const char c = text_[at_];
        if (c == '"') {
            if (at_ + 1 == text_.size()) {
                ++at_;
            } else if (text_[at_ + 1] == '"') {
                field_.push_back('"');
                at_ += 2;
            } else if (text_[at_ + 1] == ',' || lineBreakAt(at_ + 1)) {
                quoted_ = false;
                ++at_;
            } else {
                // A stray quote is kept and the field stays quoted: "a"b" reads as a"b.
                field_.push_back('"');
                ++at_;
            }
        } else if (lineBreakAt(at_)) {
            // CRLF inside quotes is stored as a single newline.
            field_.push_back('\n');
            at_ += c == '\r' ? 2 : 1;
            ++line_;
        } else {
            field_.push_back(c);
            ++at_;
        }
    }

    std::string_view text_;
    size_t at_ = 0;
    std::string field_;
    std::vector<std::string> fields_;
    std::vector<CSVRecord> records_;
    bool quoted_ = false;
    bool begun_ = false;
    int line_ = 1;
    int recordLine_ = 1;
};

} // namespace

std::vector<CSVRecord> CSV::records(std::string_view text) {
    return Reader(text).run();
}

} // namespace corvane::app
