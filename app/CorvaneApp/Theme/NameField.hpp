#pragma once

#include <QLineEdit>

#include <functional>

namespace corvane::app {

// The inline rename: starts from the name with the caret in it, commits only on Return; Escape, the
// focus leaving or the field going away end it without a commit, a minimised window does not. Space
// and the arrows stay in it.
class NameField : public QLineEdit {
public:
    using Commit = std::function<void(const QString& typed)>;
    using End = std::function<void()>;
    NameField(const QString& initial, const QFont& font, int height, Commit commit, End end, QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void end();
    Commit commit_;
    End end_;
    bool ended_ = false;
};

// The red dot beside something that records.
class RecordingDot : public QWidget {
public:
    explicit RecordingDot(double size, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double size_;
};

} // namespace corvane::app
