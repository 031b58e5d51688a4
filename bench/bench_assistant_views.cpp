// The assistant panel offscreen on one core, each figure beside its peer in the same run: a new
// copy of a 200-turn conversation with only the last turn changed against folding it alone (and the
// events that reach unchanged turns' widgets, which should be none), the first build against the
// same fold, a wheel step through 1,000 turns against a repaint that scrolls nothing, and the
// waiting row's share of a core against the same panel idle, with its ticks while hidden.
#include "Assistant/AssistantColumn.hpp"
#include "Assistant/AssistantPanel.hpp"
#include "Assistant/AssistantTranscript.hpp"
#include "Assistant/WaitingRow.hpp"
#include "OffscreenPlatform.hpp"
#include "SessionHarness.hpp"
#include "Theme/Theme.hpp"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <time.h>

#include <chrono>
#include <set>
#include <string>

namespace {

namespace v1 = corvane::v1;
using namespace corvane::app;

constexpr int kPanelHeight = 720;

int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Turns alternate between the person and the assistant; every fourth reply made two tool calls.
v1::Conversation conversation(int turns, v1::ConversationState state = v1::CONVERSATION_IDLE) {
    v1::Conversation c;
    c.set_conversation_id("conv_1");
    c.set_state(state);
    c.set_seq(1);
    c.set_last_turn_at_ns(nowNs());
    for (int t = 0; t < turns; ++t) {
        v1::Turn* turn = c.add_turns();
        turn->set_turn_id("t" + std::to_string(t));
        const bool user = t % 2 == 0;
        turn->set_role(user ? v1::ROLE_USER : v1::ROLE_ASSISTANT);
        turn->set_text(user ? "what is active on two metres right now?"
                            : "Two repeaters are busy: GB3WH on 145.725 MHz and GB3TD on 145.7875 MHz.");
        for (int i = 0; !user && t % 8 == 1 && i < 2; ++i) {
            v1::ToolCall* call = turn->add_tools();
            call->set_call_id("c" + std::to_string(t) + "_" + std::to_string(i));
            call->set_tool(i ? "tune" : "scan");
            call->set_arguments_json(R"({"band":"2m","frequency":"145.725"})");
            call->set_state(v1::TOOL_CALL_DONE);
            call->set_result_text("tuned chan_1 to 145.725 MHz");
        }
    }
    return c;
}

void hold(testing::OpenSession& s, v1::Conversation c) {
    s.store(Field::conversation, s.f_.conversation, std::optional(std::move(c)), [](const auto&) {});
}

// What reaches widgets of the turns not changed: layouts and updates asked for, and paints (a
// turn on screen repaints when the transcript scrolls to keep the bottom in view).
class TouchCounter : public QObject {
public:
    std::set<const QObject*> watched;
    int64_t layouts = 0;
    int64_t paints = 0;
    bool eventFilter(QObject* o, QEvent* e) override {
        const auto t = e->type();
        if ((t == QEvent::LayoutRequest || t == QEvent::UpdateRequest) && watched.contains(o)) {
            ++layouts;
        }
        if (t == QEvent::Paint && watched.contains(o)) {
            ++paints;
        }
        return false;
    }
};

struct Shown {
    testing::SessionHarness h;
    testing::OpenSession& s = h.open();
    std::unique_ptr<AssistantPanel> panel;

