/*
 * Takes a provider, label, key and perhaps an endpoint, and hands them to the session to store.
 * add() moves the key out of its field into SecretText, wipes the plain copies it made and starts
 * the coroutine adding(), which waits for the answer. finish() then either empties the other
 * fields or puts the key back for another try. adding_ spans that wait and blocks a second Add,
 * and follow() derives the button and the endpoint line from it and from the fields.
 */
#include "Assistant/AddKeyForm.hpp"

#include "Assistant/KeyFieldGuard.hpp"
#include "Assistant/PlainLabel.hpp"
#include "Assistant/SettingsField.hpp"
#include "Session/AppSession.hpp"
#include "Theme/Theme.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <string.h>

namespace corvane::app {

namespace {

// Used for the titles and for the indent of Add's row, so the button stands clear of the title
// column.
constexpr int titleWidth = 72;

// Overwrites the characters before letting them go. explicit_bzero is used because a plain memset
// just before the release may be optimised away. The length is in bytes: 10 characters of two
// bytes each make 20.
void wipe(QString& text) {
    if (!text.isEmpty()) {
        ::explicit_bzero(text.data(), static_cast<size_t>(text.size()) * sizeof(QChar));
    }
    text.clear();
}

void wipe(QByteArray& bytes) {
    if (!bytes.isEmpty()) {
        ::explicit_bzero(bytes.data(), static_cast<size_t>(bytes.size()));
    }
    bytes.clear();
}

// Spaces and tabs only, as the button's rule reads the field.
bool blank(const QString& text) {
    for (QChar c : text) {
        if (c != u' ' && c != u'\t') {
            return false;
        }
    }
    return true;
}

std::string text(const QLineEdit* field) {
    return field->text().toStdString();
}

} // namespace

AddKeyForm::AddKeyForm(AppSession& session, QWidget* parent)
    : QWidget(parent), session_(session),
      provider_(new SettingsPicker(QStringLiteral("settings.ai.add.provider"), this)),
      label_(new SettingsField(QStringLiteral("settings.ai.add.label"),
                               QStringLiteral("optional, such as home"), this)),
      key_(new SettingsField(QStringLiteral("settings.ai.add.key"), QStringLiteral("paste the key"), this)),
      endpoint_(new SettingsField(QStringLiteral("settings.ai.add.endpoint"),
                                  QStringLiteral("empty for the provider's own API"), this)),
      add_(new QPushButton(QStringLiteral("Add"), this)) {
    setObjectName(QStringLiteral("settings.ai.addForm"));
    // The id rides along as the item's data; providerID() reads it back, so the shown name is free
    // to differ.
    for (const AIProvider& p : providers()) {
        provider_->addItem(qText(p.name), qText(p.id));
    }
    provider_->setAccessibleName(QStringLiteral("Provider"));
    label_->setAccessibleName(QStringLiteral("Label"));
    endpoint_->setAccessibleName(QStringLiteral("Endpoint"));
    // Masked, offered to no completer, input method or history; the undo buffer goes with every
    // emptying (setText, never clear).
    key_->setAccessibleName(QStringLiteral("Key"));
    key_->setEchoMode(QLineEdit::Password);
    key_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                              Qt::ImhNoAutoUppercase);
    key_->setContextMenuPolicy(Qt::NoContextMenu);
    key_->setDragEnabled(false);
    add_->setObjectName(QStringLiteral("settings.ai.add"));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(
        plainLabel(QStringLiteral("Add a key"), Theme::Font::label(), Theme::inkSecondary(), this));
    column->addWidget(field(QStringLiteral("Provider"), provider_));
    column->addWidget(field(QStringLiteral("Label"), label_));
    column->addWidget(field(QStringLiteral("Key"), key_));
    endpointLine_ = field(QStringLiteral("Endpoint"), endpoint_);
    column->addWidget(endpointLine_);
    auto* buttons = new QWidget(this);
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->addSpacing(titleWidth);
    row->addWidget(add_, 0, Qt::AlignVCenter);
    row->addWidget(
        plainLabel(QStringLiteral("Adding a key replaces any key for that provider, then checks it once."),
                   Theme::Font::footnote(), Theme::inkFaintest(), buttons),
        1, Qt::AlignVCenter);
    column->addWidget(buttons);

    // activated comes from the person's choice only, not from filling the list above; the first
    // entry is covered by the follow() at the end.
    QObject::connect(provider_, &QComboBox::activated, this, [this] { follow(); });
    QObject::connect(key_, &QLineEdit::textChanged, this, [this] { follow(); });
    QObject::connect(add_, &QAbstractButton::clicked, this, [this] { add(); });
    KeyFieldGuard::watch(this);
    follow();
}

AddKeyForm::~AddKeyForm() {
    // Pairs with the watch in the constructor, so the guard is not left with a form that is gone.
    KeyFieldGuard::forget(this);
    // Done in the destructor's body while the child widgets still exist; QWidget's own destructor
    // deletes them afterwards.
    emptyKey();
}

