#pragma once

#include "Theme/PlaceholderView.hpp"

namespace corvane::app {

class AppSession;

// Stands where the real view will; the layout gives it its size.
class SidebarView : public PlaceholderView {
public:
    explicit SidebarView(AppSession& session, QWidget* parent = nullptr);
};

} // namespace corvane::app
