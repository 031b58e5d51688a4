#pragma once

#include "CorvaneClient/Readings/TransportChoices.hpp"

#include <QAbstractButton>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <vector>

class QMenu;

namespace corvane::app {

// A menu drawn as a button: the value the session reports, or the one just picked until the session's
// value or the held channel changes (or for at most three seconds).
class PopupButton : public QAbstractButton {
public:
    using Value = int64_t;
    using Label = std::function<QString(Value)>;
    using Choose = std::function<void(Value)>;

    // name: what it chooses ("Mode"), its accessibility Name; the value shown is its Description.
    PopupButton(const QString& name, Label label, Choose choose, QWidget* parent = nullptr);

    // The items and the session's value, on each change the owner sees.
    void present(std::vector<Value> choices, Value current, const std::string& channelID);
    // The text on the button.
    QString shownText() const;
    QMenu* menu() const { return menu_; }
    const std::vector<Value>& choices() const { return choices_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void open();
    void pick(Value value);
    void shown();

    Label label_;
    Choose choose_;
    std::vector<Value> choices_;
    Value current_ = 0;
    PendingPick<Value> pending_;
    QMenu* menu_;
    QTimer expiry_;
};

} // namespace corvane::app