    explicit Shown(const v1::Conversation& c) {
        hold(s, c);
        h.settle();
        panel = std::make_unique<AssistantPanel>(
            s, [] { return std::chrono::system_clock::now(); }, std::function<void()>());
        panel->resize(AssistantColumn::panelWidth, kPanelHeight);
        panel->show();
        QApplication::processEvents();
    }
    void settle() {
        h.settle();
        QApplication::sendPostedEvents();
        QApplication::processEvents();
    }
};

void BM_NewCopyLastTurnChanged(benchmark::State& state) {
    v1::Conversation c = conversation(200, v1::CONVERSATION_THINKING);
    Shown shown(c);
    TouchCounter counter;
    for (int t = 0; t < 199; ++t) {
        QWidget* turn = shown.panel->transcript()->turnView("t" + std::to_string(t));
        counter.watched.insert(turn);
        for (QObject* child : turn->findChildren<QObject*>()) {
            counter.watched.insert(child);
        }
    }
    // What the first show left queued is not the new copy's.
    shown.settle();
    qApp->installEventFilter(&counter);
    int64_t seq = 1;
    for (auto _ : state) {
        c.set_seq(++seq);
        c.mutable_turns(199)->set_text("Two repeaters are busy, seq " + std::to_string(seq));
        hold(shown.s, c);
        shown.settle();
    }
    qApp->removeEventFilter(&counter);
    state.counters["unchangedTurnLayouts"] = static_cast<double>(counter.layouts);
    state.counters["unchangedTurnPaints"] =
        benchmark::Counter(static_cast<double>(counter.paints), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_NewCopyLastTurnChanged)->Unit(benchmark::kMicrosecond);

// The peer: the display model of the same copy, which the panel folds on every change.
void BM_FoldOf200Turns(benchmark::State& state) {
    const v1::Conversation c = conversation(200, v1::CONVERSATION_THINKING);
    for (auto _ : state) {
        benchmark::DoNotOptimize(ConversationView(c));
    }
}
BENCHMARK(BM_FoldOf200Turns)->Unit(benchmark::kMicrosecond);

void BM_FirstBuildOf200Turns(benchmark::State& state) {
    const v1::Conversation c = conversation(200);
    testing::SessionHarness h;
    testing::OpenSession& s = h.open();
    hold(s, c);
    h.settle();
    for (auto _ : state) {
        AssistantPanel panel(s, [] { return std::chrono::system_clock::now(); }, {});
        panel.resize(AssistantColumn::panelWidth, kPanelHeight);
        panel.show();
        QApplication::processEvents();
        benchmark::DoNotOptimize(panel.transcript());
    }
}
BENCHMARK(BM_FirstBuildOf200Turns)->Unit(benchmark::kMillisecond);

// One wheel notch through a 1,000-turn transcript and the frame it asks for; the peer repaints the
// same viewport without scrolling.
void wheel(benchmark::State& state, bool scrolls) {
    Shown shown(conversation(1000));
    QWidget* viewport = shown.panel->transcript()->viewport();
    QScrollBar* bar = shown.panel->transcript()->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    QApplication::processEvents();
    QImage frame(viewport->size(), QImage::Format_ARGB32_Premultiplied);
    int direction = 1;
    for (auto _ : state) {
        if (scrolls) {
            const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
            QWheelEvent e(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120 * direction), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(viewport, &e);
            direction = -direction;
        }
        QApplication::processEvents();
        QPainter p(&frame);
        viewport->render(&p);
        p.end();
        benchmark::DoNotOptimize(frame.constBits());
    }
    state.counters["scrollRange"] = bar->maximum();
}
void BM_WheelStepThrough1000Turns(benchmark::State& state) {
    wheel(state, true);
}
void BM_RepaintOf1000Turns(benchmark::State& state) {
    wheel(state, false);
}
BENCHMARK(BM_WheelStepThrough1000Turns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepaintOf1000Turns)->Unit(benchmark::kMillisecond);

// The event loop for ms of wall time, sleeping while nothing is due.
void runFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double cpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The process's share of a core while the panel is on screen for 3 s: waiting on the model (the
// row ticks each second with its spinner) or idle (the peer). Then hidden, the row's paints.
void waitingShare(benchmark::State& state, bool waiting) {
    v1::Conversation c = conversation(1, waiting ? v1::CONVERSATION_THINKING : v1::CONVERSATION_IDLE);
    Shown shown(c);
    WaitingRow* row = shown.panel->transcript()->waitingRow();
    for (auto _ : state) {
        const double cpu = cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        runFor(3000);
        state.counters["coreShare%"] =
            100 * (cpuSeconds() - cpu) / (static_cast<double>(wall.elapsed()) / 1e3);
    }
    state.counters["rowShown"] = row->isVisible();
    state.counters["words"] = row->shownWords().isEmpty() ? 0 : 1;
    shown.panel->hide();
    QApplication::processEvents();
    const double cpu = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    runFor(2000);
    state.counters["hiddenShare%"] = 100 * (cpuSeconds() - cpu) / (static_cast<double>(wall.elapsed()) / 1e3);
}
void BM_WaitingRowShare(benchmark::State& state) {
    waitingShare(state, true);
}
void BM_IdlePanelShare(benchmark::State& state) {
    waitingShare(state, false);
}
BENCHMARK(BM_WaitingRowShare)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdlePanelShare)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    corvane::app::testing::useOffscreenPlatform();
    QApplication app(argc, argv);
    corvane::app::Theme::applyTo(app);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
