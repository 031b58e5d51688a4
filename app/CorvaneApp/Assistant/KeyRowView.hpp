#pragma once

#include "CorvaneClient/Assistant/AISettings.hpp"
#include "CorvaneClient/Link/Task.hpp"

#include <functional>

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;

namespace corvane::app {

class AppSession;

// One stored key: its provider, label, masked key, endpoint, ages and last check, with Check and
// Remove. Remove asks first; neither button waits for its call.
class KeyRowView : public QWidget {
public:
    KeyRowView(AppSession& session, const KeyRow& row, QWidget* parent = nullptr);
    // Sets only what differs from the row shown.
    void setRow(const KeyRow& row);
    const KeyRow& row() const { return row_; }
    // The confirmation while it is open, else none.
    QMessageBox* confirmation() const { return confirm_; }
    static QColor outcomeColour(KeyOutcome outcome);
    // This row's button in the place `focused` holds in `gone`: Remove for its Remove, else Check.
    QWidget* sameStopAs(const KeyRowView& gone, const QWidget* focused) const;
    // The row's first control, where the focus goes once its key is added.
    QWidget* firstStop() const;
    // Run as the question's Remove is pressed, before the question's window goes: the row leaves the
    // screen while its key is removed, and the focus it held goes on at once.
    void onRemoving(std::function<void(KeyRowView*)> going) { going_ = std::move(going); }

private:
    void apply(const KeyRow& row);
    void askToRemove();
    static Task<> removing(QPointer<KeyRowView> row, QPointer<AppSession> session, std::string provider,
                           std::string key);
    AppSession& session_;
    KeyRow row_;
    QLabel* name_;
    QLabel* label_;
    QLabel* masked_;
    QLabel* endpoint_;
    QLabel* ages_;
    QLabel* outcome_;
    QLabel* checked_;
    QLabel* message_;
    QPushButton* check_;
    QPushButton* remove_;
    QPointer<QMessageBox> confirm_;
    std::function<void(KeyRowView*)> going_;
};

} // namespace corvane::app
