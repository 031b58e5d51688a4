/*
 * Setters and incoming rows only record state and ask for a repaint; the GL work happens in
 * paintGL. A frame makes sure the ring texture fits the buffer, copies in the new rows, colours
 * those rows into a second ring texture, then draws that ring to the window with the overlays on
 * top. Two running row counts, `uploaded_` and `coloured_`, mark how far the copy and the
 * colouring have come, and setting one back to zero makes its step start over with the rows the
 * ring still holds. initializeGL must have built the shader programs first, otherwise a frame is
 * just the ground colour. GL objects belong to the window's context, so they are dropped by hand
 * while that context is current.
 */
#include "Display/WaterfallRenderer.hpp"

#include "CorvaneClient/Display/FeedModels.hpp"
#include "Display/ChartCatcher.hpp"
#include "Display/ChartOverlays.hpp"
#include "Session/Logger.hpp"

#include <QGuiApplication>
#include <QMetaObject>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLShaderProgram>
#include <QOpenGLVertexArrayObject>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>

namespace corvane::app {

namespace {

// The ring's row count as an int, the type the GL calls take for texture sizes.
constexpr int kCapacity = static_cast<int>(WaterfallBuffer::capacity);

// One triangle over the whole drawable, from the vertex index alone.
constexpr const char* kVertex = R"(
void main() {
    vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
    gl_Position = vec4(p, 0.0, 1.0);
}
)";

// The first pass, WaterfallPixels::colour's level and ramp step by step: it colours ring rows, one
// texel row of the colour ring per slot (the slot is the fragment's y), only for rows not yet
// coloured, and all of them again when an input changes.
constexpr const char* kColourFragment = R"(
uniform sampler2D ring;
uniform uint bins;
uniform float viewLo;
uniform float viewHi;
uniform float floorU8;
uniform float rangeU8;
uniform float width;
uniform float fadeU8;
uniform vec3 stops[6];
out vec4 colour;

const vec3 ground = vec3(11.0, 13.0, 15.0) / 255.0;

uint binAt(float fraction) {
    return uint(clamp(mix(viewLo, viewHi, fraction) * float(bins), 0.0, float(bins - 1u)));
}

void main() {
    float x = gl_FragCoord.x;
    int slot = int(gl_FragCoord.y);
    uint b0 = binAt(x / width);
    uint b1 = binAt((x + 1.0) / width);
    uint hi = min(b1, b0 + 64u);
    uint level = 0u;
    for (uint b = b0; b <= hi; ++b) {
        level = max(level, uint(round(texelFetch(ring, ivec2(int(b), slot), 0).r * 255.0)));
    }
    float v = float(level);
    if (v < floorU8 && fadeU8 > 0.0) {
        colour = vec4(mix(stops[0], ground, clamp((floorU8 - v) / fadeU8, 0.0, 1.0)), 1.0);
        return;
    }
    float scaled = clamp((v - floorU8) / max(rangeU8, 1.0), 0.0, 1.0) * 5.0;
    uint i = min(uint(scaled), 4u);
    colour = vec4(mix(stops[i], stops[i + 1u], scaled - float(i)), 1.0);
}
)";

// The second pass over the drawable: the newest row on top, one coloured ring row per pixel row,
// the clipped mark in the two left columns (flags change after a row is coloured). y counts from
// the top: GL's window y grows upwards.
constexpr const char* kShowFragment = R"(
uniform sampler2D colours;
uniform sampler2D clippedFlags;
uniform uint head;
uniform uint rowsWritten;
uniform uint capacity;
uniform float height;
uniform float rowsPerPixel;
uniform vec3 markColour;
out vec4 colour;

const vec3 ground = vec3(11.0, 13.0, 15.0) / 255.0;

void main() {
    float x = gl_FragCoord.x;
    float y = height - gl_FragCoord.y;
    uint age = uint(y * rowsPerPixel);
    if (age >= rowsWritten) {
        colour = vec4(ground, 1.0);
        return;
    }
    uint slot = (head + capacity - age) % capacity;
    if (x < 2.0 && texelFetch(clippedFlags, ivec2(int(slot), 0), 0).r > 0.0) {
        colour = vec4(markColour, 1.0);
        return;
    }
    colour = vec4(texelFetch(colours, ivec2(int(x), int(slot)), 0).rgb, 1.0);
}
)";

