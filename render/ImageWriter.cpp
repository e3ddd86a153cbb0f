/*
 * Turns a buffer of linear RGBA floats into the bytes of an image file and puts them on disk.
 * WriteImage takes the format from the path, has EncodeImage build the complete file in memory,
 * and only then opens the atomic file, whose Commit is the last step. EncodeImage applies a
 * non-zero exposure to a copy and passes the pixels to the encoder for the format. The encoders
 * index four floats per pixel, so the buffer must hold width × height × 4 of them.
 */
#include "render/ImageWriter.h"

#include <png.h>
#include <unistd.h>

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfStdIO.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "refhost/services/RefAtomicFile.h"

namespace {

std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The negated test sends NaN to 0 as well, since comparisons with NaN are false. Adding 0.5 before
// the cast rounds to the nearest code: 0.5 gives 127.5 + 0.5 = 128.
uint8_t ToByte(float value) {
    if (!(value > 0.0f)) return 0;
    if (value >= 1.0f) return 255;
    return static_cast<uint8_t>(value * 255.0f + 0.5f);
}

// The PNG's bytes: straight colour, sRGB-encoded, 8 bits per channel.
std::string EncodePNG(int32_t width, int32_t height, const std::vector<float>& rgba) {
    std::vector<uint8_t> bytes(size_t(width) * size_t(height) * 4);
    for (size_t i = 0; i < bytes.size() / 4; ++i) {
        const float* p = &rgba[4 * i];
        // At alpha 0 the scale stays 1, which avoids a division by zero and keeps colour that has
        // no coverage. A premultiplied 0.2 at alpha 0.5 becomes 0.4 before the sRGB curve is
        // applied.
        const float alpha = p[3];
        // Straight colour for PNG: undo the premultiplication of partly covered pixels.
        const float scale = (alpha > 0.0f && alpha < 1.0f) ? 1.0f / alpha : 1.0f;
        for (int c = 0; c < 3; ++c)
            bytes[4 * i + c] = EncodeSRGB(p[c] * scale);
        // Alpha is coverage, not light, so it is stored linearly without the sRGB curve.
        bytes[4 * i + 3] = ToByte(alpha);
    }
    png_image image;
    // libpng's simplified API needs the structure zeroed and its version set before the first
    // call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    // The largest the compressed image can be, so that one pass writes it.
    std::string png(PNG_IMAGE_PNG_SIZE_MAX(image), '\0');
    // Goes in as the buffer's capacity and comes back as the number of bytes written, to which the
    // string is then cut.
    png_alloc_size_t size = png.size();
    if (!png_image_write_to_memory(&image, png.data(), &size, 0, bytes.data(), 0, nullptr)) {
        const std::string message = image.message;
        png_image_free(&image);
        throw std::runtime_error("cannot write PNG: " + message);
    }
    png.resize(size_t(size));
    return png;
}

std::string EncodeEXR(int32_t width, int32_t height, const std::vector<float>& rgba) {
    try {
        Imf::Header header(width, height);
        const char* names[4] = {"R", "G", "B", "A"};
        for (const char* name : names)
            header.channels().insert(name, Imf::Channel(Imf::FLOAT));
        // The stream outlives the file: the file's offsets are written as it closes.
        Imf::StdOSStream stream;
        {
            Imf::OutputFile file(stream, header);
            Imf::FrameBuffer frame;
            // The four slices share one interleaved buffer: each starts at its own float of the
            // first pixel and steps 16 bytes per pixel. At width 640 a row is 10240 bytes.
            const size_t xStride = 4 * sizeof(float);
            const size_t yStride = xStride * size_t(width);
            for (int c = 0; c < 4; ++c)
                frame.insert(names[c], Imf::Slice(Imf::FLOAT,
                                                  reinterpret_cast<char*>(
                                                      const_cast<float*>(rgba.data() + c)),
                                                  xStride, yStride));
            file.setFrameBuffer(frame);
            file.writePixels(height);
        }
        return stream.str();
    } catch (const std::exception& error) {
        // The library's exceptions become the std::runtime_error that callers are promised.
        throw std::runtime_error(std::string("cannot write EXR: ") + error.what());
    }
}

std::string EncodePFM(int32_t width, int32_t height, const std::vector<float>& rgba) {
    // A negative scale marks little-endian floats; rows run from the bottom up.
    std::string pfm = "PF\n" + std::to_string(width) + " " + std::to_string(height) + "\n-1.0\n";
    const size_t header = pfm.size();
    pfm.resize(header + size_t(width) * size_t(height) * 3 * sizeof(float));
    char* out = pfm.data() + header;
    std::vector<float> row(size_t(width) * 3);
    for (int32_t y = height - 1; y >= 0; --y) {
        for (int32_t x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                row[3 * size_t(x) + c] = rgba[4 * (size_t(y) * size_t(width) + size_t(x)) + c];
        // The floats are copied in the host's byte order, so the header's negative scale relies on
        // a little-endian host.
        std::memcpy(out, row.data(), row.size() * sizeof(float));
        out += row.size() * sizeof(float);
    }
    return pfm;
}

// Exposure scales the colour channels only; alpha stays coverage.
std::vector<float> Exposed(const std::vector<float>& linear, const ImageEncoding& encoding) {
    std::vector<float> scaled = linear;
    // One stop doubles the colour: exposure 1 gives factor 2, exposure -1 gives 0.5.
    const float factor = std::exp2(encoding.fExposure);
    for (size_t i = 0; i < scaled.size(); ++i)
        if (i % 4 != 3) scaled[i] *= factor;
    return scaled;
}

} // namespace

// NaN, zero and negative values give 0, and infinity gives 255. In between, 0.5 encodes to about
// 0.7354, times 255 is 187.5, and rounds to 188.
uint8_t EncodeSRGB(float linear) {
    if (!(linear > 0.0f)) return 0;
    if (linear >= 1.0f) return 255;
    const double v = linear;
    const double encoded = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
    return static_cast<uint8_t>(encoded * 255.0 + 0.5);
}

bool ImageFormatFor(const std::string& path, ImageFormat& format) {
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of('/');
    // A dot before the last slash belongs to a directory, so "out.d/image" has no extension.
    // Whenever the answer is false, format is left untouched.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    const std::string extension = Lower(path.substr(dot + 1));
    if (extension == "png")
        format = ImageFormat::kPNG;
    else if (extension == "exr")
        format = ImageFormat::kEXR;
    else if (extension == "pfm")
        format = ImageFormat::kPFM;
    else
        return false;
    return true;
}

std::string EncodeImage(ImageFormat format, int32_t width, int32_t height,
                        const std::vector<float>& linear, const ImageEncoding& encoding) {
    std::vector<float> scaled;
    if (encoding.fExposure != 0.0f) scaled = Exposed(linear, encoding);
    // Without exposure this refers to the caller's buffer, so the pixels are not copied.
    const std::vector<float>& rgba = encoding.fExposure != 0.0f ? scaled : linear;
    switch (format) {
    case ImageFormat::kPNG:
        return EncodePNG(width, height, rgba);
    case ImageFormat::kEXR:
        return EncodeEXR(width, height, rgba);
    case ImageFormat::kPFM:
        break;
    }
    return EncodePFM(width, height, rgba);
}

void WriteImage(const std::string& path, int32_t width, int32_t height,
                const std::vector<float>& linear, const ImageEncoding& encoding,
                bool (*abandon)()) {
    ImageFormat format;
    // Checked first, so a path with an unknown extension fails before the work of encoding.
    if (!ImageFormatFor(path, format)) throw std::runtime_error("unknown image format: " + path);
    const std::string bytes = EncodeImage(format, width, height, linear, encoding);
    RefAtomicFile file(path);
    file.Write(bytes);
    // The last point at which to give up: throwing here skips Commit.
    if (abandon && abandon()) throw std::runtime_error("interrupted while writing " + path);
    file.Commit();
}

const char* ImageFormatName(ImageFormat format) {
    switch (format) {
    case ImageFormat::kPNG:
        return "png";
    case ImageFormat::kEXR:
        return "exr";
    case ImageFormat::kPFM:
        break;
    }
    return "pfm";
}
