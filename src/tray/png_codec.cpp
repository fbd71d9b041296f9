/*
 * Reads and writes PNGs through libspng. decodePNG fills one RGBA8 buffer for the whole picture.
 * forEachPNGRow decodes progressively into a single reused row, but falls back to decodePNG for
 * interlaced files. encodePNG writes RGBA8 into a buffer that libspng allocates and then copies it
 * out. Each function holds its context in a ctxPtr, so every early return frees it.
 */
#include "tray/png_codec.h"

#include <spng.h>

#include <cstdlib>
#include <memory>

namespace qv {

namespace {

struct ctxDeleter {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using ctxPtr = std::unique_ptr<spng_ctx, ctxDeleter>;

}  // namespace

std::optional<rgbaImage> decodePNG(std::span<const uint8_t> png) {
  ctxPtr ctx(spng_ctx_new(0));
  // A missing context or empty input gives none before libspng sees the bytes.
  if (!ctx || png.empty()) return std::nullopt;
  if (spng_set_png_buffer(ctx.get(), png.data(), png.size()) != 0) return std::nullopt;
  spng_ihdr ihdr{};
  if (spng_get_ihdr(ctx.get(), &ihdr) != 0) return std::nullopt;
  size_t size = 0;
  // For RGBA8 this size is width × height × 4, and it also serves as the output buffer's size.
  if (spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size) != 0) return std::nullopt;
  rgbaImage image;
  image.width = static_cast<int>(ihdr.width);
  image.height = static_cast<int>(ihdr.height);
  // A dimension above INT_MAX wraps negative in the cast and is rejected here.
  if (image.width <= 0 || image.height <= 0) return std::nullopt;
  image.pix.resize(size);
  // SPNG_DECODE_TRNS turns a tRNS chunk into alpha values.
  if (spng_decode_image(ctx.get(), image.pix.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) != 0) {
    return std::nullopt;
  }
  return image;
}

bool forEachPNGRow(std::span<const uint8_t> png, const std::function<bool(int, const rgbaView&)>& row) {
  ctxPtr ctx(spng_ctx_new(0));
  if (!ctx || png.empty()) return false;
  spng_ihdr ihdr{};
  size_t size = 0;
  if (spng_set_png_buffer(ctx.get(), png.data(), png.size()) != 0 || spng_get_ihdr(ctx.get(), &ihdr) != 0 ||
      spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size) != 0) {
    return false;
  }
  const int width = static_cast<int>(ihdr.width);
  const int height = static_cast<int>(ihdr.height);
  if (width <= 0 || height <= 0) return false;
  // Bytes per decoded row. Example: a 4096-pixel-wide image gives 16384.
  const size_t stride = size / static_cast<size_t>(height);

  // Interlaced rows come out in passes rather than in row order, so the picture is decoded whole
  // first.
  if (ihdr.interlace_method != SPNG_INTERLACE_NONE) {
    std::optional<rgbaImage> whole = decodePNG(png);
    if (!whole) return false;
    for (int y = 0; y < height; ++y) {
      // Stopping early still counts as success.
      if (!row(y, whole->sub({0, y, width, y + 1}))) break;
    }
    return true;
  }

  // With SPNG_DECODE_PROGRESSIVE and no buffer, this call only starts the decode, and each
  // spng_decode_row call then yields the next row.
  if (spng_decode_image(ctx.get(), nullptr, 0, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE) !=
      0) {
    return false;
  }
  std::vector<uint8_t> buf(stride);
  // The same view is overwritten on every row, which is why it is valid only during the callback.
  const rgbaView view{buf.data(), stride, width, 1};
  for (int y = 0; y < height; ++y) {
    int err = spng_decode_row(ctx.get(), buf.data(), buf.size());
    // The last row reports the end of the image instead of success.
    if (err != 0 && !(err == SPNG_EOI && y == height - 1)) return false;
    if (!row(y, view)) break;
  }
  return true;
}

std::optional<std::vector<uint8_t>> encodePNG(const rgbaImage& image) {
  if (image.width <= 0 || image.height <= 0) return std::nullopt;
  ctxPtr ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) return std::nullopt;
  spng_ihdr ihdr{};
  ihdr.width = static_cast<uint32_t>(image.width);
  ihdr.height = static_cast<uint32_t>(image.height);
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  // SPNG_ENCODE_TO_BUFFER keeps the output in memory, and SPNG_ENCODE_FINALIZE writes the end of
  // the file.
  if (spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1) != 0 || spng_set_ihdr(ctx.get(), &ihdr) != 0 ||
      spng_encode_image(ctx.get(), image.pix.data(), image.pix.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) !=
          0) {
    return std::nullopt;
  }
  int err = 0;
  size_t len = 0;
  // The buffer returned here belongs to the caller and is released with free, on the error path as
  // well.
  void* buf = spng_get_png_buffer(ctx.get(), &len, &err);
  if (!buf || err != 0) {
    std::free(buf);
    return std::nullopt;
  }
  auto* bytes = static_cast<const uint8_t*>(buf);
  // The bytes are copied into an owned vector before the buffer is freed.
  std::vector<uint8_t> out(bytes, bytes + len);
  std::free(buf);
  return out;
}

}  // namespace qv