// The overlays: one quad per draw over a rectangle of device pixels (x0, y0, x1, y1 from the top),
// filled with a premultiplied colour or, with textured set, the badge's premultiplied texture.
constexpr const char* kQuadVertex = R"(
uniform vec4 pixels;
uniform vec2 drawable;
out vec2 texCoord;
void main() {
    vec2 corner = vec2(gl_VertexID == 1 || gl_VertexID == 3 ? 1.0 : 0.0, gl_VertexID >= 2 ? 1.0 : 0.0);
    texCoord = corner;
    vec2 p = mix(pixels.xy, pixels.zw, corner);
    gl_Position = vec4(p.x / drawable.x * 2.0 - 1.0, 1.0 - p.y / drawable.y * 2.0, 0.0, 1.0);
}
)";

// Both branches give premultiplied colour, which the blend function set in drawOverlays relies on.
// texCoord is (0, 0) at the quad's top left and an image's first row is uploaded at texture row 0,
// so the badge needs no flip.
constexpr const char* kQuadFragment = R"(
uniform sampler2D image;
uniform int textured;
uniform vec4 fill;
in vec2 texCoord;
out vec4 colour;
void main() {
    colour = textured != 0 ? texture(image, texCoord) : fill;
}
)";

// A fill as the raster engine places it without antialiasing: each edge rounded to a pixel.
QRect filled(const QRectF& r, qreal ratio) {
    // The x edges come from chart positions that can lie far outside the window, so they are
    // clamped before the conversion to int. The y edges span just the window's height.
    const auto x0 = static_cast<int>(std::lround(std::clamp(r.left() * ratio, -1.0e6, 1.0e6)));
    const auto x1 = static_cast<int>(std::lround(std::clamp(r.right() * ratio, -1.0e6, 1.0e6)));
    const auto y0 = static_cast<int>(std::lround(r.top() * ratio));
    const auto y1 = static_cast<int>(std::lround(r.bottom() * ratio));
    // QRect's second corner is inclusive, hence the minus one. Logical 10 to 12 at ratio 1.5 gives
    // edges 15 and 18, so pixels 15, 16 and 17. Edges that round to the same pixel give an empty
    // rectangle, which drawQuad skips.
    return QRect(QPoint(std::min(x0, x1), std::min(y0, y1)),
                 QPoint(std::max(x0, x1) - 1, std::max(y0, y1) - 1));
}

// Colour channels scaled by alpha, as floats from 0 to 1: pure red at alpha 128 becomes about
// (0.5, 0, 0, 0.5).
std::array<float, 4> premultiplied(const QColor& c) {
    const QRgb p = qPremultiply(c.rgba());
    return {qRed(p) / 255.0f, qGreen(p) / 255.0f, qBlue(p) / 255.0f, qAlpha(p) / 255.0f};
}

// Answers for the Qt library in use and needs no context, so a format can be chosen before one
// exists. The shader header goes by the created context instead.
bool gles() {
    return QOpenGLContext::openGLModuleType() == QOpenGLContext::LibGLES;
}

// GLSL wants the version directive ahead of the other code, so this is put in front of each shader
// body. ES has no default float precision in fragment shaders and lower defaults for integers and
// samplers, so the header asks for high precision; slot and row arithmetic needs the full integer
// range.
QByteArray header(bool es) {
    return es ? QByteArrayLiteral("#version 300 es\nprecision highp float;\nprecision highp int;\n"
                                  "precision highp sampler2D;\n")
              : QByteArrayLiteral("#version 330 core\n");
}

// 3.3 core, or ES 3.0. ES 2.0 has no texelFetch, no integer % and no GL_R8: it counts as none.
bool enough(const QOpenGLContext& context) {
    const QSurfaceFormat f = context.format();
    // Pairs compare major first, then minor, so 4.1 passes the 3.3 test although its minor number
    // is lower.
    const auto version = std::make_pair(f.majorVersion(), f.minorVersion());
    if (context.isOpenGLES()) {
        return version >= std::make_pair(3, 0);
    }
    return version >= std::make_pair(3, 3) && f.profile() == QSurfaceFormat::CoreProfile;
}

std::string firstLine(const QString& log) {
    // Trimmed before the cut, so a log that starts with a blank line still yields its first words.
    const QString trimmed = log.trimmed();
    return trimmed.section(QLatin1Char('\n'), 0, 0).toStdString();
}

} // namespace

