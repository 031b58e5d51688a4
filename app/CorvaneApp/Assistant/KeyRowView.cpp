/*
 * Shows one stored key as a block of labels with two buttons. The layout is built once, and apply
 * writes a KeyRow into it, both from the constructor and from setRow. Check calls the session at
 * once, while Remove first opens a question. Confirming that reports the row through going_, hides
 * it and starts the coroutine that removes the key. A removal that fails shows the row again;
 * after one that works, KeysGroup deletes the row when a new list no longer names its provider.
 */
#include "Assistant/KeyRowView.hpp"

#include "Assistant/PlainLabel.hpp"
#include "CorvaneClient/Text/ViewIdentifier.hpp"
#include "Session/AppSession.hpp"
#include "Theme/AccessibilityTree.hpp"
#include "Theme/Theme.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane::app {

namespace {

// An empty text hides the label, so the layout leaves no gap for it.
void setKeyText(QLabel* label, const std::string& text) {
    const QString shown = qText(text);
    if (label->text() != shown) {
        label->setText(shown);
    }
    label->setVisible(!text.empty());
}

} // namespace

QColor KeyRowView::outcomeColour(KeyOutcome outcome) {
    switch (outcome) {
    case KeyOutcome::accepted:
        return Theme::good();
    case KeyOutcome::rejected:
        return Theme::recording();
    case KeyOutcome::unavailable:
        return Theme::caution();
    case KeyOutcome::unchecked:
        // Unchecked shares the faint ink with the fallback after the switch. Without a default
        // case, a compiler that warns about unhandled enumerators can point out a new outcome.
        break;
    }
    return Theme::inkFaint();
}

KeyRowView::KeyRowView(AppSession& session, const KeyRow& row, QWidget* parent)
    : QWidget(parent), session_(session),
      name_(plainLabel(QString(), Theme::Font::label(), Theme::ink(), this, false)),
      label_(plainLabel(QString(), Theme::Font::label(), Theme::inkTertiary(), this, false)),
      masked_(plainLabel(QString(), Theme::Font::value(), Theme::inkSecondary(), this, false)),
      endpoint_(plainLabel(QString(), Theme::Font::valueSmall(), Theme::inkMuted(), this, false)),
      ages_(plainLabel(QString(), Theme::Font::footnote(), Theme::inkFaint(), this, false)),
      outcome_(plainLabel(QString(), Theme::Font::footnote(), Theme::inkFaint(), this, false)),
      checked_(plainLabel(QString(), Theme::Font::footnote(), Theme::inkFaint(), this, false)),
      message_(plainLabel(QString(), Theme::Font::footnote(), Theme::inkTertiary(), this)),
      check_(new QPushButton(QStringLiteral("Check"), this)),
      remove_(new QPushButton(QStringLiteral("Remove"), this)) {
    // The object names come from the provider given here and apply does not renew them, so a row
    // has to stay with one provider. KeysGroup keeps to that by looking its rows up by provider.
    const QString id = QStringLiteral("settings.ai.key.") + qText(ViewIdentifier::slug(row.provider));
    identifiedGroup(this, id);
    check_->setObjectName(id + QStringLiteral(".check"));
    remove_->setObjectName(id + QStringLiteral(".remove"));
    outcome_->setObjectName(id + QStringLiteral(".outcome"));
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    auto* column = new QVBoxLayout();
    column->setSpacing(3);
    auto* head = new QHBoxLayout();
    head->setSpacing(8);
    head->addWidget(name_, 0, Qt::AlignBaseline);
    head->addWidget(label_, 0, Qt::AlignBaseline);
    head->addWidget(masked_, 0, Qt::AlignBaseline);
    head->addStretch(1);
    column->addLayout(head);
    column->addWidget(endpoint_);
    column->addWidget(ages_);
    auto* check = new QHBoxLayout();
    check->setSpacing(6);
    check->addWidget(outcome_, 0, Qt::AlignBaseline);
    check->addWidget(checked_, 0, Qt::AlignBaseline);
    check->addStretch(1);
    column->addLayout(check);
    column->addWidget(message_);
    line->addLayout(column, 1);
    line->addSpacing(8);
    line->addWidget(check_, 0, Qt::AlignTop);
    line->addWidget(remove_, 0, Qt::AlignTop);
    QObject::connect(check_, &QAbstractButton::clicked, this,
                     [this] { (void)session_.checkKey(row_.provider); });
    QObject::connect(remove_, &QAbstractButton::clicked, this, [this] { askToRemove(); });
    apply(row);
}

// An equal row is skipped, so a repeated key list does not rewrite the labels and descriptions.
void KeyRowView::setRow(const KeyRow& row) {
    if (row != row_) {
        apply(row);
    }
}

