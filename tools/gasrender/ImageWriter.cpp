/*
 * Turns a finished buffer of linear, premultiplied RGBA floats into an image file. WriteImage
 * applies the exposure, picks the format from the path, and hands the pixels to one of three
 * writers that share a single RefAtomicFile. The writers only fill the temporary file; nothing
 * appears under the output path until WriteImage calls Commit, its last step, so an exception
 * anywhere earlier leaves that path alone. Only PNG divides out alpha and applies the sRGB curve;
 * EXR and PFM receive the exposed floats unchanged.
 */
#include "ImageWriter.h"

#include <png.h>

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfIO.h>
#include <OpenEXR/ImfOutputFile.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "refhost/RefAtomicFile.h"

namespace {

std::string Lower(std::string text) {
    // The cast to unsigned char matters for UTF-8 paths: std::tolower is undefined for negative
    // values other than EOF.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Linear quantisation, used for alpha: 0.5 becomes 128. The negated test also sends NaN to 0.
uint8_t ToByte(float value) {
    if (!(value > 0.0f)) return 0;
    if (value >= 1.0f) return 255;
    return static_cast<uint8_t>(value * 255.0f + 0.5f);
}

void WritePNG(RefAtomicFile& file, int32_t width, int32_t height,
              const std::vector<float>& rgba) {
    // Widened to size_t before multiplying, since 30000 x 30000 x 4 would overflow 32 bits. The
    // buffer must hold four floats for each pixel.
    std::vector<uint8_t> bytes(size_t(width) * size_t(height) * 4);
    for (size_t i = 0; i < bytes.size() / 4; ++i) {
        const float* p = &rgba[4 * i];
        const float alpha = p[3];
        // Straight colour for PNG: undo the premultiplication of partly covered pixels.
        const float scale = (alpha > 0.0f && alpha < 1.0f) ? 1.0f / alpha : 1.0f;
        // Division comes before the curve, which is not linear: a premultiplied 0.25 at alpha 0.5
        // is straight 0.5 and encodes to 188. At alpha 0 the colour is kept as it is, which avoids
        // dividing by zero.
        for (int c = 0; c < 3; ++c)
            bytes[4 * i + c] = EncodeSRGB(p[c] * scale);
        bytes[4 * i + 3] = ToByte(alpha);
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    // Encoded in memory (the size asked first), so that every write is checked.
    png_alloc_size_t size = 0;
    std::vector<uint8_t> encoded;
    bool ok = png_image_write_to_memory(&image, nullptr, &size, 0, bytes.data(), 0, nullptr);
    if (ok) {
        // size is the capacity going into the second call and the number of bytes written coming
        // out, so the write below uses size.
        encoded.resize(size);
        ok = png_image_write_to_memory(&image, encoded.data(), &size, 0, bytes.data(), 0, nullptr);
    }
    if (!ok) {
        const std::string message = image.message;
        png_image_free(&image);
        throw std::runtime_error("cannot write PNG: " + message);
    }
    file.Write(encoded.data(), size);
}

// OpenEXR's output stream on the atomic file: every write checked, and the seeks
// the writer makes to fill in the line offsets.
class AtomicExrStream final : public Imf::OStream {
public:
    explicit AtomicExrStream(RefAtomicFile& file)
        : Imf::OStream(file.TemporaryPath().c_str()), fFile(file) {}
    void write(const char c[], int n) override { fFile.Write(c, static_cast<size_t>(n)); }
    uint64_t tellp() override { return fFile.Tell(); }
    void seekp(uint64_t position) override { fFile.Seek(position); }

private:
    RefAtomicFile& fFile;
};

void WriteEXR(RefAtomicFile& output, int32_t width, int32_t height,
              const std::vector<float>& rgba) {
    try {
        Imf::Header header(width, height);
        const char* names[4] = {"R", "G", "B", "A"};
        for (const char* name : names)
            header.channels().insert(name, Imf::Channel(Imf::FLOAT));
        AtomicExrStream stream(output);
        // Declared after the stream so that it is destroyed first: its destructor still seeks back
        // through the stream to fill in the line offsets.
        Imf::OutputFile file(stream, header);
        Imf::FrameBuffer frame;
        const size_t xStride = 4 * sizeof(float);
        const size_t yStride = xStride * size_t(width);
        // Each slice starts at its channel's float in the first pixel and steps over whole pixels:
        // 16 bytes across, and 1600 bytes down for a width of 100.
        for (int c = 0; c < 4; ++c)
            frame.insert(names[c],
                         Imf::Slice(Imf::FLOAT,
                                    reinterpret_cast<char*>(const_cast<float*>(rgba.data() + c)),
                                    xStride, yStride));
        file.setFrameBuffer(frame);
        file.writePixels(height);
    } catch (const RefWriteError&) {
        // Passed on unwrapped, so a failed disk write is not reported as an encoding error.
        throw;
    } catch (const std::exception& error) {
        throw std::runtime_error(std::string("cannot write EXR: ") + error.what());
    }
}

void WritePFM(RefAtomicFile& file, int32_t width, int32_t height,
              const std::vector<float>& rgba) {
    // A negative scale marks little-endian floats; rows run from the bottom up.
    file.Write("PF\n" + std::to_string(width) + " " + std::to_string(height) + "\n-1.0\n");
    // Alpha is dropped and the colour stays premultiplied, as if composited over black.
    std::vector<float> row(size_t(width) * 3);
    for (int32_t y = height - 1; y >= 0; --y) {
        for (int32_t x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                row[3 * size_t(x) + c] = rgba[4 * (size_t(y) * size_t(width) + size_t(x)) + c];
        file.Write(row.data(), row.size() * sizeof(float));
    }
}

} // namespace

// The sRGB transfer curve, with its straight segment near black. NaN and negatives give 0.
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
    // A dot in a directory name is no extension: "out.d/frame" is refused. format is left
    // untouched whenever the answer is false.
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

void WriteImage(const std::string& path, int32_t width, int32_t height,
                const std::vector<float>& linear, const ImageEncoding& encoding,
                bool (*abandon)()) {
    // Exposure scales the colour channels only; alpha stays coverage.
    std::vector<float> scaled;
    if (encoding.fExposure != 0.0f) {
        // Exposure counts in stops: 1 doubles the colour, -1 halves it.
        const float factor = std::exp2(encoding.fExposure);
        scaled = linear;
        for (size_t i = 0; i < scaled.size(); ++i)
            if (i % 4 != 3) scaled[i] *= factor;
    }
    // Binds a reference either way, so an exposure of 0 costs no copy of the image.
    const std::vector<float>& rgba = encoding.fExposure != 0.0f ? scaled : linear;
    ImageFormat format;
    // Checked before the atomic file is constructed, so an unknown extension touches nothing on
    // disk.
    if (!ImageFormatFor(path, format)) throw std::runtime_error("unknown image format: " + path);
    RefAtomicFile file(path);
    switch (format) {
    case ImageFormat::kPNG:
        WritePNG(file, width, height, rgba);
        break;
    case ImageFormat::kEXR:
        WriteEXR(file, width, height, rgba);
        break;
    case ImageFormat::kPFM:
        WritePFM(file, width, height, rgba);
        break;
    }
    // Asked after the slow encoding and just before the rename, the last moment at which leaving
    // without Commit still discards the result.
    if (abandon && abandon()) throw std::runtime_error("interrupted while writing " + path);
    file.Commit();
}
