// The GL waterfall on a real display (Xvfb with Mesa's llvmpipe): frames of fixture rings held
// against the fragment function's CPU copy and against reference PNGs, and the "No waterfall" card
// where the display offers no GL.
#include "CorvaneClient/Display/FeedModels.hpp"
#include "CorvaneClient/Display/PointerPlacement.hpp"
#include "Display/ChartGestures.hpp"
#include "Display/ChartOverlays.hpp"
#include "Display/WaterfallRenderer.hpp"
#include "Display/WaterfallView.hpp"
#include "GLDisplay.hpp"
#include "ImageCompare.hpp"
#include "LsanDefaults.hpp"
#include "ScopedLocale.hpp"
#include "SessionHarness.hpp"
#include "Theme/EmptyWords.hpp"
#include "Theme/Theme.hpp"
#include "common/DBU8.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace corvane::app {
namespace {

namespace v1 = corvane::v1;

// The capture the pane's tests hold: 2.4 MS/s about 446 MHz.
v1::Capture heldCapture() {
    v1::Capture cap;
    cap.set_capture_id("cap_1");
    cap.set_center_hz(446'000'000);
    cap.set_sample_rate(2'400'000);
    return cap;
}

// A ring of `rows` rows of `bins` bins, row n's levels from level(n, bin).
WaterfallBuffer ring(int64_t rows, int64_t bins, const std::function<float(int64_t, int64_t)>& level) {
    WaterfallBuffer w;
    std::vector<float> row(static_cast<size_t>(bins));
    for (int64_t n = 0; n < rows; ++n) {
        for (int64_t b = 0; b < bins; ++b) {
            row[static_cast<size_t>(b)] = level(n, b);
        }
        w.append(row, static_cast<uint64_t>(n + 1), v1::SampleTime());
    }
    return w;
}

QImage imageOf(const std::vector<uint32_t>& pixels, int width, int height) {
    QImage out(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        std::copy_n(pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width), width,
                    reinterpret_cast<QRgb*>(out.scanLine(y)));
    }
    return out;
}

// One frame drawn and swapped: a grab reads what the renderer drew, never an older frame.
bool drawn(WaterfallRenderer& r) {
    QSignalSpy swapped(&r, &QOpenGLWindow::frameSwapped);
    r.update();
    return swapped.wait(30'000);
}

// The frame just drawn.
QImage grabbed(WaterfallRenderer& r) {
    EXPECT_TRUE(drawn(r));
    return r.grabFramebuffer().convertToFormat(QImage::Format_ARGB32);
}

// A renderer that reads each frame back before it is swapped. grabFramebuffer() reads the back buffer
// after the swap, which holds nothing certain: when the window was mapped again at a new size, Mesa
// can make the drawable anew at that read and hand back an empty buffer (a black grab under load).
class CaughtRenderer : public WaterfallRenderer {
public:
    using WaterfallRenderer::WaterfallRenderer;
    QImage lastFrame;

protected:
    void paintOverGL() override {
        WaterfallRenderer::paintOverGL();
        const qreal ratio = devicePixelRatio();
        const int w = static_cast<int>(width() * ratio);
        const int h = static_cast<int>(height() * ratio);
        QImage rgba(w, h, QImage::Format_RGBA8888);
        glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.bits());
        // GL's rows run from the bottom up.
        lastFrame = rgba.mirrored().convertToFormat(QImage::Format_ARGB32);
    }
};

// The frame just drawn, as it was before its swap.
QImage grabbed(CaughtRenderer& r) {
    EXPECT_TRUE(drawn(r));
    return r.lastFrame;
}

struct Fixture {
    const char* name;
    int width;
    int height;
    WaterfallBuffer buffer;
    WaterfallInputs inputs;
};

// The level that DB_U8 code decodes to.
float codeLevel(int64_t code) {
    return static_cast<float>(code) * common::DBU8::step - common::DBU8::offset;
}

