#pragma once

#include "CorvaneClient/Plan/Bands.hpp"
#include "Session/SessionWatch.hpp"

#include <QFrame>

#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace corvane::app {

class AppSession;

// The band's plan in a popup: a filter over the channels' names and aliases, the highlight moved
// by the arrows, Return or a click picks. Closing it any way closes the session's picker.
class PlanPickerView : public QFrame {
public:
    PlanPickerView(AppSession& session, Band band, QWidget* parent = nullptr);
    const Band& band() const { return band_; }
    QLineEdit* filter() const { return filter_; }
    // The rows shown, in order.
    std::vector<QWidget*> rows() const;
    QScrollArea* list() const { return list_; }

protected:
    void hideEvent(QHideEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void rebuild();
    void highlight();
    void pick(const PlanChannel& channel);
    static QString wordsOf(const PlanChannel& channel);

    AppSession& session_;
    Band band_;
    QLineEdit* filter_;
    QScrollArea* list_;
    QWidget* content_;
    QVBoxLayout* column_;
    QLabel* empty_;
    std::vector<QWidget*> rows_;
    std::optional<QString> highlighted_; // the words of the row under the highlight
    SessionWatch rowsWatch_;
    SessionWatch highlightWatch_;
};

} // namespace corvane::app
