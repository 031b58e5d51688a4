#include "Radio/RailAccessible.hpp"

#include "Radio/BandRail.hpp"

#include <QAccessibleObject>
#include <QAccessibleWidget>

#include <cmath>
#include <mutex>

namespace corvane::app {

namespace {

// Orca reads a slider's number alone, to as many places as its step has: megahertz to 100 Hz.
constexpr double megahertz = 1e6;
constexpr double readHz = 100;
constexpr double readStep = readHz / megahertz;

QVariant inMegahertz(double hz) {
    // Whole hundreds of hertz, divided once: 446300000 reads 446.3 exactly.
    return std::round(hz / readHz) / (megahertz / readHz);
}

QRect onScreen(const BandRail& rail, const RailBox& box) {
    const QPoint at =
        rail.mapToGlobal(QPoint(static_cast<int>(box.x + BandRail::inset), static_cast<int>(box.y)));
    return {at, QSize(static_cast<int>(std::ceil(box.width)), static_cast<int>(std::ceil(box.height)))};
}

class MarkAccessible : public QAccessibleObject, public QAccessibleActionInterface {
public:
    MarkAccessible(RailMarkItem* item, BandRail* rail) : QAccessibleObject(item), item_(item), rail_(rail) {}
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(rail_); }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override { return {}; }
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name || t == QAccessible::Description ? item_->help() : QString();
    }
    QRect rect() const override { return onScreen(*rail_, item_->box()); }
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction()) {
            item_->press();
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    RailMarkItem* item_;
    BandRail* rail_;
};

// The thumb as an adjustable slider named by what the view shows ("View, 445.70 to 446.30 MHz"), its
// words the Value and Description too. Its number is where the view's centre lies along the rail, in
// MHz above the rail's low edge to 100 Hz: Orca reads a slider as its number over the width of its
// range in percent, leaving the minimum out, so a number from the low edge reads as the view's true
// place along the rail ("60 percent"), where the centre's own frequency read as "231345 percent".
class ThumbAccessible : public QAccessibleObject,
                        public QAccessibleActionInterface,
                        public QAccessibleValueInterface {
public:
    ThumbAccessible(RailThumbItem* item, BandRail* rail)
        : QAccessibleObject(item), item_(item), rail_(rail) {}
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(rail_); }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessible::Role role() const override { return QAccessible::Slider; }
    QAccessible::State state() const override { return {}; }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            const QString words = item_->value();
            return words.isEmpty() ? QStringLiteral("View") : QStringLiteral("View, ") + words;
        }
        return t == QAccessible::Value || t == QAccessible::Description ? item_->value() : QString();
    }
    QRect rect() const override { return rail_->rect().translated(rail_->mapToGlobal(QPoint(0, 0))); }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ActionInterface) {
            return static_cast<QAccessibleActionInterface*>(this);
        }
        return type == QAccessible::ValueInterface ? static_cast<QAccessibleValueInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override { return {increaseAction(), decreaseAction()}; }
    void doAction(const QString& name) override {
        if (name == increaseAction() || name == decreaseAction()) {
            item_->adjust(name == increaseAction());
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
    QVariant currentValue() const override { return inMegahertz(item_->centreHz() - item_->bounds().first); }
    void setCurrentValue(const QVariant& value) override {
        item_->moveTo(item_->bounds().first + value.toDouble() * megahertz);
    }
    QVariant minimumValue() const override { return 0.0; }
    QVariant maximumValue() const override {
        return inMegahertz(item_->bounds().second - item_->bounds().first);
    }
    // The finest place Orca reads; Increase and Decrease move by the rail's own step.
    QVariant minimumStepSize() const override { return readStep; }

private:
    RailThumbItem* item_;
    BandRail* rail_;
};

// The rail as a group whose children are the thumb and its marks.
class TrackAccessible : public QAccessibleWidget {
public:
    explicit TrackAccessible(BandRail* rail) : QAccessibleWidget(rail, QAccessible::Grouping), rail_(rail) {}
    int childCount() const override { return 1 + static_cast<int>(rail_->markItems().size()); }
    QAccessibleInterface* child(int index) const override {
        if (index == 0) {
            return QAccessible::queryAccessibleInterface(rail_->thumbItem());
        }
        const auto items = rail_->markItems();
        if (index < 1 || index > static_cast<int>(items.size())) {
            return nullptr;
        }
        return QAccessible::queryAccessibleInterface(items[static_cast<size_t>(index - 1)]);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child) {
            return -1;
        }
        if (child->object() == rail_->thumbItem()) {
            return 0;
        }
        const auto items = rail_->markItems();
        for (size_t i = 0; i < items.size(); ++i) {
            if (child->object() == items[i]) {
                return static_cast<int>(i) + 1;
            }
        }
        return -1;
    }

private:
    BandRail* rail_;
};

QAccessibleInterface* railFactory(const QString&, QObject* object) {
    if (auto* rail = dynamic_cast<BandRail*>(object)) {
        return new TrackAccessible(rail);
    }
    if (auto* mark = dynamic_cast<RailMarkItem*>(object)) {
        return new MarkAccessible(mark, dynamic_cast<BandRail*>(mark->parent()));
    }
    if (auto* thumb = dynamic_cast<RailThumbItem*>(object)) {
        return new ThumbAccessible(thumb, dynamic_cast<BandRail*>(thumb->parent()));
    }
    return nullptr;
}

} // namespace

void RailAccessible::install() {
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(railFactory); });
}

} // namespace corvane::app
