// The clipboard's text (CF_TEXT): the desktop's once the window layer is loaded (it installs
// itself as the keeper), else kept in this process; every module of the process sees the same
// text.
#pragma once

#include <string>

namespace platform {

// Replaces the clipboard's content with the text.
void SetClipboardText(const std::string& text);
// False (text untouched) while the clipboard holds no text.
bool GetClipboardText(std::string& text);
// Empties the clipboard.
void EmptyClipboardText();

// Who keeps the text instead of this process (the window layer: the desktop's clipboard). Each
// call answers false when it cannot serve now (another thread than its own, say); the process's
// own text serves then. `get` answers in `has` whether there is text.
struct ClipboardKeeper {
  bool (*set)(const std::string* text) = nullptr;  // null text: empty it
  bool (*get)(std::string& text, bool& has) = nullptr;
};
void SetClipboardKeeper(const ClipboardKeeper& keeper);

}  // namespace platform
