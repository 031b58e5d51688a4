#pragma once

#include "Session/SessionWatch.hpp"

#include <QObject>
#include <QPointer>
#include <QString>

#include <map>
#include <optional>
#include <string>

class QWidget;

namespace corvane::app {

class AppSession;

// Starts the transcriptions a person asks for in the library and tells their start and their end in
// the question's words ("Transcribing 3 parts … with whisper-1"). A failure, at the start or later,
// is the session's notice to tell.
class TranscriptionTold : public QObject {
public:
    TranscriptionTold(AppSession& session, QWidget* over);
    void start(const std::string& recordingID, const std::string& model, const std::string& question);

private:
    struct Followed {
        QString what;                      // "3 parts (0.4 min of squelch-open audio) with whisper-1"
        std::optional<std::string> before; // the recording's transcription job before this one
    };
    void follow();
    std::optional<std::string> jobOf(const std::string& recordingID) const;
    AppSession& session_;
    QPointer<QWidget> over_;
    std::map<std::string, Followed> followed_;
    SessionWatch jobs_;
};

} // namespace corvane::app
