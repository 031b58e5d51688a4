#pragma once

#include <QWidget>

namespace corvane::app {

class AppSession;

// The recent transmissions of the tuned channel with the record switch.
class TransmissionLogView : public QWidget {
public:
    explicit TransmissionLogView(AppSession& session, QWidget* parent = nullptr);

private:
    AppSession& session_;
};

} // namespace corvane::app
