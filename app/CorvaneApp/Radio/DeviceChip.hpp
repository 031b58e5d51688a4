#pragma once

#include "CorvaneClient/Display/DeviceWords.hpp"
#include "Radio/DeviceMenuView.hpp"
#include "Session/SessionWatch.hpp"
#include "Theme/FadingItem.hpp"

#include <QPointer>

namespace corvane::app {

class AppSession;

// The toolbar's device button: a health dot, the radio's name and a chevron on a rounded chip. Its
// click stamps the menu's clock (only when opening) and flips deviceMenuShown; the menu follows
// that field, so closing it any way stores it false.
class DeviceChip : public FadingItem {
public:
    explicit DeviceChip(AppSession& session, QWidget* parent = nullptr);
    ~DeviceChip() override;

    const DeviceWords::Chip& words() const { return words_; }
    DeviceMenuView* menu() const { return menu_; }
    QSize sizeHint() const override;
    static QColor colour(DeviceWords::Dot dot);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    // What a click does: opens the menu, or closes it.
    void flip();
    void follow();
    void followMenu();

    AppSession& session_;
    DeviceWords::Chip words_;
    QPointer<DeviceMenuView> menu_;
    SessionWatch watch_;
    SessionWatch menuWatch_;
};

} // namespace corvane::app
