#include "Radio/Inspector/MeasurementsSection.hpp"

namespace corvane::app {

MeasurementsSection::MeasurementsSection(AppSession& session, QWidget* parent) : QWidget(parent), session_(session) {
    setObjectName(QStringLiteral("inspector.measurements"));
}

} // namespace corvane::app