std::vector<Fixture> fixtures() {
    std::vector<Fixture> out;
    // Levels rising across the row from -120 to +7.5 dBFS: the whole ramp from left to right.
    out.push_back({"ramp",
                   256,
                   64,
                   ring(64, 256, [](int64_t, int64_t b) { return codeLevel(b); }),
                   {0, 1, -110, 0, 100}});
    // One loud bin over a -100 dBFS floor: a line down the middle.
    out.push_back({"carrier",
                   200,
                   120,
                   ring(120, 1024, [](int64_t, int64_t b) { return b == 512 ? -20.0f : -100.0f; }),
                   {0, 1, -94, 0, 40}});
    // 40 rows, rows 10 to 19 clipped: the mark in the two left columns.
    WaterfallBuffer clipped =
        ring(40, 512, [](int64_t n, int64_t) { return -90.0f + static_cast<float>(n); });
    for (int64_t age = 10; age < 20; ++age) {
        clipped.clipped.flags[static_cast<size_t>(clipped.slotOfAge(age))] = 1;
    }
    out.push_back({"clipped", 64, 48, std::move(clipped), {0, 1, -100, 0, 40}});
    // 3000 rows, each row's level from its number: the ring wraps and the newest row is on top.
    out.push_back({"rows3000",
                   32,
                   300,
                   ring(3000, 64, [](int64_t n, int64_t b) { return codeLevel((n + b) % 200); }),
                   {0, 1, -120, 0, 100}});
    // 2048 bins over a pane 20 px wide: each column covers 102 bins and scans the first 65. A loud
    // bin 10 bins into columns 1, 5, 9, ... shows; one 80 bins into the even columns lies past the
    // scan and does not.
    out.push_back({"narrow",
                   20,
                   40,
                   ring(40, 2048,
                        [](int64_t, int64_t b) {
                            for (int c = 0; c < 20; ++c) {
                                const auto first = static_cast<int64_t>(std::floor((c + 0.5) * 2048 / 20));
                                if ((c % 2 == 0 && b == first + 80) || (c % 4 == 1 && b == first + 10)) {
                                    return -10.0f;
                                }
                            }
                            return -100.0f;
                        }),
                   {0, 1, -100, 0, 40}});
    // A squelch at -80 dBFS per bin fading the 6 dB under it: levels from -90 to -70 across the row.
    out.push_back({"squelch",
                   160,
                   30,
                   ring(30, 160, [](int64_t, int64_t b) { return -90.0f + 0.125f * b; }),
                   {0, 1, -80, 6, 40}});
    // A zoomed window: the middle quarter of the capture.
    out.push_back({"zoomed",
                   128,
                   32,
                   ring(32, 1024, [](int64_t, int64_t b) { return -120.0f + 0.125f * b; }),
                   {0.375f, 0.625f, -100, 0, 60}});
    return out;
}

struct WaterfallGLTest : ::testing::Test {
    testing::ImageCompare references = testing::imageCompare(CORVANE_GL_REFERENCES);

