#pragma once

#include "Session/SessionWatch.hpp"

#include <QWidget>

namespace corvane::app {

class AppSession;

// The column at the right of both places: a rule and the assistant panel, 321 wide while the
// assistant is shown and a provider is set up, else 0.
class AssistantColumn : public QWidget {
public:
    static constexpr int panelWidth = 320;
    explicit AssistantColumn(AppSession& session, QWidget* parent = nullptr);
    bool showing() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();
    AppSession& session_;
    SessionWatch watch_;
};

} // namespace corvane::app
