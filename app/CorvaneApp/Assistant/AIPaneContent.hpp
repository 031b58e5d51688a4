#pragma once

#include "CorvaneClient/Link/SharedList.hpp"

#include <corvane/v1/ai.pb.h>

#include <QWidget>

#include <chrono>
#include <optional>
#include <string>

class QLabel;

namespace corvane::app {

class AppSession;
class FeaturesGroup;
class KeysGroup;
class SettingsNoticeLine;
class UsageGroup;
class WhatAIDoes;

// The AI pane's column: the daemon's absence, the notice, the explanation until any AI is set
// up, the keys, then the features and usage once it is. Children are kept and only shown or hidden.
class AIPaneContent : public QWidget {
public:
    struct Inputs {
        corvane::v1::AIState ai;
        SharedList<corvane::v1::UsageLine> usage;
        std::optional<std::string> notice;
        bool daemonDown = false;
        std::chrono::system_clock::time_point now;
    };
    static constexpr std::string_view daemonDownWords = "The daemon is not running. Keys and usage live in "
                                                        "the daemon, so this pane is empty until it starts.";

    explicit AIPaneContent(AppSession& session, QWidget* parent = nullptr);
    void setInputs(const Inputs& inputs);

    KeysGroup* keys() const { return keys_; }
    FeaturesGroup* features() const { return features_; }

private:
    QLabel* daemonDown_;
    SettingsNoticeLine* notice_;
    WhatAIDoes* explanation_;
    KeysGroup* keys_;
    QWidget* featuresRule_;
    FeaturesGroup* features_;
    QWidget* usageRule_;
    UsageGroup* usage_;
};

} // namespace corvane::app
