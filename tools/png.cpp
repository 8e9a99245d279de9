#include "png.h"

#include <csetjmp>
#include <vector>

#include <png.h>

namespace Orovox::Tool {
namespace {

void Append(png_structp png, png_bytep data, png_size_t size) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), size);
}

void Flush(png_structp) {}

[[noreturn]] void Fail(png_structp png, png_const_charp message) {
  *static_cast<std::string*>(png_get_error_ptr(png)) = message;
  png_longjmp(png, 1);
}

}  // namespace

// One pass of the compressor straight into the string; the simplified API
// would compress twice, once to learn the size.
std::string EncodePng(const Picture& picture) {
  const int32_t width = picture.width, height = picture.height;
  if (width < 1 || height < 1 || picture.pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height))
    throw Error("picture: bad size " + std::to_string(width) + " x " + std::to_string(height));
  std::string bytes, error;
  std::vector<png_bytep> rows(static_cast<size_t>(height));
  for (size_t y = 0; y < rows.size(); ++y)
    rows[y] = const_cast<png_bytep>(reinterpret_cast<const png_byte*>(picture.pixels.data() + y * static_cast<size_t>(width)));
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, Fail, nullptr);
  png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    throw Error("picture: out of memory");
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw Error("picture: " + error);
  }
  png_set_write_fn(png, &bytes, Append, Flush);
  // A Picture's bytes are R, G, B, A in memory order, as PNG stores them.
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGBA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_rows(png, info, rows.data());
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return bytes;
}

}  // namespace Orovox::Tool