std::vector<AIProvider> AddKeyForm::providers() {
    std::vector<AIProvider> out;
    for (const AIProvider& p : ProviderCatalog::all()) {
        if (p.reach.needsKey()) {
            out.push_back(p);
        }
    }
    return out;
}

QWidget* AddKeyForm::field(const QString& title, QWidget* control) {
    auto* line = new QWidget(this);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    QLabel* name = plainLabel(title, Theme::Font::label(), Theme::inkTertiary(), line, false);
    name->setFixedWidth(titleWidth);
    name->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // A screen reader hears the title with the control (on Linux a picker's label is only its buddy).
    name->setBuddy(control);
    row->addWidget(name, 0, Qt::AlignVCenter);
    // The picker keeps its natural width and a stretch fills the rest of its line; the text fields
    // take the whole width.
    row->addWidget(control, control == provider_ ? 0 : 1, Qt::AlignVCenter);
    if (control == provider_) {
        row->addStretch(1);
    }
    return line;
}

QWidget* AddKeyForm::firstStop() const {
    return provider_;
}

std::string AddKeyForm::providerID() const {
    return provider_->currentData().toString().toStdString();
}

// Sets the button and the endpoint line from the current state alone, so it can be called after
// any change. An id the catalogue does not know gives a null provider, which hides the endpoint.
void AddKeyForm::follow() {
    const AIProvider* p = ProviderCatalog::provider(providerID(), ProviderCatalog::all());
    endpointLine_->setVisible(p && p->takesEndpoint);
    add_->setText(adding_ ? QStringLiteral("Checking\u2026") : QStringLiteral("Add"));
    add_->setEnabled(!adding_ && !blank(key_->text()));
}

void AddKeyForm::add() {
    // Tested here too and not only through the greyed button, since add() is public and can be
    // called directly.
    if (adding_ || blank(key_->text())) {
        return;
    }
    // Set before the field is emptied below: that emptying runs follow() through textChanged,
    // which then already shows the check under way.
    adding_ = true;
    // Add goes grey until the check is back and the field is filled again: the focus goes back to the
    // key field beside it rather than wherever Qt would throw it.
    if (add_->hasFocus()) {
        key_->setFocus(Qt::OtherFocusReason);
    }
    QString whole = key_->text();
    key_->setText(QString());
    QString trimmed = whole.trimmed();
    // Its last four, as the daemon shows them: the row shows this key once it holds it.
    const std::string masked = AISettings::maskedKey(trimmed.right(4).toStdString());
    QByteArray utf8 = trimmed.toUtf8();
    SecretText key(std::string(utf8.constData(), static_cast<size_t>(utf8.size())));
    // A second copy for finish(), since the first is moved into the session's call and is gone if
    // the add fails.
    SecretText restore(std::string(key.view()));
    wipe(whole);
    wipe(trimmed);
    wipe(utf8);
    const std::string provider = providerID();
    const AIProvider* p = ProviderCatalog::provider(provider, ProviderCatalog::all());
    // Text typed for one provider stays in the field when another is chosen and the line is
    // hidden, so it is sent only for a provider that takes an endpoint.
    const std::string endpoint = p && p->takesEndpoint ? text(endpoint_) : std::string();
    follow();
    (void)adding(QPointer<AddKeyForm>(this), &session_, provider, std::move(key), std::move(restore),
                 text(label_), endpoint, masked);
}

// Static, with everything it needs passed by value, because the form may be destroyed during the
// wait. The QPointer is then null and the outcome is dropped, though the key may well have been
// stored. landed_ runs after finish(), so the form is ready for the next key by then.
Task<> AddKeyForm::adding(QPointer<AddKeyForm> form, AppSession* session, std::string provider,
                          SecretText key, SecretText restore, std::string label, std::string endpoint,
                          std::string masked) {
    auto call = session->addKey(provider, std::move(key), std::move(label), std::move(endpoint));
    const bool stored = co_await call;
    if (form) {
        form->finish(stored, restore);
        if (stored && form->landed_) {
            form->landed_(provider, masked);
        }
    }
}

// On failure the label and endpoint stay as typed, so a retry needs nothing entered again.
void AddKeyForm::finish(bool stored, const SecretText& restore) {
    if (stored) {
        label_->setText(QString());
        endpoint_->setText(QString());
    } else if (isVisible()) {
        // A form closed meanwhile stays empty: the key never waits in a hidden field.
        key_->setText(
            QString::fromUtf8(restore.view().data(), static_cast<qsizetype>(restore.view().size())));
    }
    // Cleared only after the fields are set: the follow() that a refilled key triggers still sees
    // the check running, and the one below enables Add.
    adding_ = false;
    follow();
}

// An empty field is left alone, so repeated calls from the guard, hiding and the destructor cost
// nothing. Otherwise the change also greys Add through follow().
void AddKeyForm::emptyKey() {
    if (!key_->text().isEmpty()) {
        key_->setText(QString());
    }
}

void AddKeyForm::hideEvent(QHideEvent* event) {
    emptyKey();
    QWidget::hideEvent(event);
}

} // namespace corvane::app
