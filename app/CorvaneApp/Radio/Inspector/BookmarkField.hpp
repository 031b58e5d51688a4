#pragma once

#include "CorvaneClient/Readings/DraftField.hpp"

#include <QLineEdit>

#include <functional>
#include <string>

namespace corvane::app {

// One editable line of a bookmark's fields: the draft stays apart from the stored value; Return
// stores it, leaving stores a changed one, Escape puts the stored one back. Space and the arrows
// stay in the field.
class BookmarkField : public QLineEdit {
public:
    using Commit = std::function<void(const std::string& text)>;
    using Revert = std::function<void()>;
    BookmarkField(const std::string& saved, const QString& placeholder, const QString& identifier,
                  Commit commit, Revert revert = {}, QWidget* parent = nullptr);
    // The stored value as the bookmark holds it now.
    void setSaved(const std::string& saved);
    const DraftField& model() const { return model_; }

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void apply(const DraftField::Effect& effect);
    DraftField model_;
    Commit commit_;
    Revert revert_;
};

} // namespace corvane::app
