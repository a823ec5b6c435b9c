// The media library's decoder paths over file contents: the picture read from memory, fitted
// and drawn into a canvas; for a GIF every frame of the animation too. A fuzzer build has a
// small pixel limit, so that the fuzzer's memory limit meets a refusal and not a decode.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "GUI_Paint.h"
#include "media_convert.h"
#include "media_image.h"

namespace {
constexpr uint64_t kMaxPixels = 1 << 20;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static std::vector<uint8_t> canvas(320 * 240 * 2);
  Paint_SetQuiet(1);
  Paint_NewImage(canvas.data(), 240, 320, ROTATE_270, BLACK);
  const MediaLoadOptions load{kMaxPixels, 320, 240, MEDIA_FIT};
  MediaPicture pic{};
  if (Media_LoadMemory(data, size, &load, &pic) == MEDIA_OK) {
    const MediaDrawOptions draw{MEDIA_FIT, MEDIA_DITHER_DIFFUSION, WHITE, kMaxPixels};
    Media_DrawPicture(&pic, 0, 0, 320, 240, &draw);
    Media_FreePicture(&pic);
  }
#ifdef FUZZ_ANIMATION
  MediaAnimation *a = nullptr;
  if (Media_OpenAnimationMemory(data, size, kMaxPixels, &a) == MEDIA_OK) {
    const MediaPicture *frame = nullptr;
    uint32_t delay = 0;
    for (int i = 0; i < 64 && Media_NextFrame(a, &frame, &delay) == MEDIA_OK; ++i) {
      const MediaDrawOptions draw{MEDIA_FILL, MEDIA_DITHER_ORDERED, BLACK, kMaxPixels};
      Media_DrawPicture(frame, 0, 0, 320, 240, &draw);
    }
    Media_CloseAnimation(a);
  }
#endif
  return 0;
}
