#pragma once

#include "CorvaneClient/Assistant/AISettings.hpp"

#include <QWidget>

#include <string>
#include <vector>

class QVBoxLayout;

namespace corvane::app {

// Before any AI is set up: what the features do and where each provider would send their data.
class WhatAIDoes : public QWidget {
public:
    static constexpr std::string_view intro =
        "Corvane can call a model on your own provider account. Nothing here runs until you add a key, "
        "and until then no other screen shows an AI control. The daemon keeps the key and never shows or "
        "returns it.";

    explicit WhatAIDoes(QWidget* parent = nullptr);
    void setRows(const std::vector<FeatureRow>& rows);
    // "<name>: <privacy>", and for a provider that needs one " Needs a key for <name>.".
    static std::string choiceWords(const FeatureRow::Choice& choice);

private:
    QWidget* rowsBox_;
    QVBoxLayout* rowsColumn_;
    std::vector<FeatureRow> rows_;
};

} // namespace corvane::app
