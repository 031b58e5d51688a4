#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace corvane::app::testing {

// Before the QApplication: the offscreen platform unless another is asked for, at 96 dpi and scale
// 1, so grabs and font sizes are the same on every machine.
inline void useOffscreenPlatform() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    qputenv("QT_FONT_DPI", "96");
    qputenv("QT_SCALE_FACTOR", "1");
}

} // namespace corvane::app::testing
