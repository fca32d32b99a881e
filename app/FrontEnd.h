#pragma once
// What the host needs from a window front end. The host owns the frame loop; a front end turns
// window input into engine pointer events, draws each frame and can write a PNG of the last one.
#include <filesystem>

namespace app {

class FrontEnd {
 public:
  virtual ~FrontEnd() = default;
  // Queues window input as engine input; false once the player closed the window.
  virtual bool PumpEvents() = 0;
  // Draws the current scene and interface and shows it.
  virtual void Present() = 0;
  // Renders the current frame off-screen and writes it as PNG; false on failure.
  virtual bool WriteScreenshot(const std::filesystem::path& file) = 0;
};

}  // namespace app
