#pragma once

namespace corvane::app {

// Space and Return press the focused control and the arrows step a focused slider or list, as the
// mouse would: the window's shortcuts on those bare keys (mute or play on Space, tuning on the
// arrows) act only where no focused control takes the key. A list takes ← and → only where it moves
// on them; a focused control drawn disabled takes Space and Return and does nothing; Return in a
// dialog is the dialog's. Installed once per program.
void installFocusedKeys();

} // namespace corvane::app
