// A text field over a std::string that grows with its text: no fixed buffer, so a long text is
// never cut, least of all inside a character.
#pragma once

#include <string>

#include <imgui.h>

namespace varnowlet::gui {

// The toolkit's text field with a hint, editing text in place. True as the toolkit's call.
bool text_input_with_hint(const char* id, const char* hint, std::string& text,
                          ImGuiInputTextFlags flags = 0);

} // namespace varnowlet::gui
