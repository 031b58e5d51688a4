#pragma once

#include "CorvaneClient/Assistant/AssistantModels.hpp"

#include <QAbstractButton>
#include <QWidget>

class QScrollArea;
class QVBoxLayout;

namespace corvane::app {

// The step's one line: the disclosure mark, the tool and its summary, the state word.
class StepLine : public QAbstractButton {
public:
    explicit StepLine(QWidget* parent = nullptr);
    void setStep(const StepRow& step, bool open);
    QSize sizeHint() const override;
    static QColor stateColour(const StepRow& step);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString tool_;
    QString summary_;
    QString state_;
    QColor stateColour_;
    bool open_ = false;
};

// The opened step: its details as lines or as JSON, in a box at most 172 high.
class StepBody : public QWidget {
public:
    static constexpr int maxHeight = 172;
    StepBody(const StepRow& step, QWidget* parent = nullptr);
    void setStep(const StepRow& step);
    bool showsJSON() const { return showJSON_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void fit();
    StepRow step_;
    bool showJSON_ = false;
    QScrollArea* scroll_;
    QWidget* content_ = nullptr;
    QAbstractButton* toggle_;
};

// One tool call: the line, and while open its body. Open and the chosen form live here, so they
// last while the step keeps its call id.
class StepView : public QWidget {
public:
    StepView(const StepRow& step, QWidget* parent = nullptr);
    void setStep(const StepRow& step);
    bool isOpen() const { return body_ != nullptr; }
    const StepRow& step() const { return step_; }

private:
    void toggle();
    StepRow step_;
    QVBoxLayout* column_;
    StepLine* line_;
    StepBody* body_ = nullptr;
};

} // namespace corvane::app
