#pragma once

#include <QObject>

#include <functional>

class QLineEdit;

namespace corvane::app {

// Carried by a line edit: Space and the left and right arrows stay in the field (the line edit
// takes them before the window's shortcuts); with picker keys the bare up and down arrows move the
// picker's highlight, once per press, and go no further.
class TuningKeyGuard : public QObject {
public:
    using Move = std::function<void(int step)>;
    TuningKeyGuard(QLineEdit* field, bool pickerKeys, Move move = {});

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    bool pickerKeys_;
    Move move_;
};

} // namespace corvane::app