void KeyRowView::apply(const KeyRow& row) {
    row_ = row;
    setKeyText(name_, row.providerName);
    setKeyText(label_, row.label);
    setKeyText(masked_, row.maskedKey);
    setKeyText(endpoint_, row.endpoint);
    // The fixed words keep this text from being empty, so the label stays visible even when both
    // ages are empty. With "today" and "never" it reads "added today · last used never".
    setKeyText(ages_, "added " + row.added + " \u00B7 last used " + row.lastUsed);
    setKeyText(outcome_, std::string(AISettings::word(row.outcome)));
    // An unchecked key shows no time, whatever lastChecked holds. Only the text is emptied here;
    // the label itself is not hidden.
    checked_->setText(row.outcome == KeyOutcome::unchecked ? QString() : qText(row.lastChecked));
    setKeyText(message_, row.message);
    setColour(outcome_, outcomeColour(row.outcome));
    // Every row has a Check and a Remove: each says which key it works, in the notice's words.
    const QString key = qText(row.providerName) + QStringLiteral(" key") +
                        (row.maskedKey.empty() ? QString() : QStringLiteral(" ") + qText(row.maskedKey));
    // With the name "Foo" and the masked key "..12" this reads "Checks the Foo key ..12 with its
    // provider"; without a masked key the space before it goes too.
    keepAccessibleDescription(check_,
                              QStringLiteral("Checks the ") + key + QStringLiteral(" with its provider"));
    keepAccessibleDescription(remove_,
                              QStringLiteral("Removes the ") + key + QStringLiteral(", after asking"));
}

// The comparison is by address alone, so anything but the Remove of the row that goes, null
// included, gives Check.
QWidget* KeyRowView::sameStopAs(const KeyRowView& gone, const QWidget* focused) const {
    return focused == gone.remove_ ? static_cast<QWidget*>(remove_) : static_cast<QWidget*>(check_);
}

QWidget* KeyRowView::firstStop() const {
    return check_;
}

void KeyRowView::askToRemove() {
    // The box deletes itself on closing, which turns this QPointer null again, so a later click
    // can ask anew while a second one during the question does nothing.
    if (confirm_) {
        return;
    }
    // The row is the parent, so deleting the row also takes an open question with it.
    auto* box = new QMessageBox(this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(objectName() + QStringLiteral(".confirm"));
    // Provider names go into the text, and plain text keeps any markup in them from being
    // rendered.
    box->setTextFormat(Qt::PlainText);
    box->setIcon(QMessageBox::Warning);
    const QString title = QStringLiteral("Remove the ") + qText(row_.providerName) + QStringLiteral(" key?");
    box->setWindowTitle(title);
    box->setText(title);
    box->setInformativeText(QStringLiteral("Every job and conversation using it stops."));
    QPushButton* confirm = box->addButton(QStringLiteral("Remove"), QMessageBox::DestructiveRole);
    confirm->setObjectName(objectName() + QStringLiteral(".confirm.remove"));
    box->addButton(QMessageBox::Cancel);
    box->setDefaultButton(QMessageBox::Cancel);
    // Copied as the question opens, because setRow may replace row_ while it waits. The answer
    // then still speaks of the key that was shown when the question was asked.
    const std::string provider = row_.provider;
    // The outcome names the key as Check and Add do.
    const std::string key = row_.providerName + " key" + (row_.maskedKey.empty() ? "" : " " + row_.maskedKey);
    QObject::connect(
        box, &QMessageBox::buttonClicked, this, [this, confirm, provider, key](QAbstractButton* pressed) {
            if (pressed != confirm) {
                return;
            }
            // The row goes before the question's window does: coming back, the window
            // gives the focus to the row's neighbour, never to this Remove once more.
            if (going_) {
                going_(this);
            }
            // Hidden rather than deleted: the box that is sending this signal is a child of the
            // row, and the row must be able to come back.
            hide();
            (void)removing(QPointer<KeyRowView>(this), QPointer<AppSession>(&session_), provider, key);
        });
    confirm_ = box;
    // Opens window-modal and returns at once, so the answer arrives through buttonClicked and not
    // as a return value.
    box->open();
}

Task<> KeyRowView::removing(QPointer<KeyRowView> row, QPointer<AppSession> session, std::string provider,
                            std::string key) {
    // The coroutine may outlive the row, since a new key list can delete the row during the wait.
    // That is why the function is static, owns its strings by value and looks at the row through a
    // QPointer afterwards.
    const bool removed = co_await session->removeKey(std::move(provider), std::move(key));
    // A removal that did not go through leaves the row, still stored, to come back.
    if (!removed && row) {
        row->show();
    }
}

} // namespace corvane::app
