// Writing a rendered image: PNG (8-bit RGBA), OpenEXR (32-bit float RGBA) or PFM
// (32-bit float RGB), chosen by the extension of the output path. The file is
// written under a temporary name beside it and renamed when complete, so a
// failed run leaves nothing under the output path.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

enum class ImageFormat { kPNG, kEXR, kPFM };

// The format for a path's extension (case-insensitive); false for any other.
bool ImageFormatFor(const std::string& path, ImageFormat& format);

// Pixels are RGBA floats, rows from the top, colour premultiplied by alpha (as the
// gas composites it). PNG stores straight colour, clamped to 0 … 1, without a
// transfer curve; EXR and PFM store the values as they are. Throws
// std::runtime_error on failure. When abandon answers true once the temporary file
// is written (a signal arrived meanwhile), the file is removed and nothing is
// renamed. Only a kill that cannot be caught leaves PATH.tmpPID behind.
void WriteImage(const std::string& path, int32_t width, int32_t height,
                const std::vector<float>& rgba, bool (*abandon)() = nullptr);
