#pragma once

#include <QAbstractButton>
#include <QWidget>

#include <memory>
#include <string>

namespace corvane::app {

class AppSession;
class SessionWatch;

// The plate the spectrum's small controls sit on: a rounded rectangle of the ground colour, a
// little see-through, with a border line drawn over its content.
void paintPlate(QWidget& widget);

// One plain button of a plate: its painted content, padded 7 points left and right and 4 above and
// below.
class PlateButton : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    // The content's size and how it paints inside the padding.
    virtual QSize contentSize() const = 0;
    virtual void paintContent(QPainter& painter, const QRect& content) = 0;
};

// "spectrum.edge": the tuned frequency with a triangle to its side; a click brings the view back.
class EdgeMarker : public PlateButton {
public:
    explicit EdgeMarker(QWidget* parent = nullptr);
    void setWords(const std::string& words);
    const QString& words() const { return words_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    QSize contentSize() const override;
    void paintContent(QPainter& painter, const QRect& content) override;

private:
    QString words_;
};

// The max-hold chip: its toggle ("spectrum.maxhold"), a divider and "clear" ("spectrum.clear"),
// which is off until a row has been folded since the last reset.
class MaxHoldChip : public QWidget {
public:
    explicit MaxHoldChip(AppSession& session, QWidget* parent = nullptr);
    ~MaxHoldChip() override;
    // Follows the session's flag and the feed's held rows.
    void refresh();
    // The chart's control nearest a control of the chart that goes away: the toggle.
    void takeFocus();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    AppSession& session_;
    QWidget* border_ = nullptr;
    PlateButton* toggle_ = nullptr;
    PlateButton* clear_ = nullptr;
    std::unique_ptr<SessionWatch> watch_;
};

} // namespace corvane::app