    // The frame the renderer draws of one fixture.
    QImage frame(const Fixture& f, std::vector<std::string>* logged = nullptr) {
        auto log = std::make_shared<testing::RecordingLogger>();
        CaughtRenderer r(log, Theme::levelStopsRGB());
        r.setBuffer(&f.buffer);
        r.setInputs(f.inputs);
        r.resize(f.width, f.height);
        r.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&r));
        const QImage grab = grabbed(r);
        EXPECT_EQ(r.problem(), std::nullopt);
        EXPECT_GE(r.frames(), 1);
        if (logged) {
            *logged = log->linesOf("waterfall");
        }
        return grab;
    }

    // The frame against the fragment function's CPU copy: llvmpipe is deterministic, but its
    // float steps may round a bin edge or a colour channel the other way.
    ::testing::AssertionResult matchesCPU(const QImage& actual, const Fixture& f) {
        const WaterfallUniforms u = WaterfallUniforms::of(f.buffer, f.inputs, static_cast<float>(f.width),
                                                          static_cast<float>(f.height));
        const QImage cpu =
            imageOf(WaterfallPixels::image(u, f.buffer, Theme::levelStopsRGB()), f.width, f.height);
        int differing = 0;
        const QImage map = testing::ImageCompare::diff(actual, cpu, 2, differing);
        const int allowed = f.width * f.height / 100;
        if (!map.isNull() && differing <= allowed) {
            return ::testing::AssertionSuccess();
        }
        QDir().mkpath(references.outputDir);
        const QString base = QDir(references.outputDir).filePath(QString::fromUtf8(f.name));
        actual.save(base + ".png", "PNG");
        cpu.save(base + ".cpu.png", "PNG");
        if (!map.isNull()) {
            map.save(base + ".cpu-diff.png", "PNG");
        }
        return ::testing::AssertionFailure()
               << f.name << ": " << differing << " pixels differ from the CPU copy by more "
               << "than 2 (at most " << allowed << " may); see " << base.toStdString()
               << ".png, .cpu.png and .cpu-diff.png";
    }
};

TEST_F(WaterfallGLTest, FramesMatchTheCPUCopyAndTheReferences) {
    ASSERT_EQ(WaterfallRenderer::unsupported(), std::nullopt) << "this display should offer GL 3.3";
    for (const Fixture& f : fixtures()) {
        SCOPED_TRACE(f.name);
        const QImage grab = frame(f);
        ASSERT_EQ(grab.size(), QSize(f.width, f.height));
        EXPECT_TRUE(matchesCPU(grab, f));
        EXPECT_TRUE(references.matches(grab, QStringLiteral("waterfall_") + QString::fromUtf8(f.name)));
    }
}

TEST_F(WaterfallGLTest, TheNewestRowIsTheTopPixelRowAndTheRestIsGround) {
    // 100 rows in a pane 300 px high: the newest row (loud) on top, the ground below the rows.
    Fixture f{"top",
              16,
              300,
              ring(100, 16, [](int64_t n, int64_t) { return n == 99 ? 0.0f : -100.0f; }),
              {0, 1, -100, 0, 40}};
    std::vector<std::string> logged;
    // Each frame is a "draw" interval naming the buffer's newest row.
    std::vector<std::string> signposts;
    WaterfallSignposts& posts = WaterfallSignposts::shared();
    const uint64_t drawsBefore = posts.draws();
    posts.trace = [&](std::string_view line) { signposts.emplace_back(line); };
    const QImage grab = frame(f, &logged);
    posts.trace = nullptr;
    EXPECT_GT(posts.draws(), drawsBefore);
    ASSERT_FALSE(signposts.empty());
    EXPECT_TRUE(signposts.back().starts_with("draw seq=100 ")) << signposts.back();
    EXPECT_TRUE(signposts.back().ends_with(" s")) << signposts.back();
    const auto& stops = Theme::levelStopsRGB();
    auto byte = [](float v) { return static_cast<int>(std::lround(v * 255)); };
    const QColor top = grab.pixelColor(8, 0);
    EXPECT_NEAR(top.red(), byte(stops[5][0]), 2);
    EXPECT_NEAR(top.green(), byte(stops[5][1]), 2);
    EXPECT_NEAR(top.blue(), byte(stops[5][2]), 2);
    const QColor second = grab.pixelColor(8, 1);
    EXPECT_NEAR(second.green(), byte(stops[0][1]), 2);
    EXPECT_EQ(grab.pixel(8, 99), grab.pixel(8, 1));
    EXPECT_EQ(grab.pixel(8, 100), qRgb(0x0B, 0x0D, 0x0F));
    EXPECT_EQ(grab.pixel(8, 299), qRgb(0x0B, 0x0D, 0x0F));
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_TRUE(logged[0].starts_with("shader compiled on ")) << logged[0];
    EXPECT_EQ(logged[1], "texture 16×2048, drawable 16×300");
}

