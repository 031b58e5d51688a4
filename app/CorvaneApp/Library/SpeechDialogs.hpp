#pragma once

#include "Session/SessionWatch.hpp"

#include <QDialog>
#include <QObject>
#include <QPointer>

#include <string>

class QComboBox;
class QDialogButtonBox;
class QLineEdit;
#include <QMessageBox>
class QPushButton;

namespace corvane::app {

class AppSession;

// The model sheet of "Transcribe again…": a model offered, or one typed under "Custom…".
class TranscribeAgainSheet : public QDialog {
public:
    static constexpr int CustomRole = Qt::UserRole + 1;
    TranscribeAgainSheet(AppSession& session, std::string recordingID, QWidget* parent = nullptr);
    QComboBox* models() const { return models_; }
    QLineEdit* typed() const { return typed_; }
    QPushButton* proceed() const { return continue_; }
    QPushButton* cancel() const { return cancel_; }
    // The model Continue sends now: empty for the current one.
    std::string chosenModel() const;

private:
    void follow();
    AppSession& session_;
    std::string recordingID_;
    std::string current_;
    QComboBox* models_;
    QLineEdit* typed_;
    QPushButton* continue_;
    QPushButton* cancel_;
};

// Opens the transcription question and the model sheet over the library while the session asks for
// them; closing either clears what asked.
class TranscriptionTold;

class SpeechDialogs : public QObject {
public:
    SpeechDialogs(AppSession& session, QWidget* over);
    QMessageBox* question() const { return question_; }
    TranscribeAgainSheet* sheet() const { return sheet_; }

private:
    void follow();
    AppSession& session_;
    QWidget* over_;
    TranscriptionTold* told_;
    QPointer<QMessageBox> question_;
    QPointer<TranscribeAgainSheet> sheet_;
    SessionWatch watch_;
};

} // namespace corvane::app
