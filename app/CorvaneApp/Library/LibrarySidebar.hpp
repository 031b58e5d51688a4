#pragma once

#include "CorvaneClient/Recordings/RecordingLibrary.hpp"
#include "CorvaneClient/Link/SharedList.hpp"
#include "Session/SessionWatch.hpp"

#include <corvane/v1/jobs.pb.h>

#include <QWidget>

class QLabel;
class QLineEdit;

namespace corvane::app {

class AppSession;
class ChannelListModel;
class IdentifiedList;
class StoreFooter;

// The library's left column: the search over channels and transcripts, the recorded channels and
// the store footer.
class LibrarySidebar : public QWidget {
public:
    explicit LibrarySidebar(AppSession& session, QWidget* parent = nullptr);
    // Selects the channel, or goes to its transcript hit.
    void choose(const RecordingChannel& channel);
    // The channels the query (or a transcript hit) lets through, in the session's order.
    std::vector<RecordingChannel> shownChannels() const;
    IdentifiedList* list() const { return list_; }
    QLineEdit* search() const { return search_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool passes(const RecordingChannel& channel, RecordingTime now) const;
    std::vector<RecordingChannel> shownOf(const std::vector<RecordingChannel>& channels) const;
    void refresh();
    AppSession& session_;
    QWidget* searchRow_;
    QLineEdit* search_;
    QLabel* empty_;
    QLabel* notice_;
    IdentifiedList* list_;
    ChannelListModel* model_;
    StoreFooter* footer_;
    std::string seenQuery_;
    SharedList<corvane::v1::Job> jobsSeen_;
    std::vector<RecordingChannel> channels_;
    bool channelsStale_ = true;
    SessionWatch watch_;
    SessionWatch channelsWatch_;
    SessionWatch jobsWatch_;
};

} // namespace corvane::app