// This is only a request: a context may come back with something else, which is why unsupported()
// checks the format it really got.
QSurfaceFormat WaterfallRenderer::surfaceFormat() {
    QSurfaceFormat f;
    if (gles()) {
        f.setRenderableType(QSurfaceFormat::OpenGLES);
        f.setVersion(3, 0);
    } else {
        f.setRenderableType(QSurfaceFormat::OpenGL);
        f.setVersion(3, 3);
        f.setProfile(QSurfaceFormat::CoreProfile);
    }
    f.setDepthBufferSize(0);
    f.setStencilBufferSize(0);
    return f;
}

std::string WaterfallRenderer::unsupportedWords() {
    return "The waterfall needs OpenGL 3.3 or OpenGL ES 3.0, and this display offers none.";
}

std::optional<std::string> WaterfallRenderer::unsupported() {
    // The offscreen and minimal platforms draw no GL to a screen: they are never probed.
    static const std::optional<std::string> why = []() -> std::optional<std::string> {
        // Runs on the first call and its answer is kept for the process. It needs the
        // QGuiApplication to exist, since the platform name and the context come from it.
        const QString platform = QGuiApplication::platformName();
        if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) {
            return unsupportedWords();
        }
        QOpenGLContext context;
        context.setFormat(surfaceFormat());
        if (!context.create()) {
            return unsupportedWords();
        }
        QOffscreenSurface surface;
        // The surface takes the format the context ended up with, not the one requested, so that
        // the two are compatible in makeCurrent.
        surface.setFormat(context.format());
        surface.create();
        if (!surface.isValid() || !context.makeCurrent(&surface)) {
            return unsupportedWords();
        }
        // Read while the context is current and after a successful create(), because creation can
        // succeed with an older version than the one asked for.
        const bool ok = enough(context);
        context.doneCurrent();
        return ok ? std::nullopt : std::optional(unsupportedWords());
    }();
    return why;
}

// The format has to be set before the window is first shown, as the context is created from it. No
// GL call is made here; that waits for initializeGL.
WaterfallRenderer::WaterfallRenderer(std::shared_ptr<Logger> log, WaterfallStops stops)
    : log_(std::move(log)), stops_(stops) {
    setObjectName(QStringLiteral("waterfall.gl"));
    setFormat(surfaceFormat());
    showCursor();
}

void WaterfallRenderer::setOverlays(std::optional<std::pair<double, double>> tunedBand,
                                    std::optional<double> pointerX, std::optional<PointerBadge> badge) {
    // Callers may pass the same overlays again and again; a repaint is requested only for a real
    // difference. The change costs no recolouring of rows, since the overlays are not part of the
    // colour key.
    if (tunedBand != tunedBand_ || pointerX != pointerX_ || badge != badge_) {
        tunedBand_ = tunedBand;
        pointerX_ = pointerX;
        badge_ = std::move(badge);
        update();
    }
}

// Falls back to the cross while no mouse target is set. Press and release call it again when their
// handler returns true.
void WaterfallRenderer::showCursor() {
    setCursor(mouse_ ? ChartMouseEvents::cursor(*mouse_) : Qt::CrossCursor);
}

void WaterfallRenderer::mouseMoveEvent(QMouseEvent* event) {
    if (mouse_) {
        ChartMouseEvents::move(*mouse_, *event);
    }
}

void WaterfallRenderer::mousePressEvent(QMouseEvent* event) {
    if (mouse_ && ChartMouseEvents::press(*mouse_, *event)) {
        showCursor();
    }
}

void WaterfallRenderer::mouseReleaseEvent(QMouseEvent* event) {
    if (mouse_ && ChartMouseEvents::release(*mouse_, *event)) {
        showCursor();
    }
}

void WaterfallRenderer::wheelEvent(QWheelEvent* event) {
    if (mouse_) {
        ChartMouseEvents::wheel(*mouse_, *event);
    }
    // Accepted with or without a mouse target, so the wheel event counts as handled here.
    event->accept();
}

bool WaterfallRenderer::event(QEvent* event) {
    // No move event follows once the pointer is outside, so leaving is passed on as a position of
    // none. The event still goes to the base class, which does the window's own handling.
    if (event->type() == QEvent::Leave && mouse_) {
        mouse_->moved(std::nullopt);
    }
    return QOpenGLWindow::event(event);
}

