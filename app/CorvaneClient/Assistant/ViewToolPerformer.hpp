#pragma once

#include "CorvaneClient/Assistant/AppViewTools.hpp"

#include <functional>

namespace corvane::app {

// The window side of the assistant's view tools: carries out one parsed call on the main thread and
// hands back its answer, perhaps later; a refusal is an answer, never a failure.
class ViewToolPerformer {
public:
    virtual ~ViewToolPerformer() = default;
    virtual void perform(AppViewTools::Request request, std::function<void(ViewToolAnswer)> answered) = 0;
};

} // namespace corvane::app
