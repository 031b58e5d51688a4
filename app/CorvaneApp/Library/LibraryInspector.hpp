#pragma once

#include "CorvaneClient/Link/SharedList.hpp"
#include "CorvaneClient/Recordings/RecordingPages.hpp"
#include "Session/SessionWatch.hpp"

#include <corvane/v1/ai.pb.h>
#include <corvane/v1/jobs.pb.h>

#include <QPointer>
#include <QWidget>

#include <string>
#include <vector>

#include <QMessageBox>
class QHBoxLayout;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace corvane::app {

class AppSession;
class SavePanel;

// The library's right column: the inspected part, else the selected channel's summary, else an
// empty panel. Its contents are made again only when what they show changed.
class LibraryInspector : public QWidget {
public:
    LibraryInspector(AppSession& session, SavePanel*& panel, QWidget* parent = nullptr);
    // "part", "channel" or "empty".
    QString showing() const { return showing_; }
    // The open delete alert, if any.
    QMessageBox* deleteAlert() const { return alert_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void buildPart();
    // Another part of the same shape: the words changed where they stand.
    void updatePart();
    // The part now shown is of another recording than the one before.
    void recordingChanged();
    void buildChannel();
    void askDelete();
    // Puts the new content's controls where the inspector stands in the Tab order.
    void orderTabs();
    // Gives the focus to the control of that objectName in the new content, else to its first
    // control; false when it has none.
    bool handFocus(const QString& name);
    AppSession& session_;
    SavePanel*& panel_;
    QVBoxLayout* column_;
    QWidget* content_ = nullptr;
    QString showing_;
    std::string signature_;
    // What the part's content is made of, its words aside.
    std::string shape_;
    // The part shown and the labels its words go in.
    struct Shown {
        std::string uri;
        RecordingGroup group;
        QLabel* heading = nullptr;
        QLabel* time = nullptr;
        std::vector<QLabel*> levels;
        std::vector<QLabel*> recording;
        QLabel* clipped = nullptr;
        QLabel* dropped = nullptr;
        QToolButton* playAll = nullptr;
        QLabel* deleteLine = nullptr;
        QPushButton* remove = nullptr;
        QHBoxLayout* speech = nullptr;
    } shown_;
    QPointer<QMessageBox> alert_;
    SharedList<corvane::v1::Job> jobsSeen_;
    corvane::v1::AIState aiSeen_;
    SessionWatch watch_;
    SessionWatch stateWatch_;
};

} // namespace corvane::app
