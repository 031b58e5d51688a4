#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QSpacerItem;
class QVBoxLayout;

namespace corvane::app {

class AppSession;
class BookmarkEntryView;
class BookmarkFieldsView;
class BookmarkGroup;
class GlyphButton;
class KeptRecordingLine;
class ElidedLabel;
class NameField;
class SessionWatch;

// The identity block: what is tuned, its bookmark's fields, changes by other clients, rename, revert, save,
// tune inside.
class IdentityBlock : public QWidget {
public:
    explicit IdentityBlock(AppSession& session, QWidget* parent = nullptr);
    ~IdentityBlock() override;

    // Reads the session again; the watch calls it, and so may a feed's change.
    void refresh();

    bool editing() const { return editing_; }
    NameField* nameField() const { return nameField_; }
    ElidedLabel* title() const { return title_; }
    ElidedLabel* detail() const { return detail_; }
    ElidedLabel* tags() const { return tags_; }
    QLabel* changeNote() const { return note_; }
    KeptRecordingLine* keptLine() const { return kept_; }
    // The outside row (shown while the channel lies outside its capture) and its words.
    QWidget* outsideRow() const { return outsideRow_; }
    QLabel* outsideWords() const { return outsideWords_; }
    BookmarkFieldsView* fields() const { return fields_; }
    const std::vector<BookmarkEntryView*>& entries() const { return entries_; }

private:
    void setEditing(bool editing);
    // What the block reads from the transmission log: the heard tone and the entry on the air.
    std::string logKey() const;
    // Puts the block's controls in the Tab order as they are drawn.
    void followDrawnOrder();
    void followBookmarkPart(const std::optional<BookmarkGroup>& group);
    void dropFields();
    void dropEntries();

    AppSession& session_;
    bool editing_ = false;
    std::string logKey_;
    QHBoxLayout* nameRow_;
    QSpacerItem* room_;
    ElidedLabel* title_;
    QLabel* count_;
    GlyphButton* rename_;
    NameField* nameField_ = nullptr;
    // What held the focus when the rename opened; it takes it back when the rename ends.
    QPointer<QWidget> focusBefore_;
    ElidedLabel* tags_;
    ElidedLabel* detail_;
    QLabel* note_;
    QLabel* elsewhere_;
    KeptRecordingLine* kept_;
    QVBoxLayout* part_;
    BookmarkFieldsView* fields_ = nullptr;
    std::vector<BookmarkEntryView*> entries_;
    QWidget* changedRow_;
    QWidget* outsideRow_;
    QLabel* outsideWords_;
    std::unique_ptr<SessionWatch> watch_;
};

} // namespace corvane::app