TEST_F(WaterfallGLTest, ANewRowLengthMakesANewTextureAndUploadsEveryRowHeld) {
    auto log = std::make_shared<testing::RecordingLogger>();
    WaterfallBuffer buffer = ring(10, 2048, [](int64_t, int64_t) { return -100.0f; });
    CaughtRenderer r(log, Theme::levelStopsRGB());
    r.setBuffer(&buffer);
    r.setInputs({0, 1, -100, 0, 40});
    r.resize(64, 32);
    r.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&r));
    ASSERT_TRUE(drawn(r));
    // Rows of 1024 bins now, the second one loud: drawn from the new texture.
    for (int n = 0; n < 2; ++n) {
        buffer.append(std::vector<float>(1024, n == 1 ? 0.0f : -100.0f), 100 + n, v1::SampleTime());
    }
    r.rowsArrived();
    const QImage grab = grabbed(r);
    const auto lines = log->linesOf("waterfall");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "texture 2048×2048, drawable 64×32");
    EXPECT_EQ(lines[2], "texture 1024×2048, drawable 64×32");
    const Fixture f{"relength", 64, 32, buffer, {0, 1, -100, 0, 40}};
    EXPECT_TRUE(matchesCPU(grab, f));
    EXPECT_EQ(grab.pixel(10, 2), qRgb(0x0B, 0x0D, 0x0F)); // only two rows held
}

// One renderer through a run of changes: rows coloured in one frame stay right in the next, and
// whatever changes a row's colour colours every row again.
TEST_F(WaterfallGLTest, EachFrameOfARunMatchesTheCPUCopy) {
    auto log = std::make_shared<testing::RecordingLogger>();
    WaterfallBuffer buffer;
    int64_t seq = 0;
    // Row n's level from its sequence number, so every row differs from its neighbours.
    auto add = [&](int64_t rows, float base) {
        std::vector<float> row(256);
        for (int64_t n = 0; n < rows; ++n) {
            ++seq;
            for (size_t b = 0; b < row.size(); ++b) {
                row[b] = base + 0.4f * static_cast<float>((seq * 7 + static_cast<int64_t>(b)) % 250);
            }
            buffer.append(row, static_cast<uint64_t>(seq), v1::SampleTime());
        }
    };
    WaterfallInputs inputs{0, 1, -110, 0, 100};
    CaughtRenderer r(log, Theme::levelStopsRGB());
    r.setBuffer(&buffer);
    r.setInputs(inputs);
    r.resize(96, 200);
    r.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&r));
    struct Step {
        const char* name;
        std::function<void()> change;
    };
    const std::vector<Step> steps{
        {"first rows", [&] { add(30, -120); }},
        {"one more row", [&] { add(1, -120); }},
        {"rows to the end of the ring and past it", [&] { add(2100, -120); }},
        {"a lower floor", [&] { inputs.floorDB = -120; }},
        {"a squelch fade", [&] { inputs.fadeDB = 6; }},
        {"a zoomed window",
         [&] {
             inputs.viewLo = 0.25f;
             inputs.viewHi = 0.5f;
         }},
        {"a narrower range", [&] { inputs.rangeDB = 30; }},
        // Mapped again at the new size: the first frame after the expose has the new drawable.
        {"a wider pane",
         [&] {
             r.hide();
             r.resize(160, 200);
             r.show();
             ASSERT_TRUE(QTest::qWaitForWindowExposed(&r));
         }},
        {"a reset to rows of the same length, fewer than before",
         [&] {
             buffer.reset(256);
             add(12, -100);
         }},
        {"clipped rows, after they were coloured",
         [&] {
             for (int64_t age = 2; age < 6; ++age) {
                 buffer.clipped.flags[static_cast<size_t>(buffer.slotOfAge(age))] = 1;
             }
         }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        r.setInputs(inputs);
        r.rowsArrived();
        const QImage grab = grabbed(r);
        ASSERT_EQ(r.problem(), std::nullopt);
        ASSERT_EQ(grab.size(), r.size());
        const Fixture f{"run", grab.width(), grab.height(), buffer, inputs};
        EXPECT_TRUE(matchesCPU(grab, f));
    }
}

