#include "Library/LibraryBody.hpp"

namespace corvane::app {

LibraryBody::LibraryBody(AppSession&, QWidget* parent) : PlaceholderView(QStringLiteral("LibraryBody"), parent) {}

} // namespace corvane::app