WaterfallRenderer::~WaterfallRenderer() {
    // Done in this destructor because the base class destroys the context afterwards, and the
    // textures, programs and vertex array must go while it can still be made current.
    release();
}

void WaterfallRenderer::release() {
    // A window that was never shown has no context, and so no GL objects and no resolved GL
    // functions to call.
    if (!context()) {
        return;
    }
    // Deletes act on whichever context is current, so this window's own has to be made current
    // first.
    makeCurrent();
    if (ring_ != 0) {
        glDeleteTextures(1, &ring_);
    }
    if (flags_ != 0) {
        glDeleteTextures(1, &flags_);
    }
    if (colours_ != 0) {
        glDeleteTextures(1, &colours_);
    }
    if (colourTarget_ != 0) {
        glDeleteFramebuffers(1, &colourTarget_);
    }
    if (badgeTexture_ != 0) {
        glDeleteTextures(1, &badgeTexture_);
    }
    // Zero stands for "not created" throughout, so the names are cleared together with the records
    // of what the textures held.
    ring_ = flags_ = colours_ = colourTarget_ = badgeTexture_ = 0;
    badgeDrawn_.reset();
    overlayProgram_.reset();
    colouredKey_.reset();
    colourProgram_.reset();
    ringBins_ = 0;
    uploaded_ = 0;
    program_.reset();
    vao_.reset();
    doneCurrent();
}

// The buffer is borrowed, not owned: it must stay alive while it is set, because paintGL reads it
// at each frame. Null is allowed and leaves the plain ground colour.
void WaterfallRenderer::setBuffer(const WaterfallBuffer* buffer) {
    if (buffer != buffer_) {
        buffer_ = buffer;
        uploaded_ = 0;
        // An empty key makes colourRows start again from the oldest row still held, so `coloured_`
        // needs no reset here.
        colouredKey_.reset();
        update();
    }
}

void WaterfallRenderer::setInputs(const WaterfallInputs& inputs) {
    // Compared by bits: a NaN floor equals itself here, so an unchanged NaN draws nothing new.
    if (std::memcmp(&inputs, &inputs_, sizeof inputs) != 0) {
        inputs_ = inputs;
        update();
    }
}

void WaterfallRenderer::rowsArrived() {
    // Carries no row data: the next frame works out what is new from the buffer's count. Several
    // calls before a frame therefore end in one repaint that takes all the rows together.
    update();
}

void WaterfallRenderer::report(const std::string& text) {
    // Only the first problem is kept, logged and signalled; later ones are dropped, so a failure
    // that repeats at each retry does not fill the log.
    if (problem_) {
        return;
    }
    problem_ = text;
    log_->log("waterfall", text);
    // After the frame or set-up that found it, not inside it.
    QMetaObject::invokeMethod(
        this, [this, words = QString::fromStdString(text)] { Q_EMIT problemFound(words); },
        Qt::QueuedConnection);
}

void WaterfallRenderer::initializeGL() {
    // Resolves the GL entry points for the current context and has to come before the first gl
    // call below.
    initializeOpenGLFunctions();
    // A context made again (the widget moved to another window) starts without textures.
    ring_ = flags_ = colours_ = colourTarget_ = badgeTexture_ = 0;
    badgeDrawn_.reset();
    ringBins_ = 0;
    uploaded_ = 0;
    colouredKey_.reset();
    rendererName_ = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const bool es = context()->isOpenGLES();
    // Compiles and links one program and hands it over only on success, so a program pointer that
    // is set is usable. On failure the first line of the log becomes the reported problem.
    auto build = [&](const char* fragment, std::unique_ptr<QOpenGLShaderProgram>& out,
                     const char* vertex = kVertex) {
        auto program = std::make_unique<QOpenGLShaderProgram>();
        if (program->addShaderFromSourceCode(QOpenGLShader::Vertex, header(es) + vertex) &&
            program->addShaderFromSourceCode(QOpenGLShader::Fragment, header(es) + fragment) &&
            program->link()) {
            out = std::move(program);
            return true;
        }
        report("The waterfall shader did not load: " + firstLine(program->log()));
        return false;
    };
    // All three or none: paintGL tests `program_` alone, and then uses the colour program and the
    // vertex array without checking them.
    if (!build(kColourFragment, colourProgram_) || !build(kShowFragment, program_) ||
        !build(kQuadFragment, overlayProgram_, kQuadVertex)) {
        colourProgram_.reset();
        program_.reset();
        overlayProgram_.reset();
        return;
    }
    // The core profile refuses a draw without a bound vertex array, even one that holds nothing.
    vao_ = std::make_unique<QOpenGLVertexArrayObject>();
    vao_->create();
    // One byte per ring slot in a single row, filled afresh by paintGL at each frame.
    glGenTextures(1, &flags_);
    glBindTexture(GL_TEXTURE_2D, flags_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, kCapacity, 1, 0, GL_RED, GL_UNSIGNED_BYTE, nullptr);
    // The default minifying filter expects mipmaps, and without them the texture would be
    // incomplete. Nearest needs just the one level. The other textures here set it for the same
    // reason.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    log_->log("waterfall", "shader compiled on " + rendererName_ + " (" +
                               reinterpret_cast<const char*>(glGetString(GL_VERSION)) + ")");
}

