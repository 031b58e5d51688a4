#pragma once

#include "Theme/PlaceholderView.hpp"

namespace corvane::app {

class AppSession;

// Stands where the real view will; the layout gives it its size.
class InspectorView : public PlaceholderView {
public:
    explicit InspectorView(AppSession& session, QWidget* parent = nullptr);
};

} // namespace corvane::app
