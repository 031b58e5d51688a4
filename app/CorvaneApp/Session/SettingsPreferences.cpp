/*
 * Keeps typed preferences under string keys in one QSettings. A value set in this process can come
 * back with its own type, while one loaded from the settings file comes back as text, so the
 * boolean and integer getters try the type first and then parse the text. Whatever fits neither
 * reads as nullopt.
 */
#include "Session/SettingsPreferences.hpp"

#include <QSettings>
#include <QString>
#include <QVariant>

#include <charconv>

namespace corvane::app {

namespace {

QString key(const std::string& k) {
    return QString::fromStdString(k);
}

} // namespace

SettingsPreferences::SettingsPreferences() : settings_(std::make_unique<QSettings>("Corvane", "Corvane")) {}

SettingsPreferences::~SettingsPreferences() = default;

std::optional<std::string> SettingsPreferences::text(const std::string& k) const {
    const QVariant v = settings_->value(key(k));
    if (!v.isValid() || v.typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    return v.toString().toStdString();
}

// QVariant::toBool reads any unknown text as true; only the two words count here.
std::optional<bool> SettingsPreferences::boolean(const std::string& k) const {
    const QVariant v = settings_->value(key(k));
    if (v.typeId() == QMetaType::Bool) {
        return v.toBool();
    }
    const auto t = text(k);
    // A missing value equals neither word and ends as nullopt, as do "1" and "True".
    if (t == "true") {
        return true;
    }
    if (t == "false") {
        return false;
    }
    return std::nullopt;
}

std::optional<int64_t> SettingsPreferences::integer(const std::string& k) const {
    const QVariant v = settings_->value(key(k));
    if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int) {
        return v.toLongLong();
    }
    const auto t = text(k);
    if (!t) {
        return std::nullopt;
    }
    int64_t n = 0;
    const auto [end, ec] = std::from_chars(t->data(), t->data() + t->size(), n);
    // The whole text has to be the number: "12" gives 12, while "12 kHz", "+5", an empty text or a
    // value beyond int64_t gives nullopt.
    if (ec != std::errc() || end != t->data() + t->size()) {
        return std::nullopt;
    }
    return n;
}

void SettingsPreferences::setText(const std::string& k, const std::string& value) {
    settings_->setValue(key(k), QString::fromStdString(value));
    settings_->sync();
}

void SettingsPreferences::setBoolean(const std::string& k, bool value) {
    settings_->setValue(key(k), value);
    settings_->sync();
}

void SettingsPreferences::setInteger(const std::string& k, int64_t value) {
    // Where int64_t is long, QVariant would hold it as Long, which integer() does not accept; a
    // qlonglong comes back as LongLong.
    settings_->setValue(key(k), QVariant::fromValue<qlonglong>(value));
    settings_->sync();
}

} // namespace corvane::app
