#pragma once

#include <QLayout>
#include <QList>

#include <array>
#include <optional>

namespace corvane::app {

// The transcript's rows, top to bottom, each as wide as the column and as high as it wants at
// that width. A long transcript changes one row at a time: each row's height is kept by its item
// until that row changes, and the column's total per width until any row does, so the rows left
// alone are not asked again. A row is never asked the width it would choose, which for wrapped
// words costs several layouts of them.
class TranscriptColumn : public QLayout {
public:
    explicit TranscriptColumn(QWidget* parent);
    ~TranscriptColumn() override;
    void insertWidget(int index, QWidget* widget);
    void addLayout(QLayout* layout);
    // Between rows that show; none unless set.
    void setRowGap(int gap);

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;
    void invalidate() override;

private:
    static int rowHeight(const QLayoutItem* item, int width);
    QList<QLayoutItem*> items_;
    int gap_ = 0;
    struct Known {
        int width = -1;
        int height = 0;
    };
    mutable std::array<Known, 2> known_{};
    mutable size_t next_ = 0;
    mutable std::optional<QSize> minimum_;
};

} // namespace corvane::app
