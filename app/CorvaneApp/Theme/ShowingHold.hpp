#pragma once

#include <QPointer>
#include <QWidget>

#include <initializer_list>
#include <vector>

namespace corvane::app {

// Qt tells the bus of every widget shown or hidden with its parent, one event each: a whole view
// switched sends one per control, and a screen reader floods past ~50 queued. While a hold lives, the
// show and hide of the widgets under its roots go nowhere; the roots' own, and every other event, go on
// in their order. The bridge reads each widget's showing state when asked, so the tree stays right.
class ShowingHold {
public:
    // What is held of the widgets under the roots: their showing and hiding, or that and their words
    // too, for content being made, which no client has read yet and reads whole once it shows.
    enum class Held { showing, showingAndWords };
    ShowingHold(std::initializer_list<QWidget*> roots, Held held = Held::showing);
    ~ShowingHold();
    ShowingHold(const ShowingHold&) = delete;
    ShowingHold& operator=(const ShowingHold&) = delete;

private:
    std::vector<QPointer<QWidget>> roots_;
    Held held_;
};

} // namespace corvane::app
