#pragma once

#include <QImage>

#include <string>

namespace corvane::app {

// A picture's PNG bytes; run off the GUI thread.
std::string pngBytes(const QImage& picture);

} // namespace corvane::app
