#pragma once

#include "pkg/bookmarkfile/ToneText.hpp"
#include "pkg/corvane/base/Result.hpp"

#include <string>
#include <string_view>

namespace corvane::tools::bookmarks {

// The one error of a bad tone; IsErrTone tells it apart from others.
Error ErrTone();
bool IsErrTone(const Error& e);

// readTone, refused with ErrTone.
Result<Tone> ParseTone(std::string_view text);

std::string formatCTCSS(double hz);

} // namespace corvane::tools::bookmarks
