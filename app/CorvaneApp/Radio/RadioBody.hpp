#pragma once

#include "Session/SessionWatch.hpp"

#include <QWidget>

class QHBoxLayout;

namespace corvane::app {

class AppSession;
class EmptyWords;
class InspectorView;
class NoticeStrip;

// The radio place: the sidebar, the canvas (band rail, spectrum, waterfall and its gutter, with the
// empty card and the notice strip over it), the inspector while shown, and the transport bar under
// the whole row, at their fixed sizes with one-point rules between.
class RadioBody : public QWidget {
public:
    static constexpr int sidebarWidth = 236;
    static constexpr int railHeight = 40;
    static constexpr int spectrumHeight = 150;
    static constexpr int gutterWidth = 65;
    static constexpr int inspectorWidth = 312;
    static constexpr int transportHeight = 88;

    explicit RadioBody(AppSession& session, QWidget* parent = nullptr);
    EmptyWords* emptyWords() const { return empty_; }
    NoticeStrip* noticeStrip() const { return notice_; }
    // A widget of the window lies over the whole body (the splash).
    void setDisplaysCovered(bool covered);

private:
    class Canvas;
    void followInspector();
    void followEmpty();

    AppSession& session_;
    QWidget* inspectorRule_;
    // Built anew each time the column is shown, gone once hidden: no edit outlives a hide.
    InspectorView* inspector_ = nullptr;
    QHBoxLayout* row_ = nullptr;
    EmptyWords* empty_;
    NoticeStrip* notice_;
    Canvas* canvas_ = nullptr;
    SessionWatch inspectorWatch_;
    SessionWatch emptyWatch_;
};

} // namespace corvane::app