// True means `ring_` exists and is as wide as the buffer's rows. The caller must have checked that
// a buffer is set.
bool WaterfallRenderer::ensureTexture() {
    const int64_t bins = buffer_->bins;
    if (ring_ != 0 && ringBins_ == bins) {
        return true;
    }
    const auto now = std::chrono::steady_clock::now();
    // After a refusal, frames within the retry time give up at once instead of asking the driver
    // for the same large allocation at 30 frames a second.
    if (lastTextureFailure_ && now - *lastTextureFailure_ < textureRetry) {
        return false;
    }
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    // Drains errors left by earlier calls, so the check after the allocation speaks for that
    // allocation alone.
    while (glGetError() != GL_NO_ERROR) {
    }
    unsigned texture = 0;
    // A row too long for the driver is refused without trying: with a limit of 16384, 65536 bins
    // never reach glTexImage2D.
    bool refused = bins > maxSize;
    if (!refused) {
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, static_cast<GLsizei>(bins), kCapacity, 0, GL_RED,
                     GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        refused = glGetError() != GL_NO_ERROR;
    }
    if (refused) {
        if (texture != 0) {
            glDeleteTextures(1, &texture);
        }
        lastTextureFailure_ = now;
        report("The waterfall has no texture: OpenGL refused " + std::to_string(bins) + "×2048 bytes on " +
               rendererName_ + ".");
        return false;
    }
    // The old texture goes only after the new one has been allocated. Both names exist for a
    // moment, so the new one differs from the old and the colour key sees the change.
    if (ring_ != 0) {
        glDeleteTextures(1, &ring_);
    }
    ring_ = texture;
    ringBins_ = bins;
    // A fresh texture has undefined contents, so the rows still in the buffer are copied from the
    // start.
    uploaded_ = 0;
    const qreal ratio = devicePixelRatio();
    log_->log("waterfall", "texture " + std::to_string(bins) + "×2048, drawable " +
                               std::to_string(static_cast<int>(width() * ratio)) + "×" +
                               std::to_string(static_cast<int>(height() * ratio)));
    return true;
}

// Brings the ring texture level with the buffer. Must run after ensureTexture, which may replace
// the texture and clear `uploaded_`, and before colourRows, which reads the rows copied here.
void WaterfallRenderer::upload() {
    if (buffer_->resets != resetsSeen_) {
        // Rows from before a reset of the same length are gone: copy and colour from the first again.
        resetsSeen_ = buffer_->resets;
        uploaded_ = 0;
        coloured_ = 0;
    }
    const int64_t end = buffer_->count;
    if (uploaded_ >= end) {
        return;
    }
    glBindTexture(GL_TEXTURE_2D, ring_);
    // Rows are packed without padding. With GL's default alignment of 4, a bin count not divisible
    // by 4 would shift each following row.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const auto bins = static_cast<GLsizei>(buffer_->bins);
    // Slots run in order up to the ring's end, then from 0: at most two uploads, straight from storage.
    int64_t i = std::max(uploaded_, end - WaterfallBuffer::capacity);
    while (i < end) {
        // With 2040 rows uploaded and a count of 2060, the first pass copies 8 rows to slots 2040
        // to 2047 and the second 12 rows to slots 0 to 11. After a long gap, say 0 uploaded and a
        // count of 5000, the copy starts at row 2952, as older rows are already overwritten.
        const int64_t slot = i % WaterfallBuffer::capacity;
        const int64_t run = std::min(end - i, WaterfallBuffer::capacity - slot);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, static_cast<GLint>(slot), bins, static_cast<GLsizei>(run),
                        GL_RED, GL_UNSIGNED_BYTE, buffer_->storage.data() + slot * buffer_->bins);
        i += run;
    }
    uploaded_ = end;
}

