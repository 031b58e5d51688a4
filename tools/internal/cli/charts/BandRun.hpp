#pragma once

#include "internal/cli/charts/BandViews.hpp"
#include "internal/cli/shell/parser/App.hpp"
#include "pkg/corvane/Subscription.hpp"

#include <functional>
#include <memory>
#include <string>

namespace corvane::tools::cli {

// Opens the view's stream on the band's capture (a floor measurement may come first).
using BandSubscribe = std::function<Result<std::unique_ptr<Subscription>>(const Context& ctx, Client& client,
                                                                          const v1::Capture& capture)>;
// The view's work on the open stream, while the session's events are followed in the background.
using BandBody = std::function<MaybeError(const Context& ctx, Subscription& stream)>;

// One run of a band view: the session, the band's capture (torn down on every way out when this
// run made it), the stream (closed on every way out) and the view's body.
MaybeError runBandView(const Context& ctx, App& app, const BandFlags& flags, const std::string& verb,
                       const BandSubscribe& subscribe, const BandBody& body);

} // namespace corvane::tools::cli
