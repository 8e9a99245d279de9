#include "png.h"

#include <cstring>

#include <png.h>

namespace Orovox::Tool {

std::string EncodePng(const Picture& picture) {
  const int32_t width = picture.width, height = picture.height;
  if (width < 1 || height < 1 || picture.pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height))
    throw Error("picture: bad size " + std::to_string(width) + " x " + std::to_string(height));
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;  // a Picture's byte order
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, picture.pixels.data(), 0, nullptr))
    throw Error(std::string("picture: ") + image.message);
  std::string bytes(size, '\0');
  if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, picture.pixels.data(), 0, nullptr))
    throw Error(std::string("picture: ") + image.message);
  bytes.resize(size);
  return bytes;
}

}  // namespace Orovox::Tool
