#pragma once

#include <QObject>
#include <QPointer>

#include <vector>

namespace corvane::app {

class AddKeyForm;

// The one application event filter that empties every add-key form's key field when any window
// of the app closes, and on quit.
class KeyFieldGuard : public QObject {
public:
    static void watch(AddKeyForm* form);
    static void forget(AddKeyForm* form);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    KeyFieldGuard();
    void emptyAll();
    static KeyFieldGuard* instance();
    std::vector<QPointer<AddKeyForm>> forms_;
};

} // namespace corvane::app
