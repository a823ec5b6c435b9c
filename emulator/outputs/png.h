// PNG files of what the glass shows, written through FdOut: the still pictures (png.cpp) and
// the animation (animation.cpp) share the chunks and the image data. Everything here is safe
// on the stop path, which may run in a signal handler: the compressor takes its memory from a
// static arena, and when a signal has interrupted it mid-picture the picture that the handler
// asks for is stored uncompressed instead.
#pragma once

#include <cstdint>

#include "support/fd_out.h"
#include "outputs/picture.h"

namespace bcm2835_emu::detail {

class Text;

void png_signature(FdOut &out);
void png_chunk_start(FdOut &out, const char *type, uint32_t length);
void png_chunk_end(FdOut &out);
// IHDR of a picture of this orientation: 8-bit RGB, not interlaced.
void png_header(FdOut &out, const Orientation &o);
// The glass as it is now, turned and enlarged, as a zlib stream in chunks of `type`: IDAT, or
// fdAT when `sequence` is given (each chunk led by the next sequence number, as in APNG).
void png_image_data(FdOut &out, const char *type, uint32_t *sequence, const Orientation &o);

// Saving under a path goes through "<path>.part", renamed when complete, so that a program
// stopped midway leaves the picture whole or not at all.
bool write_png(const char *path, const Orientation &o);
// Where the panel's pictures go, for a line that sends the user to them: "the panel's last
// picture goes to <path>" (the path made absolute), or that none is saved.
void say_where_pictures_go(Text &t);

// The process ends now (_exit): a picture being written will not be completed.
void discard_partial_picture();

}  // namespace bcm2835_emu::detail
