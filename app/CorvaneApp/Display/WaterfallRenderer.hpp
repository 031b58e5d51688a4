#pragma once

#include "CorvaneClient/Display/WaterfallUniforms.hpp"

#include <QOpenGLExtraFunctions>
#include <QOpenGLWidget>
#include <QSurfaceFormat>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class QOpenGLShaderProgram;
class QOpenGLVertexArrayObject;

namespace corvane::app {

class Logger;

// Draws the waterfall buffer with OpenGL 3.3 core (or ES 3.0): the ring lives in a GL_R8 texture of
// 2048 rows, only the rows written since the last frame are uploaded, and one full-screen triangle's
// fragment function (WaterfallPixels is its CPU copy) turns the bytes under each pixel into colour:
// the newest row on top, the loudest bin under each column, the level ramp above a floor, a fade
// below it, and a mark on clipped rows. It draws only when asked: a row or an input change calls
// update(), so an idle waterfall costs nothing.
class WaterfallRenderer : public QOpenGLWidget, protected QOpenGLExtraFunctions {
    Q_OBJECT

public:
    static constexpr std::chrono::seconds textureRetry{1};

    WaterfallRenderer(std::shared_ptr<Logger> log, WaterfallStops stops, QWidget* parent = nullptr);
    ~WaterfallRenderer() override;

    // The format the waterfall asks for: 3.3 core, or ES 3.0 where Qt was built for GLES; no depth
    // or stencil. main() makes it the default before the QApplication.
    static QSurfaceFormat format();
    // Why this display cannot carry the GL waterfall, or none. Probed once per process with a
    // context and an offscreen surface; the offscreen and minimal platforms never can.
    static std::optional<std::string> unsupported();
    static std::string unsupportedWords();

    void setBuffer(const WaterfallBuffer* buffer);
    void setInputs(const WaterfallInputs& inputs);
    // New rows landed in the buffer.
    void rowsArrived();

    const std::optional<std::string>& problem() const { return problem_; }
    int64_t frames() const { return frames_; }
    // The uniforms the last frame drew with.
    const WaterfallUniforms& uniforms() const { return uniforms_; }

Q_SIGNALS:
    // The first problem, once, after the frame or set-up that met it.
    void problemFound(const QString& text);

protected:
    void initializeGL() override;
    void paintGL() override;

private:
    void report(const std::string& text);
    bool ensureTexture();
    void upload();
    void release();

    std::shared_ptr<Logger> log_;
    WaterfallStops stops_;
    const WaterfallBuffer* buffer_ = nullptr;
    WaterfallInputs inputs_;
    WaterfallUniforms uniforms_;
    std::unique_ptr<QOpenGLShaderProgram> program_;
    std::unique_ptr<QOpenGLVertexArrayObject> vao_;
    unsigned ring_ = 0;
    unsigned flags_ = 0;
    int64_t ringBins_ = 0;
    int64_t uploaded_ = 0;
    std::optional<std::chrono::steady_clock::time_point> lastTextureFailure_;
    std::optional<std::string> problem_;
    int64_t frames_ = 0;
    std::string rendererName_;
};

} // namespace corvane::app
