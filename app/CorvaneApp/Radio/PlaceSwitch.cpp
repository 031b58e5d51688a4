#include "Radio/PlaceSwitch.hpp"

#include "Session/AppSession.hpp"
#include "Theme/AccessibilityTree.hpp"
#include "Theme/Theme.hpp"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>

namespace corvane::app {

namespace {

// One segment: the place's title, ink on a border pill while current, tertiary ink otherwise.
class Segment : public QAbstractButton {
public:
    Segment(const QString& title, const FadingItem& owner, QWidget* parent)
        : QAbstractButton(parent), owner_(owner) {
        setText(title);
        setCheckable(true);
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::PointingHandCursor);
        const QFontMetrics m(Theme::Font::label());
        setFixedSize(m.horizontalAdvance(title) + 24, m.height() + 8);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(owner_.opacity());
        if (isChecked()) {
            p.setPen(Qt::NoPen);
            p.setBrush(Theme::border());
            p.drawRoundedRect(QRectF(rect()), 4, 4);
        }
        p.setFont(Theme::Font::label());
        p.setPen(isChecked() ? Theme::ink() : Theme::inkTertiary());
        p.drawText(rect(), Qt::AlignCenter, text());
    }
    // Pressing the current segment presses it again: it stays checked.
    void nextCheckState() override {}

private:
    const FadingItem& owner_;
};

struct PlaceWords {
    WindowPlace place;
    const char* title;
    const char* help;
    const char* id;
};

constexpr PlaceWords places[] = {
    {WindowPlace::radio, "Radio", "Radio (Ctrl+1)", "toolbar.place.radio"},
    {WindowPlace::library, "Library", "Library (Ctrl+2)", "toolbar.place.library"},
};

} // namespace

PlaceSwitch::PlaceSwitch(AppSession& session, QWidget* parent)
    : FadingItem(parent), session_(session), watch_(session, {Field::place}, [this] { follow(); }) {
    setObjectName(QStringLiteral("PlaceSwitch"));
    // Before the segments: a button asked about while it is built keeps the interface Qt has then.
    installAccessibility();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(0);
    for (size_t i = 0; i < std::size(places); ++i) {
        const PlaceWords& w = places[i];
        auto* s = new Segment(QString::fromUtf8(w.title), *this, this);
        s->setObjectName(QString::fromUtf8(w.id));
        s->setToolTip(QString::fromUtf8(w.help));
        s->setAccessibleName(QString::fromUtf8(w.title));
        const WindowPlace place = w.place;
        // An assistive technology's toggle clicks too, so the place follows the click alone.
        QObject::connect(s, &QAbstractButton::clicked, this, [this, place] { session_.setPlace(place); });
        // One of two places: a radio button, checked and selected on the place shown.
        accessibleSegment(s);
        row->addWidget(s);
        segments_[i] = s;
    }
    follow();
}

QAbstractButton* PlaceSwitch::segment(WindowPlace place) const {
    return segments_[place == WindowPlace::radio ? 0 : 1];
}

void PlaceSwitch::follow() {
    for (size_t i = 0; i < std::size(places); ++i) {
        segments_[i]->setChecked(places[i].place == session_.fields().place);
        segments_[i]->update();
    }
}

void PlaceSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(opacity());
    p.setBrush(Theme::chrome());
    p.setPen(QPen(Theme::border(), 1));
    // The stroke lies inside the edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

} // namespace corvane::app
