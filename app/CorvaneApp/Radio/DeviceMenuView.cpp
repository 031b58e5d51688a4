/*
 * Builds the popup under the device chip: the held radio with its gains and sample rate, or a line
 * saying there is none, then the other radios to choose from. On a session change follow()
 * compares shape(), a text of what decides the rows, with the one last built: a difference
 * rebuilds the body, otherwise refresh() only updates values in place. That keeps the focus and
 * the controls alive through ordinary updates. Showing and hiding report back to the session,
 * which is how the chip learns that the menu has closed.
 */
#include "Radio/DeviceMenuView.hpp"

#include "CorvaneClient/Display/DeviceWords.hpp"
#include "CorvaneClient/Plan/BookmarkNaming.hpp"
#include "Radio/GainControl.hpp"
#include "Radio/MenuParts.hpp"
#include "Session/AppSession.hpp"
#include "Theme/AccessibilityTree.hpp"
#include "Theme/ChoiceList.hpp"
#include "Theme/ElidedLabel.hpp"
#include "Theme/PopupFocus.hpp"
#include "Theme/SectionHeader.hpp"
#include "Theme/Theme.hpp"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace corvane::app {

namespace v1 = corvane::v1;

namespace {

std::vector<v1::DeviceDescriptor> listed(const AppSession& s) {
    return {s.fields().state.devices.begin(), s.fields().state.devices.end()};
}

// The 7 px health dot.
class Dot : public QWidget {
public:
    explicit Dot(QWidget* parent) : QWidget(parent) { setFixedSize(7, 7); }
    void setColour(const QColor& c) {
        // A refresh sets the colour each time, so an unchanged one causes no repaint.
        if (c != colour_) {
            colour_ = c;
            update();
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(colour_);
        p.drawEllipse(QRectF(rect()));
    }

private:
    QColor colour_ = Theme::good();
};

// A borderless row across the menu: the radio's name on the left, its serial on the right.
class DeviceRow : public QAbstractButton {
public:
    DeviceRow(const v1::DeviceDescriptor& d, QWidget* parent) : QAbstractButton(parent) {
        setObjectName(qText(DeviceWords::rowIdentifier(d)));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 4, 0, 4);
        // The serial shows whole; the name takes the room left before it and is cut with an
        // ellipsis where that room ends.
        auto* name = new ElidedLabel(Theme::Font::label(), Theme::inkSecondary(), this);
        name->setObjectName(objectName() + QStringLiteral(".name"));
        name->setText(qText(DeviceWords::displayName(d)));
        // Ignored makes the layout disregard the name's own width, so a long name is cut instead
        // of pushing the serial out of the fixed menu width.
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        QLabel* serial = menuText(Theme::Font::valueSmall(), Theme::inkFaint(), this);
        serial->setObjectName(objectName() + QStringLiteral(".serial"));
        serial->setText(qText(d.serial()));
        serial->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        // The labels cover most of the row; letting mouse events through them makes the whole row
        // act as the button.
        name->setAttribute(Qt::WA_TransparentForMouseEvents);
        serial->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->setSpacing(8);
        row->addWidget(name, 1);
        row->addWidget(serial);
        setAccessibleName(name->text());
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override { return layout()->sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        if (underMouse()) {
            QPainter p(this);
            p.fillRect(rect(), Theme::raised());
        }
    }
};

} // namespace

RateChoice::RateChoice(QWidget* parent) : QComboBox(parent) {
    followsPicks(this);
}

// The wheel goes on to the parent instead of changing the sample rate when the pointer happens to
// pass over the box.
void RateChoice::wheelEvent(QWheelEvent* event) {
    event->ignore();
}

// The popup belongs to the window while the chip is kept separately, for the hit test in
// mousePressEvent.
DeviceMenuView::DeviceMenuView(AppSession& session, QWidget* chip, QWidget* window)
    : QWidget(window, Qt::Popup), session_(session), chip_(chip), column_(new QVBoxLayout(this)),
      watch_(session, {Field::state, Field::connection, Field::heldCapture, Field::failure},
             [this] { follow(); }) {
    identifiedGroup(this, QStringLiteral("devicemenu"));
    keepWindowQuietUnder(this);
    setFixedWidth(menuWidth);
    column_->setContentsMargins(14, 14, 14, 14);
    column_->setSpacing(0);
    // The popup keeps to the layout's size hint, so its height follows the body when the rows
    // change.
    column_->setSizeConstraint(QLayout::SetFixedSize);
    build();
}

// With a live link, a radio "a1" without gain elements, rates 2000000 and 4000000 and no other
// radio, this gives "live|a1|2000000,4000000,#". Without link or radios it is "down|#". Anything
// new that adds, removes or fills rows in build() belongs in here too, or the menu keeps its old
// rows.
std::string DeviceMenuView::shape() const {
    // What decides the rows: the held radio and its gain elements, the other radios and the link.
    std::string s = session_.fields().connection.status == MirrorConnection::Status::live ? "live|" : "down|";
    if (const auto d = session_.device()) {
        s += d->device_id() + "|";
        for (const auto& e : d->gain_elements()) {
            // The whole element is serialised, so a change to any part of it makes a new
            // GainControl.
            s += e.SerializeAsString() + "|";
        }
        for (uint64_t r : d->sample_rates()) {
            s += std::to_string(r) + ",";
        }
    }
    s += "#";
    for (const auto& o : DeviceWords::others(listed(session_), session_.device())) {
        s += o.device_id() + "/" + DeviceWords::displayName(o) + "/" + o.serial() + "|";
    }
    return s;
}

void DeviceMenuView::follow() {
    if (shape() != shape_) {
        build();
    } else {
        refresh();
    }
}

// Replaces the whole body. The old one leaves the layout at once but is deleted later, so a signal
// from one of its controls can still finish. The shape is stored first, to be what the next
// follow() compares with.
void DeviceMenuView::build() {
    shape_ = shape();
    if (body_) {
        column_->removeWidget(body_);
        body_->deleteLater();
    }
    // These point into the old body. The ones that stay null also tell refresh() which half of the
    // menu exists.
    gains_.clear();
    dot_ = nullptr;
    name_ = status_ = noRadio_ = nullptr;
    rate_ = nullptr;
    body_ = new QWidget(this);
    // 28 is the left and right margin of 14 each.
    body_->setFixedWidth(menuWidth - 28);
    auto* col = new QVBoxLayout(body_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    const auto device = session_.device();
    if (device) {
        auto* header = new QVBoxLayout();
        header->setSpacing(2);
        auto* nameRow = new QHBoxLayout();
        nameRow->setSpacing(7);
        dot_ = new Dot(body_);
        name_ = menuText(Theme::Font::menuTitle(), Theme::ink(), body_);
        name_->setObjectName(QStringLiteral("devicemenu.name"));
        nameRow->addWidget(dot_, 0, Qt::AlignVCenter);
        nameRow->addWidget(name_, 1, Qt::AlignVCenter);
        header->addLayout(nameRow);
        status_ = menuText(Theme::Font::valueSmall(), Theme::inkMuted(), body_);
        status_->setObjectName(QStringLiteral("devicemenu.status"));
        header->addWidget(status_);
        col->addLayout(header);
        col->addWidget(menuDivider(body_));
        for (const auto& e : device->gain_elements()) {
            auto* g = new GainControl(session_, e, static_cast<size_t>(device->gain_elements_size()), body_);
            gains_.push_back(g);
            col->addWidget(g);
        }
        col->addWidget(menuDivider(body_));
        auto* rate = new QVBoxLayout();
        rate->setSpacing(8);
        QLabel* title = menuText(Theme::Font::label(), Theme::inkSecondary(), body_);
        title->setText(QStringLiteral("Sample rate"));
        QLabel* help = menuText(Theme::Font::footnote(), Theme::inkFaintest(), body_, true);
        help->setText(
            QStringLiteral("Sets how wide a slice of radio spectrum is captured at once. Higher rates show "
                           "more spectrum and use more processing."));
        rate_ = new RateChoice(body_);
        rate_->setObjectName(QStringLiteral("devicemenu.rate"));
        rate_->setFocusPolicy(Qt::StrongFocus);
        // A combo box on Linux is named by its current item; the title labels it through the buddy.
        title->setBuddy(rate_);
        for (uint64_t r : device->sample_rates()) {
            // The exact rate travels as item data, so a pick is read from there and not parsed
            // back from the words.
            rate_->addItem(qText(BookmarkNaming::frequencyWords(r)), QVariant::fromValue<qulonglong>(r));
        }
        // activated only: currentIndexChanged also fires on a refresh.
        connect(rate_, &QComboBox::activated, this,
                [this](int index) { session_.setSampleRate(rate_->itemData(index).toULongLong(), false); });
        rate->addWidget(title);
        rate->addWidget(help);
        rate->addWidget(rate_);
        col->addLayout(rate);
    } else {
        noRadio_ = menuText(Theme::Font::label(), Theme::inkTertiary(), body_);
        noRadio_->setObjectName(QStringLiteral("devicemenu.none"));
        col->addWidget(noRadio_);
    }
    const auto others = DeviceWords::others(listed(session_), device);
    if (!others.empty()) {
        col->addWidget(menuDivider(body_));
        auto* list = new QVBoxLayout();
        list->setSpacing(2);
        list->addWidget(new SectionHeader(QStringLiteral("Choose another device"), body_));
        for (const auto& o : others) {
            auto* row = new DeviceRow(o, body_);
            // The radio is captured by value, since the list it comes from is gone by the time of
            // the click.
            connect(row, &QAbstractButton::clicked, this, [this, o] {
                // The menu closes before the switch starts, whatever becomes of it.
                session_.setDeviceMenuShown(false);
                close();
                session_.startChoose(o);
            });
            list->addWidget(row);
        }
        col->addLayout(list);
    }
    column_->addWidget(body_);
    // The name, status, chosen rate and no-radio line are still empty here; refresh() fills them
    // before the size is taken.
    refresh();
    adjustSize();
    // Made anew while open: the focus that was in the old rows goes to the new ones.
    if (isVisible() && !body_->isAncestorOf(QApplication::focusWidget())) {
        focusCurrent();
    }
}

// Updates values without making or removing widgets, so it may run while the user is in the menu.
void DeviceMenuView::refresh() {
    const auto device = session_.device();
    if (device && name_) {
        // dot_ is made together with name_ in build(), so the check of name_ covers it, and the
        // cast holds because build() stores nothing but a Dot there.
        static_cast<Dot*>(dot_)->setColour(DeviceWords::unplugged(*device) ? Theme::recording()
                                                                           : Theme::good());
        name_->setText(qText(DeviceWords::displayName(*device)));
        status_->setText(qText(DeviceWords::statusLine(*device)));
        const auto cap = session_.capture();
        // Silences the box until the end of this block, so setting its index here is not heard as
        // a change.
        const QSignalBlocker quiet(rate_);
        // Without a capture the index is -1, which leaves the box with no current item.
        rate_->setCurrentIndex(cap ? DeviceWords::rateIndex(*device, cap->sample_rate()) : -1);
        describeCurrent(rate_);
        for (GainControl* g : gains_) {
            g->refresh();
        }
    }
    if (noRadio_) {
        noRadio_->setText(qText(
            DeviceWords::noRadioLine(session_.fields().connection.status == MirrorConnection::Status::live)));
    }
}

void DeviceMenuView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Theme::chrome());
}

