/*
 * Keeps two window-modal dialogs in step with two optional session fields, transcribeAsk and
 * transcribeAgainFor. SpeechDialogs::follow() compares each field with a guarded pointer to its
 * dialog, then opens or closes to match, while the end of a dialog clears its field through the
 * session. The model sheet passes a recording and a model to askTranscribe(); the question box, on
 * a click on Transcribe, passes its ask to TranscriptionTold, which makes the actual request.
 */
#include "Library/SpeechDialogs.hpp"

#include "CorvaneClient/Assistant/AISettings.hpp"
#include "CorvaneClient/Recordings/SpeechRecords.hpp"
#include "Library/LibraryWords.hpp"
#include "Library/TranscriptionTold.hpp"
#include "Session/AppSession.hpp"
#include "Theme/ChoiceList.hpp"
#include "Theme/Theme.hpp"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane::app {

namespace {

// Spaces and tabs off both ends; line breaks stay.
std::string trimmedBlanks(const std::string& s) {
    // An empty or all-blank string has no first character to keep; leaving early keeps npos out of
    // substr(), which would throw.
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    // For " ab " the first kept index is 1 and the last is 2, so 2 - 1 + 1 = 2 characters remain.
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

} // namespace

// The session is held by reference and must outlive the sheet. The recording's ID is kept as a
// copy, so it stays valid after the session's field is cleared.
TranscribeAgainSheet::TranscribeAgainSheet(AppSession& session, std::string recordingID, QWidget* parent)
    : QDialog(parent), session_(session), recordingID_(std::move(recordingID)) {
    setObjectName(QStringLiteral("library.sheet"));
    setWindowTitle(QStringLiteral("Transcribe again"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(380);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Theme::panel());
    setPalette(pal);
    setAutoFillBackground(true);
    // Read once: a later change to the AI settings does not alter an open sheet. The current model
    // is kept so that chosenModel() can tell an unchanged choice.
    const SpeechRecords::Models offered = SpeechRecords::models(session.fields().state.ai, ProviderCatalog::all());
    current_ = offered.current;

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    auto* title = new QLabel(QStringLiteral("Transcribe again"), this);
    title->setFont(Theme::Font::title());
    QPalette tp = title->palette();
    tp.setColor(QPalette::WindowText, Theme::ink());
    title->setPalette(tp);
    column->addWidget(title);
    auto* words = new QLabel(QStringLiteral("The earlier words stay; the Library shows the newest. The model chosen here is "
                                            "the speech model for later jobs too."),
                             this);
    words->setWordWrap(true);
    words->setFont(Theme::Font::label());
    QPalette wp = words->palette();
    wp.setColor(QPalette::WindowText, Theme::inkMuted());
    words->setPalette(wp);
    column->addWidget(words);

    auto* form = new QFormLayout();
    models_ = new QComboBox(this);
    models_->setObjectName(QStringLiteral("library.sheet.model"));
    for (const std::string& m : offered.offered) {
        models_->addItem(LibraryWords::q(m), LibraryWords::q(m));
    }
    models_->addItem(QStringLiteral("Custom\u2026"));
    // The custom entry is known by this flag, not by its text or position. The other items lack
    // the role, and an absent value reads as false.
    models_->setItemData(models_->count() - 1, true, CustomRole);
    // Heard with its model after the label, and picked through the bus as by a click.
    followsPicks(models_);
    form->addRow(QStringLiteral("Model"), models_);
    typed_ = new QLineEdit(this);
    typed_->setObjectName(QStringLiteral("library.sheet.custom"));
    form->addRow(QStringLiteral("Model"), typed_);
    column->addLayout(form);

    auto* buttons = new QDialogButtonBox(this);
    cancel_ = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel_->setObjectName(QStringLiteral("library.sheet.cancel"));
    continue_ = buttons->addButton(QStringLiteral("Continue"), QDialogButtonBox::AcceptRole);
    continue_->setObjectName(QStringLiteral("library.sheet.continue"));
    continue_->setDefault(true);
    column->addWidget(buttons);

    QObject::connect(models_, &QComboBox::currentIndexChanged, this, [this] { follow(); });
    QObject::connect(typed_, &QLineEdit::textChanged, this, [this] { follow(); });
    QObject::connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        // Acceptance is checked against the button's state, so a blank custom name cannot pass,
        // however the signal was raised.
        if (!continue_->isEnabled()) {
            return;
        }
        // Copies are taken before accept(), because SpeechDialogs sets the sheet to delete itself
        // on close and nothing afterwards should read its members. accept() does not emit
        // rejected, so the field is cleared by hand, and before askTranscribe() so that the
        // sheet's request is over when the question is asked for.
        const std::string model = chosenModel();
        const std::string id = recordingID_;
        AppSession& s = session_;
        accept();
        s.setTranscribeAgainFor(std::nullopt);
        s.askTranscribe(id, model);
    });
    QObject::connect(buttons, &QDialogButtonBox::rejected, this, [this] { reject(); });
    // Cancel, Escape and the title bar's close all end in rejected, so this one connection clears
    // the request for each of them.
    QObject::connect(this, &QDialog::rejected, this, [this] { session_.setTranscribeAgainFor(std::nullopt); });
    // Index 0 is usually current already and then emits no change, hence the direct call to
    // follow(). With no models offered, index 0 is the custom entry and the text field shows at
    // once.
    models_->setCurrentIndex(0);
    follow();
}

