#include "Radio/NoticeStrip.hpp"

#include "Session/AppSession.hpp"
#include "Theme/AccessibilityTree.hpp"
#include "Theme/DismissButton.hpp"
#include "Theme/Theme.hpp"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace corvane::app {

NoticeStrip::NoticeStrip(AppSession& session, QWidget* parent)
    : QWidget(parent), session_(session), text_(new QLabel(this)), dismiss_(new DismissButton(this)),
      watch_(session, {Field::lastError, Field::notice}, [this] { follow(); }) {
    setObjectName(QStringLiteral("NoticeStrip"));
    text_->setObjectName(QStringLiteral("NoticeStrip.text"));
    dismiss_->setObjectName(QStringLiteral("NoticeStrip.dismiss"));
    text_->setFont(Theme::Font::label());
    text_->setWordWrap(true);
    // At most two lines; a longer notice is cut.
    text_->setMaximumHeight(QFontMetrics(Theme::Font::label()).lineSpacing() * 2);
    text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 7, 12, 6); // the top rule, then the padding
    row->addWidget(text_, 1);
    row->addWidget(dismiss_, 0, Qt::AlignVCenter);
    QObject::connect(dismiss_, &DismissButton::clicked, this, [this] { dismiss(); });
    // Heard as it shows, as a sighted person reads it: a notification named by its words.
    accessibleNotice(this, [this] { return text_->text(); });
    follow();
}

QString NoticeStrip::text() const {
    return isVisibleTo(parentWidget()) ? text_->text() : QString();
}

QColor NoticeStrip::colour() const {
    return text_->palette().color(QPalette::WindowText);
}

void NoticeStrip::follow() {
    const SessionFields& f = session_.fields();
    QString words;
    QColor colour;
    if (f.lastError) {
        const std::string& m = f.lastError->message();
        words = QString::fromStdString(m.empty() ? f.lastError->code() : m);
        colour = Theme::recording();
    } else if (f.notice) {
        words = QString::fromStdString(*f.notice);
        colour = Theme::inkTertiary();
    }
    // The words before the strip shows: its showing is what Orca hears, and reads them then.
    text_->setText(words);
    QPalette p = text_->palette();
    p.setColor(QPalette::WindowText, colour);
    text_->setPalette(p);
    setVisible(!words.isEmpty());
    place();
    tellChanges(this);
}

void NoticeStrip::place() {
    if (!parentWidget()) {
        return;
    }
    // The overlay lies along the bottom of its parent, as tall as its lines.
    const int w = parentWidget()->width();
    const int fits = heightForWidth(w);
    const int h = fits > 0 ? fits : sizeHint().height();
    setGeometry(0, parentWidget()->height() - h, w, h);
    raise();
}

void NoticeStrip::dismiss() {
    if (session_.fields().lastError) {
        session_.setLastError(std::nullopt);
    } else {
        session_.setNotice(std::nullopt);
    }
}

void NoticeStrip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QColor ground = Theme::chrome();
    ground.setAlphaF(0.94f);
    p.fillRect(rect(), ground);
    p.fillRect(QRect(0, 0, width(), 1), Theme::border());
}

} // namespace corvane::app
