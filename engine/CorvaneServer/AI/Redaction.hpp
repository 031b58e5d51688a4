#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvane::server {

// `text` with every form of `key` a child or a provider may echo replaced by "[key]": the key
// itself, its JSON string escapes (with "/" plain and as "\/") and its percent-encodings (only
// letters and digits kept, and as a URL query component keeps them). Longer forms go first, so a
// form that contains another is caught whole. An empty key leaves the text as it is.
std::string redacting(std::string_view key, std::string_view text);

// The forms redacting() looks for, worked out once to clean many texts with one key.
class KeyForms {
public:
    KeyForms() = default; // no key: redact() leaves every text as it is
    explicit KeyForms(std::string_view key);
    // What redacting(key, text) gives, in place; a text without a form is left untouched.
    void redact(std::string& text) const;
    bool empty() const { return forms_.empty(); }

private:
    std::vector<std::string> forms_; // longest first, none empty
};

} // namespace corvane::server
