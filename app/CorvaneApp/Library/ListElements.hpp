#pragma once

#include <QObject>
#include <QString>

#include <map>
#include <vector>

class QAbstractItemModel;

namespace corvane::app {

class IdentifiedList;
class ListElement;

// What assistive technologies see of an IdentifiedList: a list whose items are elements named in
// their words, with the texts and buttons inside them; an item or an element the list reads as a
// button is pressed as a click presses it, and an item with a right-click menu shows it on ShowMenu.
// The current item of a focused list is the focused element. An element's objectName is the item's
// identifier (IdRole), for tests and the control driver; it is never spoken. An element is an
// object made when a client first asks for it; when rows come, go or move, each one made so far moves
// with its item while the item stays in the same words (a screen reader a second behind still holds
// it), and goes stale where the item went; where the focused item went, the focus is told again on
// the item now current.
class ListElements : public QObject {
public:
    explicit ListElements(IdentifiedList& list);
    // The item's element (inside -1), or that of the element at that place inside it.
    QObject* element(int row, int inside = -1);
    void follow(QAbstractItemModel* model);

private:
    void drop();
    void rename();
    IdentifiedList& list_;
    // The current item's row before the rows change, while the list has the focus; else -1.
    int held_ = -1;
    std::map<int, ListElement*> rows_;
    std::vector<QMetaObject::Connection> watching_;
};

} // namespace corvane::app
