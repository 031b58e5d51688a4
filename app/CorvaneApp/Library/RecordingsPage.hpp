#pragma once

#include "CorvaneClient/Link/SharedList.hpp"
#include "Session/SessionWatch.hpp"

#include <corvane/v1/jobs.pb.h>

#include <QWidget>

#include <optional>
#include <string>

class QLabel;

namespace corvane::app {

class AppSession;
class PageModel;
class PageView;
class RecordingsPageHeader;
class SavePanel;

// The library's middle column: the selected channel's header and its days, or the notice of a
// channel that is gone.
class RecordingsPage : public QWidget {
public:
    RecordingsPage(AppSession& session, SavePanel*& panel, QWidget* parent = nullptr);
    ~RecordingsPage() override;
    PageView* list() const { return view_; }
    PageModel& model() const { return *model_; }
    RecordingsPageHeader* header() const { return header_; }
    QLabel* notice() const { return notice_; }
    // How often the page model was rebuilt, for the tests and benches.
    int rebuilds() const { return rebuilds_; }
    // Builds the page model now from the session.
    void rebuild();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void changed(bool inputs);
    void repaintPlaying();
    void repaintGraphed();
    std::optional<std::string> scrollTarget() const;
    AppSession& session_;
    std::unique_ptr<PageModel> model_;
    RecordingsPageHeader* header_;
    QWidget* rule_;
    PageView* view_;
    QLabel* notice_;
    SharedList<corvane::v1::Job> jobsSeen_;
    std::optional<std::string> lastTarget_;
    std::optional<std::string> pendingScroll_;
    std::optional<std::string> playingSeen_;
    size_t graphsSeen_ = 0;
    int rebuilds_ = 0;
    SessionWatch inputs_;
    SessionWatch looks_;
    SessionWatch graphs_;
};

} // namespace corvane::app