// A picked and a typed name are compared alike: with "whisper-1" current, typing " whisper-1 " is
// trimmed and gives an empty string. A blank custom name gives an empty string too, which is why
// follow() disables Continue for it.
std::string TranscribeAgainSheet::chosenModel() const {
    std::string model;
    if (models_->currentData(CustomRole).toBool()) {
        model = trimmedBlanks(typed_->text().toStdString());
    } else {
        model = models_->currentData().toString().toStdString();
    }
    return model == current_ ? std::string() : model;
}

void TranscribeAgainSheet::follow() {
    const bool custom = models_->currentData(CustomRole).toBool();
    typed_->setVisible(custom);
    // The form layout keeps the row's label as a widget of its own, so hiding the field alone
    // would leave a second "Model" standing beside nothing.
    if (auto* form = findChild<QFormLayout*>()) {
        if (QWidget* label = form->labelForField(typed_)) {
            label->setVisible(custom);
        }
    }
    continue_->setEnabled(!custom || !trimmedBlanks(typed_->text().toStdString()).empty());
}

// The dialogs open on over's window, so over must not be null; it also owns this object as its
// QObject parent. The direct follow() picks up a request that was set before the watch existed.
SpeechDialogs::SpeechDialogs(AppSession& session, QWidget* over)
    : QObject(over), session_(session), over_(over), told_(new TranscriptionTold(session, over)),
      watch_(session, {Field::transcribeAsk, Field::transcribeAgainFor}, [this] { follow(); }) {
    follow();
}

// Works from the present state rather than from what changed, so repeated calls do no harm: a
// dialog already open for its field is left alone. The QPointers turn null when a dialog deletes
// itself, which lets the next request open a new one.
void SpeechDialogs::follow() {
    const SessionFields& f = session_.fields();
    if (f.transcribeAsk && !question_) {
        // The click handler captures this copy, so start() has its recording and model whether or
        // not finished has already cleared the session's ask.
        const TranscribeAsk ask = *f.transcribeAsk;
        auto* box = new QMessageBox(over_->window());
        box->setObjectName(QStringLiteral("library.question"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::WindowModal);
        // The question can carry a model name typed by hand; as plain text, characters that look
        // like markup are shown as written.
        box->setTextFormat(Qt::PlainText);
        // The question is the title; the text repeats it, since a window manager may elide or hide
        // a dialog's caption and the question must always be read.
        box->setWindowTitle(LibraryWords::q(ask.question));
        box->setText(LibraryWords::q(ask.question));
        box->setInformativeText(QStringLiteral("Nothing is sent until you choose Transcribe."));
        QPushButton* go = box->addButton(QStringLiteral("Transcribe"), QMessageBox::AcceptRole);
        go->setObjectName(QStringLiteral("library.question.transcribe"));
        QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        cancel->setObjectName(QStringLiteral("library.question.cancel"));
        // A Return carried over from the sheet must not send audio: only a click on Transcribe does.
        box->setDefaultButton(cancel);
        // Cancel stands for Escape, the title bar's close and the close() further down.
        // QMessageBox ignores a close when it has no escape button.
        box->setEscapeButton(cancel);
        // An auto-default button takes over Return while it has the focus; without this, tabbing
        // to Transcribe would let Return press it.
        go->setAutoDefault(false);
        QObject::connect(go, &QPushButton::clicked, this,
                         [this, ask] { told_->start(ask.recordingID, ask.model, ask.question); });
        // finished follows either button as well as a plain close, so the ask is cleared however
        // the box ends.
        QObject::connect(box, &QMessageBox::finished, this, [this] { session_.cancelTranscribe(); });
        question_ = box;
        box->open();
    } else if (!f.transcribeAsk && question_) {
        // The ask was withdrawn elsewhere. Closing emits finished, so cancelTranscribe() runs once
        // more with the ask already empty.
        question_->close();
    }
    if (f.transcribeAgainFor && !sheet_) {
        auto* sheet = new TranscribeAgainSheet(session_, *f.transcribeAgainFor, over_->window());
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet_ = sheet;
        sheet->open();
    } else if (!f.transcribeAgainFor && sheet_) {
        sheet_->close();
    }
}

} // namespace corvane::app
