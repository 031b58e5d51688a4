#pragma once

namespace corvane::tools::cli {

// Written by the build into a small generated source, so a new commit rebuilds only that source:
// the tag on a tagged commit, else "0.2.0+" and git's description; empty without git.
const char* stampedVersion();

} // namespace corvane::tools::cli
