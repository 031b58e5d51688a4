#pragma once

#include "CorvaneClient/Assistant/AISettings.hpp"

#include <QWidget>

#include <map>
#include <string>
#include <vector>

class QVBoxLayout;

namespace corvane::app {

class AddKeyForm;
class AppSession;
class KeyRowView;

// "Keys": one row per stored key, each over a hairline, then the add-key form. Rows are kept by
// provider, so an open confirmation survives a new key list.
class KeysGroup : public QWidget {
public:
    explicit KeysGroup(AppSession& session, QWidget* parent = nullptr);
    void setRows(const std::vector<KeyRow>& rows);
    KeyRowView* row(const std::string& provider) const;
    AddKeyForm* form() const { return form_; }
    // The provider whose key Add stored, `masked` as its row shows it: the focus goes to that row,
    // now or as the row comes to show the key, while the focus is still in the form where Add left it.
    void landed(const std::string& provider, const std::string& masked);

private:
    struct Shown {
        KeyRowView* view;
        QWidget* rule;
    };
    // The control the focus goes to when the row of `gone` goes with it.
    QWidget* heir(const std::string& gone, const std::map<std::string, Shown>& kept,
                  const QWidget* focused) const;
    // The row going takes the window's focus with it: handed to its heir among the rows staying.
    void handOn(KeyRowView* going);
    void focusLanded();
    AppSession& session_;
    QVBoxLayout* rows_;
    AddKeyForm* form_;
    std::map<std::string, Shown> shown_;
    std::vector<std::string> order_;
    std::string landed_;
    std::string landedKey_;
};

} // namespace corvane::app
