#include "CorvaneClient/Text/SecretText.hpp"

#include <string.h>

namespace corvane::app {

SecretText::SecretText(SecretText&& other) noexcept : text_(std::move(other.text_)) {
    // A short text moves by copying its inline bytes: the source keeps them until wiped.
    other.wipe();
}

SecretText& SecretText::operator=(SecretText&& other) noexcept {
    if (this != &other) {
        wipe();
        text_ = std::move(other.text_);
        other.wipe();
    }
    return *this;
}

void SecretText::wipe() {
    wipe(text_);
}

void SecretText::wipe(std::string& text) {
    // The whole capacity: a shorter value may sit in front of an older, longer one.
    text.resize(text.capacity());
    ::explicit_bzero(text.data(), text.size());
    text.clear();
}

} // namespace corvane::app
