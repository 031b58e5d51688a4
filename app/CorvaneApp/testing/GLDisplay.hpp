#pragma once

#include "Display/WaterfallRenderer.hpp"

#include <QCoreApplication>
#include <QSurfaceFormat>
#include <QtGlobal>

namespace corvane::app::testing {

// Before the QApplication of a program that draws the GL waterfall: the xcb platform (on the
// display xvfb-run gives) unless another is asked for, 96 dpi and scale 1, and the GL set-up main()
// makes.
inline void useGLDisplay() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    qputenv("QT_FONT_DPI", "96");
    qputenv("QT_SCALE_FACTOR", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QSurfaceFormat::setDefaultFormat(WaterfallRenderer::format());
}

} // namespace corvane::app::testing
