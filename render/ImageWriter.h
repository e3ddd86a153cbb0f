// Encoding a rendered image: PNG (8-bit RGBA), OpenEXR (32-bit float RGBA) or PFM
// (32-bit float RGB), in memory (previews, stdout) or into a file chosen by the
// extension of the output path. A file is written through an atomic writer beside
// it and renamed when complete, so a failed run leaves nothing under the output
// path.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

enum class ImageFormat { kPNG, kEXR, kPFM };

// The format for a path's extension (case-insensitive); false for any other.
bool ImageFormatFor(const std::string& path, ImageFormat& format);
// The format's extension: "png", "exr" or "pfm".
const char* ImageFormatName(ImageFormat format);

// How linear colour becomes the file's values.
struct ImageEncoding {
    float fExposure = 0.0f; // stops: the colour (not alpha) is scaled by 2^exposure
};

// A linear value in the sRGB transfer curve (0 … 1 in, clamped), as an 8-bit code.
uint8_t EncodeSRGB(float linear);

// The bytes of the image as a file of the format holds them (the bytes WriteImage
// writes). Pixels and encoding as for WriteImage. Throws std::runtime_error.
std::string EncodeImage(ImageFormat format, int32_t width, int32_t height,
                        const std::vector<float>& rgba, const ImageEncoding& encoding = {});

// Pixels are RGBA floats, rows from the top, colour premultiplied by the coverage
// alpha. PNG stores straight colour (divided by alpha), sRGB-encoded and marked
// with an sRGB chunk; EXR stores the premultiplied linear values and alpha as they
// are; PFM the premultiplied linear colour. Throws std::runtime_error on failure.
// When abandon answers true once the temporary file is written (a signal arrived
// meanwhile), the file is removed and nothing is renamed. Only a kill that cannot
// be caught leaves a temporary (PATH.tmpXXXXXX) behind.
void WriteImage(const std::string& path, int32_t width, int32_t height,
                const std::vector<float>& rgba, const ImageEncoding& encoding = {},
                bool (*abandon)() = nullptr);
