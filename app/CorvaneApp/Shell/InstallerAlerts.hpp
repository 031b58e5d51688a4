#pragma once

#include "Session/CommandLineInstaller.hpp"

#include <QPointer>
#include <QWidget>

namespace corvane::app {

// The installer's alerts as window-modal message boxes, opened with open(): nothing waits on them.
class InstallerAlerts : public InstallerPrompt {
public:
    explicit InstallerAlerts(QWidget* parent) : parent_(parent) {}

    void tell(const InstallerAlert& alert) override;
    void offerOwnLink(const InstallerAlert& alert, std::function<void(bool)> answer) override;

    // objectNames of the boxes, for tests.
    static constexpr const char* alertName = "installer.alert";
    static constexpr const char* offerName = "installer.offer";

private:
    QPointer<QWidget> parent_;
};

} // namespace corvane::app
