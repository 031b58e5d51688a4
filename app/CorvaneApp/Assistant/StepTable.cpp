/*
 * Lays out a grid of one-line labels by hand, with no Qt layout. The constructor makes the labels
 * and records two widths per column, the widest size hint and the widest minimum hint among its
 * cells. The size hints are sums of these plus gaps, and columnWidths() turns a given width into
 * column widths. A resize leads to place(), which sets every label's geometry from them. The
 * labels belong to the widget as its children; cells_ just points to them.
 */
#include "Assistant/StepTable.hpp"

#include "Assistant/PlainLabel.hpp"
#include "Theme/Theme.hpp"

#include <QLabel>

#include <algorithm>
#include <numeric>

namespace corvane::app {

StepTable::StepTable(const StepDetail::Table& table, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("assistant.step.table"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // This reference holds until the next emplace_back() on cells_, which may move the rows, so
    // the heading is filled before any record is added.
    std::vector<QLabel*>& heading = cells_.emplace_back();
    for (const std::string& title : table.columns) {
        QLabel* l =
            elidedPlainLabel(qText(title).toUpper(), Theme::Font::columnHead(), Theme::inkFaint(), this);
        l->setObjectName(QStringLiteral("assistant.step.heading"));
        heading.push_back(l);
    }
    for (const auto& row : table.rows) {
        std::vector<QLabel*>& line = cells_.emplace_back();
        for (const std::string& text : row) {
            QLabel* l = elidedPlainLabel(qText(text), Theme::Font::valueSmall(), Theme::inkSecondary(), this);
            l->setObjectName(QStringLiteral("assistant.step.cell"));
            line.push_back(l);
        }
    }
    for (const auto& line : cells_) {
        // Rows may differ in length: the widths grow to the longest one, so place() finds a width
        // for every cell.
        if (line.size() > natural_.size()) {
            natural_.resize(line.size(), 0);
            least_.resize(line.size(), 0);
        }
        for (size_t c = 0; c < line.size(); ++c) {
            natural_[c] = std::max(natural_[c], line[c]->sizeHint().width());
            least_[c] = std::max(least_[c], line[c]->minimumSizeHint().width());
        }
    }
}

int StepTable::height(int row) const {
    int h = 0;
    for (const QLabel* l : cells_[static_cast<size_t>(row)]) {
        h = std::max(h, l->sizeHint().height());
    }
    return h;
}

QSize StepTable::sizeHint() const {
    const int gaps = natural_.empty() ? 0 : columnGap * static_cast<int>(natural_.size() - 1);
    int h = 0;
    for (size_t r = 0; r < cells_.size(); ++r) {
        h += height(static_cast<int>(r)) + (r == 0 ? 0 : rowGap);
    }
    return {std::accumulate(natural_.begin(), natural_.end(), 0) + gaps, h};
}

QSize StepTable::minimumSizeHint() const {
    const int gaps = least_.empty() ? 0 : columnGap * static_cast<int>(least_.size() - 1);
    return {std::accumulate(least_.begin(), least_.end(), 0) + gaps, sizeHint().height()};
}

std::vector<int> StepTable::columnWidths(int width) const {
    const size_t n = natural_.size();
    int room = width - (n == 0 ? 0 : columnGap * static_cast<int>(n - 1));
    if (std::accumulate(natural_.begin(), natural_.end(), 0) <= room) {
        return natural_;
    }
    // The narrow columns keep their width, narrowest first, while what is left shared among the
    // rest would still be wider than each of them; the rest share it.
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return natural_[a] < natural_[b]; });
    std::vector<int> out(n, 0);
    size_t at = 0;
    for (; at < n; ++at) {
        const size_t c = order[at];
        // With natural widths 40, 60, 200 and 300 in 350, the gaps leave 320. The shares are 80,
        // then 93, so 40 and 60 are kept; 220 is left for two, and 110 is less than 200, so both
        // get 110.
        const int share = room / static_cast<int>(n - at);
        if (natural_[c] > share) {
            break;
        }
        out[c] = natural_[c];
        room -= natural_[c];
    }
    for (size_t i = at; i < n; ++i) {
        const size_t c = order[i];
        // least_ wins when the share is too small, so the columns can then add up to more than the
        // given width.
        out[c] = std::max(room / static_cast<int>(n - at), least_[c]);
    }
    return out;
}

void StepTable::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void StepTable::place() {
    const std::vector<int> widths = columnWidths(width());
    int y = 0;
    for (size_t r = 0; r < cells_.size(); ++r) {
        const int h = height(static_cast<int>(r));
        int x = 0;
        for (size_t c = 0; c < cells_[r].size(); ++c) {
            cells_[r][c]->setGeometry(x, y, widths[c], h);
            x += widths[c] + columnGap;
        }
        y += h + rowGap;
    }
}

} // namespace corvane::app
