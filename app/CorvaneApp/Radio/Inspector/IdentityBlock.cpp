#include "Radio/Inspector/IdentityBlock.hpp"

namespace corvane::app {

IdentityBlock::IdentityBlock(AppSession& session, QWidget* parent) : QWidget(parent), session_(session) {
    setObjectName(QStringLiteral("inspector.identity"));
}

} // namespace corvane::app
