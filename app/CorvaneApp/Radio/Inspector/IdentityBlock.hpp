#pragma once

#include <QWidget>

namespace corvane::app {

class AppSession;

// The identity block: what is tuned, its bookmark's fields, changes by other clients, rename, revert, save, tune inside.
class IdentityBlock : public QWidget {
public:
    explicit IdentityBlock(AppSession& session, QWidget* parent = nullptr);

private:
    AppSession& session_;
};

} // namespace corvane::app
