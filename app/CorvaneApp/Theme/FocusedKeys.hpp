#pragma once

namespace corvane::app {

// Space and Return press the focused control and the arrows step a focused slider or list, as the
// mouse would: the window's shortcuts on those bare keys (mute or play on Space, tuning on the
// arrows) act only where no focused control takes the key. A list takes ← and → only where it moves
// on them; a focused control drawn disabled takes Space and Return and does nothing; Return in a
// dialog is the dialog's. Shift+F10 and the Menu key open the focused view's menu, as a right click on
// it does: a view declares its menu by the layer's accessibleMenu, or as Qt has it (a context menu
// policy, its contextMenuEvent). Installed once per program.
void installFocusedKeys();

} // namespace corvane::app
