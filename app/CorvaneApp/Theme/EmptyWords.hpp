#pragma once

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace corvane::app {

// The card that fills an empty area: a headline, a detail and an optional button.
class EmptyWords : public QWidget {
public:
    struct Action {
        QString title;
        std::function<void()> run;
    };

    explicit EmptyWords(QWidget* parent = nullptr);
    void showWords(const QString& headline, const QString& detail, std::optional<Action> action);
    QString headline() const;
    QString detail() const;
    // The button, while there is an action.
    QPushButton* button() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* headline_;
    QLabel* detail_;
    QWidget* buttonGap_;
    QPushButton* button_;
    std::function<void()> run_;
};

} // namespace corvane::app
