#include "shell/mouse_buttons.hpp"

#include <nlohmann/json.hpp>

namespace quendal::shell {

std::optional<std::string> history_button_script(const MouseButtonEvent& event) {
  if (event.button != 8 && event.button != 9) return std::nullopt;
  using Kind = MouseButtonEvent::Kind;
  const bool release = event.kind == Kind::Release;
  const int dom_button = event.button == 8 ? 3 : 4;
  const int clicks = event.kind == Kind::TriplePress ? 3 : event.kind == Kind::DoublePress ? 2 : 1;
  const nlohmann::json init = {{"bubbles", true},
                               {"cancelable", true},
                               {"button", dom_button},
                               {"detail", clicks},
                               {"clientX", event.x},
                               {"clientY", event.y},
                               {"screenX", event.screen_x},
                               {"screenY", event.screen_y},
                               {"ctrlKey", event.ctrl},
                               {"shiftKey", event.shift},
                               {"altKey", event.alt},
                               {"metaKey", event.meta}};
  std::string script = "(function () { const init = " + init.dump() +
                       "; const target = document.elementFromPoint(init.clientX, init.clientY) || "
                       "document.documentElement; const proceed = target.dispatchEvent(new MouseEvent(" +
                       (release ? std::string("'mouseup'") : std::string("'mousedown'")) + ", init));";
  if (release) script += dom_button == 3 ? " if (proceed) history.back();" : " if (proceed) history.forward();";
  script += " })();";
  return script;
}

}  // namespace quendal::shell
