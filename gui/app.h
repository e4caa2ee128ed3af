// The application state object and its per-frame update.
#pragma once

#include "window.h"

namespace varnowlet::gui {

class App final : public FrameClient {
  public:
    App();
    void update() override;
};

} // namespace varnowlet::gui