TEST_F(WaterfallGLTest, ARowTooWideForTheTextureIsAProblemOnce) {
    auto log = std::make_shared<testing::RecordingLogger>();
    WaterfallBuffer buffer = ring(2, 1 << 17, [](int64_t, int64_t) { return -100.0f; });
    CaughtRenderer r(log, Theme::levelStopsRGB());
    QStringList found;
    QObject::connect(&r, &WaterfallRenderer::problemFound, [&](const QString& t) { found << t; });
    r.setBuffer(&buffer);
    r.resize(64, 32);
    r.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&r));
    ASSERT_TRUE(drawn(r));
    ASSERT_TRUE(drawn(r)); // within the second: not asked again
    QCoreApplication::processEvents();
    ASSERT_TRUE(r.problem());
    EXPECT_TRUE(
        r.problem()->starts_with("The waterfall has no texture: OpenGL refused 131072×2048 bytes on "))
        << *r.problem();
    EXPECT_TRUE(r.problem()->ends_with(".")) << *r.problem();
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].toStdString(), *r.problem());
    EXPECT_EQ(r.frames(), 0);
}

// The session holding the capture and the channel (none without an id), viewing all of the capture
// over `rows` rows of one level.
void viewWholeCapture(testing::SessionHarness& h, testing::OpenSession& s, const v1::Channel& channel,
                      int64_t rows, float level) {
    h.holdLive(s, heldCapture(), channel);
    s.store(Field::viewSpanHz, s.f_.viewSpanHz, std::optional<uint64_t>(2'400'000));
    s.store(Field::viewCentreHz, s.f_.viewCentreHz, std::optional<uint64_t>(446'000'000));
    h.settle();
    s.f_.spectrum->waterfall = ring(rows, 2048, [level](int64_t, int64_t) { return level; });
}

// The pane shown 480 by 200 with its renderer exposed: the renderer, or none.
WaterfallRenderer* shown(WaterfallView& v) {
    v.resize(480, 200);
    v.show();
    if (!QTest::qWaitForWindowExposed(&v)) {
        return nullptr;
    }
    WaterfallRenderer* r = v.renderer();
    return r && QTest::qWaitForWindowExposed(r) ? r : nullptr;
}

