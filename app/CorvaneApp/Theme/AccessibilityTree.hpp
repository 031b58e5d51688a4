#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace corvane::app {

// The view one accessibility element that contains its children (the Grouping role), named id.
void identifiedGroup(QWidget* view, const QString& id);
// A clickable row as one element with the Button role, whose press runs the row's own action
// (the same one its click runs).
void pressableGroup(QWidget* view, const QString& id, std::function<void()> press);
// A named action beside the press ("Step up finely").
void addAccessibleAction(QWidget* view, const QString& name, std::function<void()> action);
// Keeps a purely decorative widget out of what assistive technologies read: it reports no role and
// stays invisible to them. Call it before anything asks for the widget's accessible interface.
void decorative(QWidget* view);

} // namespace corvane::app
