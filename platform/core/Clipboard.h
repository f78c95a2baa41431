// The clipboard's text (CF_TEXT). It is kept in this process until the window layer joins the
// desktop's clipboard; every module of the process sees the same text.
#pragma once

#include <string>

namespace platform {

// Replaces the clipboard's content with the text.
void SetClipboardText(const std::string& text);
// False (text untouched) while the clipboard holds no text.
bool GetClipboardText(std::string& text);
// Empties the clipboard.
void EmptyClipboardText();

}  // namespace platform
