#pragma once

#include <optional>
#include <string>

namespace corvane::app {

// One editable line of a bookmark (its tone or its note): the user's draft kept apart from the
// stored value, and when to hand it on. What is typed is stored on leaving unless Escape threw it
// away; a text handed on once (and perhaps refused) is not handed on again by a leave.
class DraftField {
public:
    // What the field does after an event: store `commit`, and call the field's revert hook.
    struct Effect {
        std::optional<std::string> commit;
        bool reverted = false;
        friend bool operator==(const Effect&, const Effect&) = default;
    };

    // Shown: the draft starts as the stored value.
    explicit DraftField(std::string saved) : saved_(saved), draft_(std::move(saved)) {}

    const std::string& saved() const { return saved_; }
    const std::string& draft() const { return draft_; }
    const std::optional<std::string>& sent() const { return sent_; }
    bool focused() const { return focused_; }

    void type(std::string text) { draft_ = std::move(text); }
    void focus() { focused_ = true; }

    // Return: hands on the draft, even an unchanged one.
    Effect submit();
    // Escape: the stored value back; the hook runs only when the draft differed.
    Effect cancel();
    // Focus lost (the caller has left out window switches and pop-ups) or the field going away.
    Effect leave();
    // The stored value changed elsewhere: a focused field keeps its draft, an unfocused one shows
    // the new value.
    Effect savedChanged(std::string saved);

private:
    Effect commit();
    std::string saved_;
    std::string draft_;
    std::optional<std::string> sent_;
    bool focused_ = false;
};

} // namespace corvane::app
