#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace corvane::app {

// The title line of a collapsible row: a chevron (pointing down while open), the title and an
// optional grey hint at the right end. The whole padded line takes the click.
class DisclosureLabel : public QWidget {
public:
    DisclosureLabel(const QString& title, const QString& hint, bool open, std::function<void()> press,
                    QWidget* parent = nullptr);
    void setOpen(bool open);
    bool open() const { return open_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString title_;
    QString hint_;
    bool open_;
    std::function<void()> press_;
};

// A collapsible row: its title line, and below it while open the content, padded 16 at the sides
// and 10 at the bottom. The open flag belongs to the caller; the row reads it and writes its
// negation on a click. Closed, the content is not built at all.
class DisclosureRow : public QWidget {
public:
    struct Binding {
        std::function<bool()> read;
        std::function<void(bool)> write;
    };
    using Content = std::function<QWidget*(QWidget* parent)>;

    DisclosureRow(const QString& title, const QString& hint, Binding open, Content content,
                  QWidget* parent = nullptr);
    // "inspector." and the title's slug and ".toggle".
    static QString toggleID(const QString& title);
    QWidget* content() const { return content_; }

private:
    void toggle();
    void follow();

    Binding open_;
    Content make_;
    DisclosureLabel* label_;
    QVBoxLayout* column_;
    QWidget* content_ = nullptr;
};

} // namespace corvane::app
