#pragma once

#include "CorvaneClient/Display/WaterfallUniforms.hpp"
#include "Display/ChartOverlays.hpp"

#include <QImage>
#include <QOpenGLExtraFunctions>
#include <QOpenGLWindow>
#include <QRect>
#include <QSurfaceFormat>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

class QOpenGLShaderProgram;
class QOpenGLVertexArrayObject;

namespace corvane::app {

class ChartMouse;
class Logger;

// Draws the waterfall buffer with OpenGL 3.3 core (or ES 3.0): the ring lives in a GL_R8 texture of
// 2048 rows, only the rows written since the last frame are uploaded, and one full-screen triangle's
// fragment function (WaterfallPixels is its CPU copy) turns the bytes under each pixel into colour:
// the newest row on top, the loudest bin under each column, the level ramp above a floor, a fade
// below it, and a mark on clipped rows. It draws only when asked: a row or an input change calls
// update(), so an idle waterfall costs nothing. It is a window of its own, set in the pane by a
// window container: a QOpenGLWidget would make the whole top-level window GL-composited, and every
// repaint anywhere in it (the spectrum's, 30 a second) would recompose the window through GL. Being
// above the pane's widgets, it draws the tuned band and the pointer line itself and feeds the
// chart's mouse.
class WaterfallRenderer : public QOpenGLWindow, protected QOpenGLExtraFunctions {
    Q_OBJECT

public:
    static constexpr std::chrono::seconds textureRetry{1};

    WaterfallRenderer(std::shared_ptr<Logger> log, WaterfallStops stops);
    ~WaterfallRenderer() override;

    // The format the waterfall asks for: 3.3 core, or ES 3.0 where Qt was built for GLES; no depth
    // or stencil. main() makes it the default before the QApplication.
    static QSurfaceFormat surfaceFormat();
    // Why this display cannot carry the GL waterfall, or none. Probed once per process with a
    // context and an offscreen surface; the offscreen and minimal platforms never can.
    static std::optional<std::string> unsupported();
    static std::string unsupportedWords();

    void setBuffer(const WaterfallBuffer* buffer);
    void setInputs(const WaterfallInputs& inputs);
    // New rows landed in the buffer.
    void rowsArrived();
    // The overlays over the rows, in the window's logical pixels.
    void setOverlays(std::optional<std::pair<double, double>> tunedBand, std::optional<double> pointerX,
                     std::optional<PointerBadge> badge = std::nullopt);
    // Where the mouse over the window goes; none ignores it.
    void setMouse(ChartMouse* mouse) { mouse_ = mouse; }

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
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;

private:
    void report(const std::string& text);
    bool ensureTexture();
    void upload();
    void release();
    void showCursor();
    // The first pass: colours the ring rows not yet coloured into the colour ring.
    void colourRows(const WaterfallUniforms& u);
    // The tuned band, the pointer line and the badge over the rows, as blended quads.
    void drawOverlays(int drawW, int drawH, qreal ratio);
    // One quad over device pixels [x0, x1) × [y0, y1) counted from the top: a premultiplied colour,
    // or with a colour of none the badge's texture.
    void drawQuad(int drawW, int drawH, QRect pixels, const float* premultiplied);
    // The badge drawn by the raster engine into its texture, again only when its text or place changed.
    void ensureBadgeTexture(qreal ratio);

    // What the colour of a ring row depends on; compared by bits.
    struct ColourKey {
        uint32_t bins;
        float viewLo, viewHi, floorU8, rangeU8, fadeU8, width;
        unsigned ring;
    };

    std::shared_ptr<Logger> log_;
    WaterfallStops stops_;
    const WaterfallBuffer* buffer_ = nullptr;
    WaterfallInputs inputs_;
    WaterfallUniforms uniforms_;
    std::unique_ptr<QOpenGLShaderProgram> program_;        // the second pass, over the drawable
    std::unique_ptr<QOpenGLShaderProgram> colourProgram_;  // the first, over new ring rows
    std::unique_ptr<QOpenGLShaderProgram> overlayProgram_; // the overlays' quads
    std::unique_ptr<QOpenGLVertexArrayObject> vao_;
    unsigned ring_ = 0;
    unsigned flags_ = 0;
    int64_t ringBins_ = 0;
    int64_t uploaded_ = 0;
    uint64_t resetsSeen_ = 0;
    // The colour ring: one RGBA texel row per ring slot, as wide as the drawable.
    unsigned colours_ = 0;
    unsigned colourTarget_ = 0;
    int colourWidth_ = 0;
    int64_t coloured_ = 0;
    std::optional<ColourKey> colouredKey_;
    std::optional<std::chrono::steady_clock::time_point> lastTextureFailure_;
    std::optional<std::string> problem_;
    int64_t frames_ = 0;
    std::string rendererName_;
    std::optional<std::pair<double, double>> tunedBand_;
    std::optional<double> pointerX_;
    std::optional<PointerBadge> badge_;
    // The badge's texture, what it was drawn from, and the device pixels it covers.
    unsigned badgeTexture_ = 0;
    QImage badgeImage_;
    std::optional<PointerBadge> badgeDrawn_;
    QSizeF badgeDrawnIn_;
    qreal badgeDrawnRatio_ = 0;
    QRect badgePixels_;
    ChartMouse* mouse_ = nullptr;
};

} // namespace corvane::app
