/*
 * Shows one bookmark as a name row above its fields, and swaps the name and its buttons for a text
 * field while the name is edited. The owner brings new data through follow(), which updates the
 * widgets in place; rename and remove look the bookmark up by ID in the session's store before
 * they act. Both setEditing() and follow() end in followEditing(), which brings the row in line
 * with the editing state.
 */
#include "Radio/Inspector/BookmarkEntryView.hpp"

#include "Radio/Inspector/BookmarkFieldsView.hpp"
#include "Radio/Inspector/InspectorButtons.hpp"
#include "Session/AppSession.hpp"
#include "Theme/AccessibilityTree.hpp"
#include "Theme/ElidedLabel.hpp"
#include "Theme/NameField.hpp"
#include "Theme/Theme.hpp"

#include <QHBoxLayout>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace corvane::app {

BookmarkEntryView::BookmarkEntryView(AppSession& session, const Bookmark& bookmark,
                                     const std::string& identifier, bool onAir, bool showsHeard,
                                     QWidget* parent)
    : QWidget(parent), session_(session), bookmark_(bookmark) {
    name_ = new ElidedLabel(Theme::Font::label(), Theme::ink(), this);
    rename_ = new GlyphButton(GlyphButton::Symbol::pencil, this);
    rename_->setAccessibleName(QStringLiteral("Rename"));
    remove_ = new GlyphButton(GlyphButton::Symbol::minusCircle, this);
    remove_->setAccessibleName(QStringLiteral("Remove"));
    fields_ = new BookmarkFieldsView(session, bookmark, identifier, showsHeard, onAir, this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 6, 0, 0);
    column->setSpacing(2);
    nameRow_ = new QHBoxLayout;
    nameRow_->setSpacing(6);
    nameRow_->addWidget(name_, 1);
    nameRow_->addWidget(rename_);
    nameRow_->addWidget(remove_);
    column->addLayout(nameRow_);
    column->addWidget(fields_);

    // The pencil sets only this view's own flag; the session's editing ID stays as it is.
    QObject::connect(rename_, &QAbstractButton::clicked, this, [this] { setEditing(true); });
    QObject::connect(remove_, &QAbstractButton::clicked, this, [this] {
        // The store's copy, not the one drawn: a bookmark gone meanwhile is left alone.
        const auto& all = session_.fields().bookmarks.bookmarks();
        const auto found = all.find(bookmark_.ID);
        if (found != all.end()) {
            // A copy: the edit replaces the store that holds the found one.
            const Bookmark bookmark = found->second;
            session_.remove(bookmark);
        }
    });
    // Every widget must exist by now: follow() sets the names, tips and object names that the code
    // above leaves out.
    follow(bookmark, identifier, onAir, showsHeard);
}

// Either source opens the field: the pencil's flag here or the session's ID, which matches nothing
// while it is empty. Closing therefore has to clear both.
bool BookmarkEntryView::editing() const {
    return editingHere_ || session_.fields().editingBookmarkID == bookmark_.ID;
}

void BookmarkEntryView::setEditing(bool editing) {
    editingHere_ = editing;
    // Only this bookmark's ID is cleared, so closing one entry does not end an edit the session
    // has open on another.
    if (!editing && session_.fields().editingBookmarkID == bookmark_.ID) {
        session_.setEditingBookmarkID(std::nullopt);
    }
    followEditing();
}

void BookmarkEntryView::follow(const Bookmark& bookmark, const std::string& identifier, bool onAir,
                               bool showsHeard) {
    // Stored before followEditing() below, which compares its ID with the session's. editingHere_
    // is left alone, so new data does not close an open field.
    bookmark_ = bookmark;
    const QString id = QString::fromStdString(identifier);
    identifiedGroup(this, id);
    const QString name = QString::fromStdString(bookmark.Name);
    name_->setText(name);
    rename_->setObjectName(id + QStringLiteral(".rename"));
    setPlainTip(rename_, QStringLiteral("Rename ") + name);
    remove_->setObjectName(id + QStringLiteral(".remove"));
    setPlainTip(remove_,
                QStringLiteral("Remove ") + name + QStringLiteral("; the others on this frequency stay"));
    fields_->follow(bookmark, identifier, showsHeard, onAir);
    followEditing();
}

void BookmarkEntryView::followEditing() {
    const bool open = editing();
    // Acts only when the state and the field disagree, so repeated calls while editing keep the
    // same field, and what is typed in it is not replaced by a new name.
    if (open && !nameField_) {
        nameField_ = new NameField(
            QString::fromStdString(bookmark_.Name), Theme::Font::label(), 15,
            [this](const QString& typed) {
                const auto& all = session_.fields().bookmarks.bookmarks();
                // Looked up when the name is handed over, not when the field opens: if the
                // bookmark is gone by then, nothing is renamed.
                const auto found = all.find(bookmark_.ID);
                if (found != all.end()) {
                    const Bookmark bookmark = found->second;
                    session_.rename(bookmark, typed.toStdString());
                }
            },
            [this] {
                // The field ends under its own handler: it goes on the next turn.
                QPointer<BookmarkEntryView> self(this);
                QTimer::singleShot(0, this, [self] {
                    if (self) {
                        self->setEditing(false);
                    }
                });
            },
            this);
        // Takes the first place in the row, with the stretch of the name label hidden below.
        nameRow_->insertWidget(0, nameField_, 1);
        nameField_->show();
    } else if (!open && nameField_) {
        // Hidden at once, because deleteLater() leaves the field alive until control is back in
        // the event loop. The cleared pointer lets the next edit make a new field with the current
        // name.
        nameField_->hide();
        nameField_->deleteLater();
        nameField_ = nullptr;
    }
    // Hidden widgets take no room in the layout, so the field has the whole row while editing.
    name_->setVisible(!open);
    rename_->setVisible(!open);
    remove_->setVisible(!open);
}

} // namespace corvane::app
