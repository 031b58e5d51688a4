#pragma once

#include <QLabel>

namespace corvane::app {

// The small capitals heading that opens a group of controls.
class SectionHeader : public QLabel {
public:
    explicit SectionHeader(const QString& text, QWidget* parent = nullptr);
};

} // namespace corvane::app