// The pane's renderer is a window above its widgets: it takes the mouse for the chart and draws
// the tuned band over the rows.
TEST_F(WaterfallGLTest, ThePanesRendererTakesTheMouseAndDrawsTheTunedBand) {
    testing::SessionHarness h;
    testing::OpenSession& s = h.open();
    v1::Channel ch;
    ch.set_channel_id("chan_1");
    ch.set_capture_id("cap_1");
    ch.set_offset_hz(0);
    ch.set_bandwidth_hz(100'000);
    ch.set_squelch_db(NAN);
    viewWholeCapture(h, s, ch, 50, -100);
    WaterfallView v(s);
    WaterfallRenderer* r = shown(v);
    ASSERT_NE(r, nullptr);
    const auto cols = v.columns();
    ASSERT_TRUE(cols);

    // The band of 100 kHz around the centre: 20 px wide in the middle of 480, its edges brighter.
    const QImage frame = grabbed(*r);
    ASSERT_EQ(frame.size(), QSize(480, 199)); // under the 1 px border
    EXPECT_NE(frame.pixel(240, 100), frame.pixel(100, 100));
    EXPECT_EQ(frame.pixel(100, 100), frame.pixel(400, 100));

    // A drag: press, move 30 px with the button down, release.
    // Sent as they are: QTest's release on a window moves the pointer there first, one more drag step.
    auto send = [r](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent e(type, at, r->mapToGlobal(at), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(r, &e);
    };
    send(QEvent::MouseButtonPress, {200, 50}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(r->cursor().shape(), Qt::SizeHorCursor);
    send(QEvent::MouseMove, {230, 50}, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, {230, 50}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(r->cursor().shape(), Qt::CrossCursor);
    const std::string to = std::to_string(cols->hz(230));
    // The drag's tunes write quietly; without a writer they ask for nothing.
    EXPECT_EQ(h.log->linesOf("tune"),
              (std::vector<std::string>{"drag from " + to + " Hz", "drag end at " + to + " Hz"}));
    EXPECT_EQ(s.fields().pointerHz, cols->hz(230));
}

// The pointer's line and badge are drawn by the renderer itself over the rows, placed and measured
// in the same frame: the GL frame is the rows' frame with the overlay painted on it on the CPU.
TEST_F(WaterfallGLTest, ThePointersLineAndBadgeDrawOverTheRowsAsOnTheCPU) {
    testing::SessionHarness h;
    testing::OpenSession& s = h.open();
    // Loud rows filling the pane: the badge's dark ground stands out on them.
    viewWholeCapture(h, s, v1::Channel(), 400, -20);
    WaterfallView v(s);
    WaterfallRenderer* r = shown(v);
    ASSERT_NE(r, nullptr);
    const auto cols = v.columns();
    ASSERT_TRUE(cols);
    const QImage rows = grabbed(*r);

    for (const QPointF at : {QPointF(120, 60), QPointF(470, 190)}) {
        SCOPED_TRACE(::testing::Message() << "mouse at " << at.x() << ", " << at.y());
        QMouseEvent move(QEvent::MouseMove, at, r->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(r, &move);
        h.settle();
        ASSERT_EQ(s.fields().pointerHz, cols->hz(at.x()));
        const auto badge = ChartGestures::badge(s, ChartPoint{at.x(), at.y()}, 480);
        ASSERT_TRUE(badge);
        const QImage frame = grabbed(*r);
        QImage cpu = rows.copy();
        {
            QPainter p(&cpu);
            PointerOverlay::paint(p, cols->x(static_cast<double>(*s.fields().pointerHz)), badge, cpu.width(),
                                  cpu.height());
        }
        // The badge's box lies whole inside the frame, also by the right and bottom edges.
        const QSizeF size = PointerOverlay::badgeSize(badge->text);
        const ChartPoint corner = PointerPlacement::badgeAt(badge->mouse, 480, 199, size.width());
        const QRectF box(QPointF(corner.x, corner.y), size);
        EXPECT_TRUE(QRectF(0, 0, 480, 199).contains(box)) << "box " << box.x() << ", " << box.y();
        // Inside the box, clear of its text, the dark ground covers the loud rows.
        const QPoint inside(static_cast<int>(box.left() + 3), static_cast<int>(box.center().y()));
        EXPECT_NE(frame.pixel(inside), rows.pixel(inside));
        // The text as the raster engine draws it: glyph edges of the two engines round apart, and
        // the GL engine draws the box's hairline border fainter, so only the text is held close.
        const QRect text = box.adjusted(7, 3, -7, -3).toAlignedRect() & frame.rect();
        int differing = 0;
        for (int y = text.top(); y <= text.bottom(); ++y) {
            for (int x = text.left(); x <= text.right(); ++x) {
                const QRgb a = frame.pixel(x, y);
                const QRgb b = cpu.pixel(x, y);
                const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                        std::abs(qBlue(a) - qBlue(b))});
                differing += d > 48 ? 1 : 0;
            }
        }
        EXPECT_LE(differing, text.width() * text.height() / 50);
        if (differing > text.width() * text.height() / 50) {
            QDir().mkpath(references.outputDir);
            const QString base = QDir(references.outputDir).filePath(QStringLiteral("pointer_badge"));
            frame.save(base + ".png", "PNG");
            cpu.save(base + ".cpu.png", "PNG");
        }
    }
    // The mouse leaves: the rows alone again.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(r, &leave);
    h.settle();
    const QImage after = grabbed(*r);
    int differing = 0;
    testing::ImageCompare::diff(after, rows, 2, differing);
    EXPECT_EQ(differing, 0);
}

// The renderer's window sits above every widget of the window: whatever lies over the pane (the
// splash over all of it, the notice strip along its bottom) would be hidden behind it.
TEST_F(WaterfallGLTest, TheRenderersWindowGivesWayToWhatLiesOverThePane) {
    testing::SessionHarness h;
    testing::OpenSession& s = h.open();
    const v1::Capture cap = heldCapture();
    h.holdLive(s, cap);
    WaterfallView v(s);
    v.resize(480, 200);
    v.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&v));
    auto* pane = v.findChild<QWidget*>(QStringLiteral("waterfall.glPane"));
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(pane->isVisible());
    EXPECT_EQ(pane->geometry(), QRect(0, 1, 480, 199));

    struct Case {
        bool covered;
        int below;
        bool shown;
        QRect geometry;
    };
    for (const Case& c :
         {Case{true, 0, false, QRect(0, 1, 480, 199)}, Case{false, 40, true, QRect(0, 1, 480, 159)},
          Case{true, 40, false, QRect(0, 1, 480, 159)}, Case{false, 0, true, QRect(0, 1, 480, 199)},
          Case{false, 500, true, QRect(0, 1, 480, 0)}}) {
        SCOPED_TRACE(::testing::Message() << "covered " << c.covered << ", " << c.below << " px below");
        v.setCovered(c.covered);
        v.setCoveredBelow(c.below);
        EXPECT_EQ(pane->isVisible(), c.shown);
        EXPECT_EQ(pane->geometry(), c.geometry);
        // The renderer draws the overlays itself: the widgets' copies show only where it does not.
        EXPECT_EQ(v.tunedBand()->isVisible(), !c.shown);
        EXPECT_EQ(v.pointerOverlay()->isVisible(), !c.shown);
    }
}

// Run alone, under QT_XCB_GL_INTEGRATION=none: the display offers no GL at all.
TEST(WaterfallNoGLTest, ThePaneShowsTheNoWaterfallCard) {
    ASSERT_TRUE(WaterfallRenderer::unsupported());
    testing::SessionHarness h;
    testing::OpenSession& s = h.open();
    // A live link with a held capture: the window shows the radio, not its own empty card.
    const v1::Capture cap = heldCapture();
    h.holdLive(s, cap);
    ASSERT_FALSE(s.emptyWords());
    WaterfallView v(s);
    v.resize(600, 300);
    v.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&v));
    EXPECT_EQ(v.renderer(), nullptr);
    ASSERT_NE(v.card(), nullptr);
    EXPECT_TRUE(v.card()->isVisible());
    EXPECT_EQ(v.card()->headline(), "No waterfall");
    EXPECT_EQ(v.card()->detail(),
              "The waterfall needs OpenGL 3.3 or OpenGL ES 3.0, and this display offers none.");
    EXPECT_TRUE(v.tunedBand()->isVisible());
    EXPECT_TRUE(v.pointerOverlay()->isVisible());
}

} // namespace
} // namespace corvane::app

int main(int argc, char** argv) {
    corvane::app::testing::useGLDisplay();
    QApplication app(argc, argv);
    // Qt took the locale from the environment; numbers are read and written the C way, as the app does.
    const corvane::testing::ScopedLocale numbers(LC_NUMERIC, "C");
    corvane::app::Theme::applyTo(app);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
