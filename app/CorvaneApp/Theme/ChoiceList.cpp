#include "Theme/ChoiceList.hpp"

#include "Theme/AccessibilityTree.hpp"

#include <QAbstractItemView>
#include <QComboBox>
#include <QItemSelectionModel>

namespace corvane::app {

void describeCurrent(QComboBox* combo) {
    keepAccessibleDescription(combo, combo->currentText());
}

void followsPicks(QComboBox* combo) {
    QObject::connect(combo->view()->selectionModel(), &QItemSelectionModel::selectionChanged, combo, [combo] {
        // While the list is open the selection is the highlight under the keys or the mouse.
        const QModelIndexList picked = combo->view()->selectionModel()->selectedIndexes();
        if (combo->view()->isVisible() || picked.size() != 1 ||
            picked.front().row() == combo->currentIndex()) {
            return;
        }
        const int row = picked.front().row();
        combo->setCurrentIndex(row);
        Q_EMIT combo->activated(row);
    });
    QObject::connect(combo, &QComboBox::currentTextChanged, combo, [combo] { describeCurrent(combo); });
    describeCurrent(combo);
    // A line of its own that tells the picked item's words to assistive technologies only.
    QObject::connect(combo, &QComboBox::activated, combo,
                     [combo] { announce(combo, QStringLiteral("picked"), combo->currentText()); });
}

} // namespace corvane::app
