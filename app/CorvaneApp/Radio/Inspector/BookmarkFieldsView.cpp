/*
 * Lays out the two editable rows once and refills them in follow(), which the constructor also
 * runs as its last step. Edits leave through the session under the bookmark id taken at
 * construction. Stored values come back when the owner calls follow() with the bookmark as it is
 * then, while the heard tone and the tone error are read from the session on that same call.
 */
#include "Radio/Inspector/BookmarkFieldsView.hpp"

#include "CorvaneClient/Readings/IdentityWords.hpp"
#include "Radio/Inspector/BookmarkField.hpp"
#include "Session/AppSession.hpp"
#include "Theme/Theme.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace corvane::app {

namespace {

// Plain text is set because a QLabel otherwise guesses the format and would render text that looks
// like markup.
QLabel* plainLabel(QWidget* parent, const QFont& font, const QColor& colour, const QString& text = {}) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, colour);
    l->setPalette(p);
    return l;
}

QLabel* rowLabel(QWidget* parent, const QString& text) {
    auto* l = plainLabel(parent, Theme::Font::aside(), Theme::inkFaint(), text);
    // One width for both labels, so the Tone and Note fields start at the same x.
    l->setFixedWidth(62);
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return l;
}

} // namespace

BookmarkFieldsView::BookmarkFieldsView(AppSession& session, const Bookmark& bookmark,
                                       const std::string& identifier, bool showsHeard, bool onAir,
                                       QWidget* parent)
    : QWidget(parent), session_(session), id_(bookmark.ID) {
    // The callbacks capture this copy by value: they run long after the constructor, when the
    // bookmark passed in may be gone.
    const std::string id = bookmark.ID;
    // The object name is left empty here and given by follow(). Only the tone has a revert
    // callback, since the session keeps an error for a tone and it must go when the typed text
    // does.
    tone_ = new BookmarkField(
        bookmark.Tone, QStringLiteral("100.0 or D023N"), QString(),
        [&session, id](const std::string& text) { session.editBookmark(id, AppSession::BookmarkTone{text}); },
        [&session] { session.clearToneError(); }, this);
    note_ = new BookmarkField(
        bookmark.Note, QStringLiteral("A note"), QString(),
        [&session, id](const std::string& text) { session.editBookmark(id, AppSession::BookmarkNote{text}); },
        {}, this);
    heard_ = plainLabel(this, Theme::Font::valueSmall(), Theme::inkTertiary());
    // A fixed width keeps the tone field from changing size as the heard words come and go.
    heard_->setFixedWidth(104);
    heard_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    toneError_ = plainLabel(this, Theme::Font::aside(), Theme::caution());
    toneError_->setWordWrap(true);
    toneError_->hide();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(2);
    auto* toneRow = new QHBoxLayout;
    toneRow->setSpacing(8);
    toneRow->addWidget(rowLabel(this, QStringLiteral("Tone")));
    toneRow->addWidget(tone_, 1);
    toneRow->addWidget(heard_);
    column->addLayout(toneRow);
    column->addWidget(toneError_);
    auto* noteRow = new QHBoxLayout;
    noteRow->setSpacing(8);
    noteRow->addWidget(rowLabel(this, QStringLiteral("Note")));
    noteRow->addWidget(note_, 1);
    column->addLayout(noteRow);
    follow(bookmark, identifier, showsHeard, onAir);
}

void BookmarkFieldsView::follow(const Bookmark& bookmark, const std::string& identifier, bool showsHeard,
                                bool onAir) {
    tone_->setObjectName(QString::fromStdString(identifier + ".tone"));
    note_->setObjectName(QString::fromStdString(identifier + ".note"));
    tone_->setSaved(bookmark.Tone);
    note_->setSaved(bookmark.Note);
    // A text of nothing but spaces counts as no heard tone below. For the identifier "inspector"
    // both choices give "inspector.heard"; they differ for an entry with an identifier of its own.
    const std::string heard = IdentityWords::heard(showsHeard, onAir, session_.heardTone());
    heard_->setText(QString::fromStdString(heard));
    // The one entry showing the heard tone is the window's "heard" region.
    heard_->setObjectName(QString::fromStdString(heard.find_first_not_of(' ') != std::string::npos
                                                     ? std::string("inspector.heard")
                                                     : identifier + ".heard"));
    QPalette p = heard_->palette();
    p.setColor(QPalette::WindowText, onAir ? Theme::good() : Theme::inkTertiary());
    heard_->setPalette(p);
    const auto& f = session_.fields();
    // The session holds one tone error at a time, with the id of its bookmark. The id check keeps
    // it from showing under the other entries of the same frequency.
    const bool error = f.toneError && f.toneErrorID == id_;
    toneError_->setText(error ? QString::fromStdString(*f.toneError) : QString());
    toneError_->setVisible(error);
}

} // namespace corvane::app
