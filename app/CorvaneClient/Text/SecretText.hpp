#pragma once

#include <string>
#include <string_view>

namespace corvane::app {

// A provider key on its way to the daemon: it moves, never copies, and its bytes are wiped when it
// goes. Only what a library copies on its own (a field's, gRPC's buffers) is out of reach.
class SecretText {
public:
    SecretText() = default;
    explicit SecretText(std::string text) : text_(std::move(text)) {}
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;
    SecretText(SecretText&& other) noexcept;
    SecretText& operator=(SecretText&& other) noexcept;
    ~SecretText() { wipe(); }

    std::string_view view() const { return text_; }
    bool empty() const { return text_.empty(); }
    void wipe();

    // Wipes a text the key was written into, such as a request's field.
    static void wipe(std::string& text);

private:
    std::string text_;
};

} // namespace corvane::app