void WaterfallRenderer::colourRows(const WaterfallUniforms& u) {
    const auto w = static_cast<GLsizei>(u.width);
    // The colour ring holds one texel per device pixel across, so a new drawable width needs new
    // storage. The texture and framebuffer names are kept and only the storage is replaced.
    if (colours_ == 0 || colourWidth_ != w) {
        if (colours_ == 0) {
            glGenTextures(1, &colours_);
            glGenFramebuffers(1, &colourTarget_);
        }
        glBindTexture(GL_TEXTURE_2D, colours_);
        // At least one texel wide, so that a window of zero width still leaves the framebuffer a
        // valid attachment.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, std::max(w, 1), kCapacity, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glBindFramebuffer(GL_FRAMEBUFFER, colourTarget_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colours_, 0);
        colourWidth_ = w;
        // The new storage is undefined until drawn, so the whole ring must be coloured again.
        colouredKey_.reset();
    }
    // Every row again when what colours a row changed: the window, the ramp, the row length.
    const ColourKey key{u.bins, u.viewLo, u.viewHi, u.floorU8, u.rangeU8, u.fadeU8, u.width, ring_};
    // The key is eight four-byte members with no padding between them, which is what makes a byte
    // comparison sound. A NaN with unchanged bits counts as equal and does not recolour the ring
    // on each frame.
    if (!colouredKey_ || std::memcmp(&*colouredKey_, &key, sizeof key) != 0) {
        colouredKey_ = key;
        coloured_ = 0;
    }
    const int64_t end = buffer_->count;
    int64_t i = std::max(coloured_, end - WaterfallBuffer::capacity);
    // Nothing new to colour, as when only the pointer moved: the frame goes straight to the second
    // pass.
    if (i >= end) {
        return;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, colourTarget_);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, ring_);
    colourProgram_->bind();
    const GLuint id = colourProgram_->programId();
    auto at = [&](const char* name) { return glGetUniformLocation(id, name); };
    glUniform1i(at("ring"), 0);
    glUniform1ui(at("bins"), u.bins);
    glUniform1f(at("viewLo"), u.viewLo);
    glUniform1f(at("viewHi"), u.viewHi);
    glUniform1f(at("floorU8"), u.floorU8);
    glUniform1f(at("rangeU8"), u.rangeU8);
    glUniform1f(at("width"), u.width);
    glUniform1f(at("fadeU8"), u.fadeU8);
    // Reads six stops of three floats in one go from the first stop's address, so they have to lie
    // next to each other in memory.
    glUniform3fv(at("stops"), 6, stops_[0].data());
    vao_->bind();
    // Slots run in order up to the ring's end, then from 0: at most two runs.
    while (i < end) {
        const int64_t slot = i % WaterfallBuffer::capacity;
        const int64_t run = std::min(end - i, WaterfallBuffer::capacity - slot);
        // The viewport limits the triangle to the new slots, and the fragment's y is counted from
        // the texture's row 0, not from the viewport. For slot 2040 and a run of 8, y goes from
        // 2040.5 to 2047.5, which the shader truncates to slots 2040 to 2047.
        glViewport(0, static_cast<GLint>(slot), w, static_cast<GLsizei>(run));
        glDrawArrays(GL_TRIANGLES, 0, 3);
        i += run;
    }
    vao_->release();
    colourProgram_->release();
    coloured_ = end;
}

