// Pictures through the well-kept decoders: PNG (libspng), JPEG (libjpeg-turbo, scaled while
// decoding when the picture is much larger than where it goes), GIF (giflib, animated) and
// the BMP kinds the paint library's readers take (through them). Every call returns a status
// and never ends the process; a picture that would decode to more than the pixel limit is
// refused before anything that size is allocated.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Statuses: 0 is success, negative a failure, MEDIA_END the end of an animation.
enum {
  MEDIA_OK = 0,
  MEDIA_END = 1,
  MEDIA_ERR_ARGUMENT = -1,     // a null pointer, a zero size, an unknown mode
  MEDIA_ERR_OPEN = -2,         // missing, unreadable, or not a regular file
  MEDIA_ERR_UNSUPPORTED = -3,  // not a kind of picture (or font) the library reads
  MEDIA_ERR_CORRUPT = -4,      // damaged, cut short, or inconsistent
  MEDIA_ERR_TOO_LARGE = -5,    // more decoded pixels than the limit allows
  MEDIA_ERR_NO_MEMORY = -6,
  MEDIA_ERR_FONT = -7,         // no font found, or the font cannot be used
};

// What a status means, in a few words ("corrupt or truncated picture").
const char *Media_StatusText(int status);
// The decoder's own words about the last failure in this thread (may be empty).
const char *Media_StatusDetail(void);

// Decoded pixels above this many are refused unless the caller sets its own limit: 24
// megapixels (a 6000 x 4000 photo), at most 96 MB of decoded picture.
#define MEDIA_DEFAULT_MAX_PIXELS 24000000ull

// Fits of a picture into a box: inside, letterboxed; covering it, cropped; both sides
// stretched to the box; 1:1, centred.
enum { MEDIA_FIT = 0, MEDIA_FILL = 1, MEDIA_STRETCH = 2, MEDIA_NONE = 3 };

// A decoded picture: rows top first, channels bytes a pixel (3: RGB, 4: RGBA, not
// premultiplied), upright (EXIF orientation already applied).
typedef struct MediaPicture {
  uint32_t width;
  uint32_t height;
  uint32_t channels;
  uint8_t *pixels;
} MediaPicture;

typedef struct MediaLoadOptions {
  uint64_t max_pixels;  // 0: MEDIA_DEFAULT_MAX_PIXELS
  // Where the picture will go (0 x 0: unknown): a JPEG much larger is decoded scaled down by
  // 1/2, 1/4 or 1/8 as long as the result still covers what the fit needs of it.
  uint32_t box_width;
  uint32_t box_height;
  uint8_t fit;
} MediaLoadOptions;

// opts may be null (the defaults). On success *out holds the picture, freed with
// Media_FreePicture; on failure *out is empty. An animated GIF gives its first frame.
int Media_LoadFile(const char *path, const MediaLoadOptions *opts, MediaPicture *out);
int Media_LoadMemory(const uint8_t *data, size_t size, const MediaLoadOptions *opts,
                     MediaPicture *out);
void Media_FreePicture(MediaPicture *picture);

// The size the picture takes when fitted into the box (larger than the box for MEDIA_FILL and
// possibly for MEDIA_NONE; never 0 on a side).
void Media_FitSize(uint32_t width, uint32_t height, uint32_t box_width, uint32_t box_height,
                   uint8_t fit, uint32_t *out_width, uint32_t *out_height);

// Whether the file is a GIF with more than one frame is found by reading it: an animation is
// read frame by frame, each frame composed over the ones before as the file says (disposal,
// transparency), at the frame's own delay.
typedef struct MediaAnimation MediaAnimation;
int Media_OpenAnimation(const char *path, uint64_t max_pixels, MediaAnimation **out);
int Media_OpenAnimationMemory(const uint8_t *data, size_t size, uint64_t max_pixels,
                              MediaAnimation **out);
// The next whole frame (RGBA, the animation's size, valid until the next call) and how long
// to show it. MEDIA_END after the last frame; Media_RewindAnimation starts again.
int Media_NextFrame(MediaAnimation *animation, const MediaPicture **frame, uint32_t *delay_ms);
int Media_RewindAnimation(MediaAnimation *animation);
void Media_CloseAnimation(MediaAnimation *animation);

#ifdef __cplusplus
}
#endif
