#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>

#include <string>
#include <vector>

class QButtonGroup;

namespace corvane::app {

inline QString qText(const std::string& s) {
    return QString::fromStdString(s);
}

// A label of the device menu: plain text always, since names come from radios and files.
QLabel* menuText(const QFont& font, const QColor& ink, QWidget* parent, bool wraps = false);
// A 1 px divider in Theme.border.
QWidget* menuDivider(QWidget* parent);

// A two-segment choice ("Auto | Manual", "Off · 0 dB | On · +11 dB"): checkable buttons in an
// exclusive group named by identifier, read as radio buttons in a group that says `title`. Only a
// click acts (idClicked): a refresh sets the checked segment without a signal.
class SegmentedChoice : public QWidget {
public:
    SegmentedChoice(const QString& identifier, const std::vector<QString>& segments, QWidget* parent,
                    const QString& title = {});
    void setChecked(int index);
    int checked() const;
    QAbstractButton* segment(int index) const;
    QButtonGroup* group() const { return group_; }
    void setTexts(const std::vector<QString>& segments);

private:
    QButtonGroup* group_;
};

} // namespace corvane::app