// Needs `badge_` to be set, which drawOverlays checks. The cached texture is reused while the
// badge, the window size and the display scale stay the same; the size counts because badgeBox
// places the box by it.
void WaterfallRenderer::ensureBadgeTexture(qreal ratio) {
    const QSizeF in(width(), height());
    if (badgeTexture_ != 0 && badgeDrawn_ == badge_ && badgeDrawnIn_ == in && badgeDrawnRatio_ == ratio) {
        return;
    }
    // The box's device pixels, whole: the image starts at the pixel holding the box's corner and
    // the painter is moved by the rest, so each pixel comes out as a paint straight over the rows.
    const QRectF box = PointerOverlay::badgeBox(*badge_, in.width(), in.height());
    // A left edge at 10.3 and a right edge at 50.3 with ratio 1.5 are 15.45 and 75.45 device
    // pixels: the image starts at 15, ends at 76 and is 61 wide. The painter moves left by 15 /
    // 1.5 = 10, which leaves the box at 0.3 inside the image.
    const QPoint origin(static_cast<int>(std::floor(box.left() * ratio)),
                        static_cast<int>(std::floor(box.top() * ratio)));
    const QPoint end(static_cast<int>(std::ceil(box.right() * ratio)),
                     static_cast<int>(std::ceil(box.bottom() * ratio)));
    const QSize size(std::max(end.x() - origin.x(), 1), std::max(end.y() - origin.y(), 1));
    // A new size (a new text's width) allocates; the level's digits changing row by row do not.
    const bool resized = badgeImage_.size() != size || badgeTexture_ == 0;
    if (badgeImage_.size() != size) {
        badgeImage_ = QImage(size, QImage::Format_RGBA8888_Premultiplied);
    }
    badgeImage_.setDevicePixelRatio(ratio);
    // A new QImage is uninitialised and a reused one still shows the last badge.
    badgeImage_.fill(Qt::transparent);
    {
        // The block ends the painter before the pixels are read for the upload.
        QPainter p(&badgeImage_);
        p.translate(-QPointF(origin) / ratio);
        PointerOverlay::paintBadge(p, box, badge_->text);
    }
    if (badgeTexture_ == 0) {
        glGenTextures(1, &badgeTexture_);
    }
    glBindTexture(GL_TEXTURE_2D, badgeTexture_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (resized) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, size.width(), size.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     badgeImage_.constBits());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    } else {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, size.width(), size.height(), GL_RGBA, GL_UNSIGNED_BYTE,
                        badgeImage_.constBits());
    }
    badgeDrawn_ = badge_;
    badgeDrawnIn_ = in;
    badgeDrawnRatio_ = ratio;
    badgePixels_ = QRect(origin, size);
}

// Relies on drawOverlays having bound the overlay program and the vertex array and set up
// blending.
void WaterfallRenderer::drawQuad(int drawW, int drawH, QRect pixels, const float* premultiplied) {
    if (pixels.isEmpty()) {
        return;
    }
    const GLuint id = overlayProgram_->programId();
    // right() and bottom() name the last pixel inside, while the shader wants the edge after it:
    // left 15 and width 3 give right() 17, and 18 is passed.
    glUniform4f(glGetUniformLocation(id, "pixels"), static_cast<float>(pixels.left()),
                static_cast<float>(pixels.top()), static_cast<float>(pixels.right() + 1),
                static_cast<float>(pixels.bottom() + 1));
    glUniform2f(glGetUniformLocation(id, "drawable"), static_cast<float>(drawW), static_cast<float>(drawH));
    glUniform1i(glGetUniformLocation(id, "textured"), premultiplied ? 0 : 1);
    if (premultiplied) {
        glUniform4fv(glGetUniformLocation(id, "fill"), 1, premultiplied);
    }
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

void WaterfallRenderer::drawOverlays(int drawW, int drawH, qreal ratio) {
    // A badge alone draws nothing, since it belongs to the pointer line.
    if (!overlayProgram_ || (!tunedBand_ && !pointerX_)) {
        return;
    }
    if (pointerX_ && badge_) {
        ensureBadgeTexture(ratio);
    }
    // The same fills as TunedBand::paint and PointerOverlay::paint, in the same order.
    const double h = height();
    glEnable(GL_BLEND);
    // The source is added as it is because its colour is already multiplied by alpha; multiplying
    // again would darken the tint and the badge's soft edges.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    overlayProgram_->bind();
    glUniform1i(glGetUniformLocation(overlayProgram_->programId(), "image"), 0);
    vao_->bind();
    if (tunedBand_) {
        const auto [x0, x1] = *tunedBand_;
        // A narrow band is widened to 2 logical pixels to stay visible. Two infinite edges of the
        // same sign subtract to NaN, which std::max would pass through, so that case gets the 2
        // explicitly.
        const double w = std::isnan(x1 - x0) ? 2 : std::max(x1 - x0, 2.0);
        const auto tint = premultiplied(TunedBand::tint());
        const auto edge = premultiplied(TunedBand::edgeInk());
        // The tint goes first and the edges blend over it. At ratio 1 and x0 = 10, the left edge
        // runs from 10 to 11.5, which rounds to 12, so it covers pixels 10 and 11.
        drawQuad(drawW, drawH, filled(QRectF(x0, 0, w, h), ratio), tint.data());
        drawQuad(drawW, drawH, filled(QRectF(x0, 0, 1.5, h), ratio), edge.data());
        drawQuad(drawW, drawH, filled(QRectF(x0 + w - 1.5, 0, 1.5, h), ratio), edge.data());
    }
    if (pointerX_) {
        const auto line = premultiplied(PointerOverlay::lineInk());
        drawQuad(drawW, drawH, filled(QRectF(*pointerX_, 0, 1, h), ratio), line.data());
        if (badge_) {
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D, badgeTexture_);
            drawQuad(drawW, drawH, badgePixels_, nullptr);
        }
    }
    vao_->release();
    overlayProgram_->release();
    glDisable(GL_BLEND);
}

