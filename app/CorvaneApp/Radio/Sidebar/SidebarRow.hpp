#pragma once

#include "CorvaneClient/Readings/SidebarLines.hpp"

#include <QPointer>
#include <QWidget>

#include <functional>

class QAbstractButton;

namespace corvane::app {

class NameField;

// One line of the sidebar, drawn from its SidebarLine. A click anywhere in it acts (unless the line
// is disabled: it paints so and ignores its own click, while its chevron still opens it); a
// right-click opens its menu without acting.
class SidebarRow : public QWidget {
public:
    struct Hooks {
        std::function<void(const SidebarLine&)> act;
        std::function<void(const SidebarLine&)> chevron;
        std::function<void(const SidebarLine&)> add;
        std::function<void(const SidebarLine&, SidebarLine::MenuAction)> menu;
        std::function<void(const SidebarLine&, const QString&)> rename;
        std::function<void(const SidebarLine&)> endRename;
    };

    SidebarRow(Hooks hooks, QWidget* parent = nullptr);

    void setLine(const SidebarLine& line);
    const SidebarLine& line() const { return line_; }
    // The row's height for a line at that width.
    static int heightFor(const SidebarLine& line, int width);
    // The words a screen reader says for the row of that line.
    static QString wordsOf(const SidebarLine& line);
    // The detail form shown at the row's width.
    QString shownDetail() const;
    QAbstractButton* chevronButton() const { return chevron_; }
    QAbstractButton* addButton() const { return add_; }
    NameField* nameField() const { return nameField_; }
    // The control that held the focus when the name field opened (the field opens without being
    // asked for by the row, as a new bookmark's does), or none.
    QWidget* renameFrom() const { return renameFrom_; }
    // The same as a click, for the accessibility press.
    void press();
    // The right-click menu at that place on the screen, when the line has one.
    void showMenu(const QPoint& at);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    bool event(QEvent* e) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void placeChildren();
    void followEditing();
    QRectF trailingRect() const;

    Hooks hooks_;
    SidebarLine line_;
    QAbstractButton* chevron_;
    QAbstractButton* add_;
    NameField* nameField_ = nullptr;
    QPointer<QWidget> renameFrom_;
    bool pressed_ = false;
};

} // namespace corvane::app
