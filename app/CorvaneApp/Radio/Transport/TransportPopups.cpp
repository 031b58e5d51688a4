/*
 * Fills the mode and width buttons from the held channel and sends what is picked to the session.
 * Both blocks work alike: the constructor gives the button one function that words a value and one
 * that sends it, then follow() presents choices, current value and channel id, at once and again
 * on each change of channelFields. The button carries plain 64-bit integers, so the functions cast
 * them back to the session's types.
 */
#include "Radio/Transport/TransportPopups.hpp"

#include "CorvaneClient/Readings/TransportChoices.hpp"
#include "CorvaneClient/Text/DemodMode.hpp"
#include "CorvaneClient/Text/Frequency.hpp"
#include "Radio/Transport/PopupButton.hpp"
#include "Session/AppSession.hpp"

namespace corvane::app {

namespace {

const FieldSet channelFields = {Field::heldChannel, Field::heldCapture, Field::state};

// Empty without a channel, so present() gets an id in either case.
std::string channelID(const std::optional<v1::Channel>& ch) {
    return ch ? ch->channel_id() : std::string();
}

} // namespace

// The button is made in the base class's arguments, before any member exists, so its function
// captures the session parameter and not this. content() then hands the same button back, which is
// why the cast holds.
ModePopup::ModePopup(AppSession& session, QWidget* parent)
    : Block(QStringLiteral("Mode"),
            new PopupButton(
                QStringLiteral("Mode"),
                [](PopupButton::Value v) {
                    return QString::fromStdString(DemodMode::word(static_cast<int>(v)));
                },
                [&session](PopupButton::Value v) { session.setMode(static_cast<v1::DemodMode>(v)); }),
            parent),
      session_(session), button_(static_cast<PopupButton*>(content())),
      watch_(session, channelFields, [this] { follow(); }) {
    setObjectName(QStringLiteral("ModePopup"));
    button_->setObjectName(QStringLiteral("transport.mode"));
    follow();
}

void ModePopup::follow() {
    const auto ch = session_.channel();
    std::vector<PopupButton::Value> choices;
    for (const auto m : TransportChoices::modes()) {
        choices.push_back(m);
    }
    button_->present(std::move(choices), TransportChoices::mode(ch), channelID(ch));
    button_->setEnabled(ch.has_value());
}

WidthPopup::WidthPopup(AppSession& session, QWidget* parent)
    : Block(QStringLiteral("Width"),
            new PopupButton(
                QStringLiteral("Width"),
                [](PopupButton::Value v) {
                    return QString::fromStdString(Frequency::width(static_cast<uint32_t>(v)));
                },
                [&session](PopupButton::Value v) { session.setBandwidth(static_cast<uint32_t>(v)); }),
            parent),
      session_(session), button_(static_cast<PopupButton*>(content())),
      watch_(session, channelFields, [this] { follow(); }) {
    setObjectName(QStringLiteral("WidthPopup"));
    button_->setObjectName(QStringLiteral("transport.width"));
    follow();
}

void WidthPopup::follow() {
    const auto ch = session_.channel();
    const uint32_t current = TransportChoices::width(ch);
    std::vector<PopupButton::Value> choices;
    // Built anew each time, as the widths depend on the mode: a change of mode changes this list
    // too.
    for (const uint32_t w : TransportChoices::widths(TransportChoices::mode(ch), current)) {
        choices.push_back(w);
    }
    button_->present(std::move(choices), current, channelID(ch));
    button_->setEnabled(ch.has_value());
}

} // namespace corvane::app