void WaterfallRenderer::paintGL() {
    const auto began = std::chrono::steady_clock::now();
    const qreal ratio = devicePixelRatio();
    const auto drawW = static_cast<GLsizei>(width() * ratio);
    const auto drawH = static_cast<GLsizei>(height() * ratio);
    // The order matters: ensureTexture reads the buffer, so the pointer and a bin count other than
    // zero are checked before it.
    const bool ready = program_ && buffer_ && buffer_->bins != 0 && ensureTexture();
    if (ready) {
        upload();
        uniforms_ =
            WaterfallUniforms::of(*buffer_, inputs_, static_cast<float>(drawW), static_cast<float>(drawH));
        colourRows(uniforms_);
    }
    // colourRows may have left its own framebuffer and a viewport of a few ring rows, so both are
    // set again. The window's framebuffer is asked for by name because it need not be number 0.
    glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
    glViewport(0, 0, drawW, drawH);
    const auto& g = WaterfallUniforms::ground;
    glClearColor(g[0], g[1], g[2], 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // Without a program, rows or a texture, the frame ends as plain ground and is not counted in
    // `frames_`.
    if (!ready) {
        return;
    }
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, flags_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // All flags go up at each frame, because a flag can change after its row was uploaded and
    // coloured. That is one byte per slot, 2048 in all.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kCapacity, 1, GL_RED, GL_UNSIGNED_BYTE,
                    buffer_->clipped.flags.data());
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, colours_);
    // Back to unit 0, since the badge's texture and the next frame's ring upload bind to whichever
    // unit is active. Left on unit 2, they would displace the binding made there.
    glActiveTexture(GL_TEXTURE0);

    const WaterfallUniforms& u = uniforms_;
    program_->bind();
    const GLuint id = program_->programId();
    auto at = [&](const char* name) { return glGetUniformLocation(id, name); };
    glUniform1i(at("colours"), 2);
    glUniform1i(at("clippedFlags"), 1);
    // The shader walks back from the head slot: with head 5 and a pixel row of age 10 it reads
    // slot (5 + 2048 - 10) % 2048 = 2043. Ages beyond the rows written show the ground.
    glUniform1ui(at("head"), u.head);
    glUniform1ui(at("rowsWritten"), u.rowsWritten);
    glUniform1ui(at("capacity"), u.capacity);
    glUniform1f(at("height"), u.height);
    glUniform1f(at("rowsPerPixel"), u.rowsPerPixel);
    glUniform3f(at("markColour"), u.markR, u.markG, u.markB);
    vao_->bind();
    glDrawArrays(GL_TRIANGLES, 0, 3);
    vao_->release();
    program_->release();
    ++frames_;
    drawOverlays(drawW, drawH, ratio);
    // The time covers this function on the CPU, from its first line to here; GL may still be
    // working through the queued commands.
    WaterfallSignposts::shared().draw(
        buffer_->newestSeq, std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
}

} // namespace corvane::app
