/*
 * Wraps the measurements in a disclosure row whose open state lives in the preferences rather than
 * in a member here. The row gets a getter and setter for that state and a factory for its content,
 * all holding the session by reference, so the session must outlive this widget.
 */
#include "Radio/Inspector/MeasurementsSection.hpp"

#include "Radio/Inspector/DisclosureRow.hpp"
#include "Radio/Inspector/MeasurementsGroup.hpp"
#include "Session/AppSession.hpp"

#include <QVBoxLayout>

namespace corvane::app {

MeasurementsSection::MeasurementsSection(AppSession& session, QWidget* parent)
    : QWidget(parent), row_(nullptr) {
    setObjectName(QStringLiteral("inspector.measurements"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Straight to the preferences each time: the stored value is the one state there is.
    DisclosureRow::Binding open{
        [&session] {
            const auto& prefs = session.services().preferences;
            // Without preferences, or with nothing stored yet, the section counts as closed.
            return prefs && prefs->boolean(openKey).value_or(false);
        },
        [&session](bool value) {
            if (const auto& prefs = session.services().preferences) {
                prefs->setBoolean(openKey, value);
            }
        },
    };
    row_ = new DisclosureRow(
        QStringLiteral("Measurements"), QStringLiteral("dBFS"), std::move(open),
        [&session](QWidget* parent) { return new MeasurementsGroup(session, parent); }, this);
    column->addWidget(row_);
}

} // namespace corvane::app
