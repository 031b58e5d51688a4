#pragma once

#include "CorvaneClient/Assistant/AssistantStepDetail.hpp"

#include <QWidget>

#include <vector>

class QLabel;

namespace corvane::app {

// A step's result table: a heading row and one line per record, every cell one selectable line.
// Columns are as wide as their widest cell while the table fits; when it does not, only the widest
// are cut, to one width, so the short columns stay whole and a long name takes the "…".
class StepTable : public QWidget {
public:
    static constexpr int columnGap = 10;
    static constexpr int rowGap = 2;
    StepTable(const StepDetail::Table& table, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The width of each column when the table is `width` wide.
    std::vector<int> columnWidths(int width) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();
    int height(int row) const;
    // Row 0 is the heading.
    std::vector<std::vector<QLabel*>> cells_;
    std::vector<int> natural_;
    std::vector<int> least_;
};

} // namespace corvane::app
