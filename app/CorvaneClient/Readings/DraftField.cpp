/*
 * Decides when a draft is stored or thrown away, and reports it as an Effect for the caller to
 * carry out.
 */
#include "CorvaneClient/Readings/DraftField.hpp"

namespace corvane::app {

DraftField::Effect DraftField::commit() {
    sent_ = draft_;
    return {draft_, false};
}

DraftField::Effect DraftField::submit() {
    return commit();
}

DraftField::Effect DraftField::cancel() {
    sent_.reset();
    if (draft_ == saved_) {
        return {};
    }
    draft_ = saved_;
    return {std::nullopt, true};
}

DraftField::Effect DraftField::leave() {
    focused_ = false;
    // sent_ stops a second hand-over of the same text; cancel and an unfocused savedChanged clear
    // it, so that text can go out again.
    if (draft_ == saved_ || (sent_ && *sent_ == draft_)) {
        return {};
    }
    return commit();
}

DraftField::Effect DraftField::savedChanged(std::string saved) {
    if (saved == saved_) {
        return {};
    }
    saved_ = std::move(saved);
    if (focused_) {
        return {};
    }
    Effect effect;
    effect.reverted = draft_ != saved_;
    draft_ = saved_;
    sent_.reset();
    return effect;
}

} // namespace corvane::app