// Works in three steps: finds the first control that can take Tab, swaps it for the checked one
// among its siblings, then sets the focus while preserving the siblings' focus policies.
void DeviceMenuView::focusCurrent() {
    // The first control that takes Tab, the checked one of a choice: the popup opens heard on it.
    QWidget* first = nullptr;
    // The focus chain is a ring, so the walk ends at a match or on coming back to the menu.
    for (QWidget* w = nextInFocusChain(); w != nullptr && w != this && first == nullptr;
         w = w->nextInFocusChain()) {
        if (isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && w->isEnabled() &&
            w->isVisibleTo(this) && w->focusProxy() == nullptr) {
            first = w;
        }
    }
    auto* button = qobject_cast<QAbstractButton*>(first);
    // If the first stop is an unchecked segment A and its sibling B is checked, the focus goes to
    // B. When no sibling qualifies, A keeps it.
    if (button != nullptr && button->isCheckable() && !button->isChecked() &&
        button->parentWidget() != nullptr) {
        for (auto* other :
             button->parentWidget()->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly)) {
            if (other->isCheckable() && other->isChecked() && other->isEnabled() &&
                (other->focusPolicy() & Qt::TabFocus) == Qt::TabFocus) {
                first = other;
                break;
            }
        }
    }
    if (first == nullptr) {
        return;
    }
    // Qt takes Tab from the other buttons of an exclusive group when one takes the focus; each
    // segment here stays a stop of its own.
    std::vector<std::pair<QWidget*, Qt::FocusPolicy>> kept;
    if (first->parentWidget() != nullptr) {
        for (auto* other :
             first->parentWidget()->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly)) {
            // The policies are saved before setFocus() changes them and put back right after it;
            // the order matters.
            kept.emplace_back(other, other->focusPolicy());
        }
    }
    first->setFocus(Qt::PopupFocusReason);
    for (const auto& [w, policy] : kept) {
        w->setFocusPolicy(policy);
    }
}

void DeviceMenuView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (const auto asked = session_.fields().deviceMenuAskedAt) {
        // Taking the stamp away means one opening is logged once, and a menu shown without a stamp
        // logs nothing.
        session_.setDeviceMenuAskedAt(std::nullopt);
        const std::chrono::duration<double, std::milli> took = session_.services().now() - *asked;
        session_.services().log->log("session", DeviceWords::shownLine(took.count()));
    }
}

void DeviceMenuView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Covers closings that did not come from the chip, such as Qt closing the popup on a press
    // outside; without it the field would stay true and the next click would only set it to false.
    session_.setDeviceMenuShown(false);
}

void DeviceMenuView::mousePressEvent(QMouseEvent* event) {
    // A press on the chip closes the menu; replayed to the chip it would open it again at once.
    if (chip_ && !rect().contains(event->position().toPoint()) &&
        chip_->rect().contains(chip_->mapFromGlobal(event->globalPosition().toPoint()))) {
        setAttribute(Qt::WA_NoMouseReplay);
    }
    // The base class closes a popup on a press outside it, so it is called in either case, and
    // after the attribute is set.
    QWidget::mousePressEvent(event);
}

} // namespace corvane::app
