#include "render/ImageWriter.h"

#include <png.h>
#include <unistd.h>

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfOutputFile.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

uint8_t ToByte(float value) {
    if (!(value > 0.0f)) return 0;
    if (value >= 1.0f) return 255;
    return static_cast<uint8_t>(value * 255.0f + 0.5f);
}

void WritePNG(const std::string& path, int32_t width, int32_t height,
              const std::vector<float>& rgba) {
    std::vector<uint8_t> bytes(size_t(width) * size_t(height) * 4);
    for (size_t i = 0; i < bytes.size() / 4; ++i) {
        const float* p = &rgba[4 * i];
        const float alpha = p[3];
        // Straight colour for PNG: undo the premultiplication of partly covered pixels.
        const float scale = (alpha > 0.0f && alpha < 1.0f) ? 1.0f / alpha : 1.0f;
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
    if (!png_image_write_to_file(&image, path.c_str(), 0, bytes.data(), 0, nullptr)) {
        const std::string message = image.message;
        png_image_free(&image);
        throw std::runtime_error("cannot write PNG: " + message);
    }
}

void WriteEXR(const std::string& path, int32_t width, int32_t height,
              const std::vector<float>& rgba) {
    try {
        Imf::Header header(width, height);
        const char* names[4] = {"R", "G", "B", "A"};
        for (const char* name : names)
            header.channels().insert(name, Imf::Channel(Imf::FLOAT));
        Imf::OutputFile file(path.c_str(), header);
        Imf::FrameBuffer frame;
        const size_t xStride = 4 * sizeof(float);
        const size_t yStride = xStride * size_t(width);
        for (int c = 0; c < 4; ++c)
            frame.insert(names[c],
                         Imf::Slice(Imf::FLOAT,
                                    reinterpret_cast<char*>(const_cast<float*>(rgba.data() + c)),
                                    xStride, yStride));
        file.setFrameBuffer(frame);
        file.writePixels(height);
    } catch (const std::exception& error) {
        throw std::runtime_error(std::string("cannot write EXR: ") + error.what());
    }
}

void WritePFM(const std::string& path, int32_t width, int32_t height,
              const std::vector<float>& rgba) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) throw std::runtime_error("cannot create " + path);
    // A negative scale marks little-endian floats; rows run from the bottom up.
    bool ok = std::fprintf(file, "PF\n%d %d\n-1.0\n", width, height) > 0;
    std::vector<float> row(size_t(width) * 3);
    for (int32_t y = height - 1; ok && y >= 0; --y) {
        for (int32_t x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                row[3 * size_t(x) + c] = rgba[4 * (size_t(y) * size_t(width) + size_t(x)) + c];
        ok = std::fwrite(row.data(), sizeof(float), row.size(), file) == row.size();
    }
    ok = (std::fclose(file) == 0) && ok;
    if (!ok) throw std::runtime_error("cannot write PFM");
}

} // namespace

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
        const float factor = std::exp2(encoding.fExposure);
        scaled = linear;
        for (size_t i = 0; i < scaled.size(); ++i)
            if (i % 4 != 3) scaled[i] *= factor;
    }
    const std::vector<float>& rgba = encoding.fExposure != 0.0f ? scaled : linear;
    ImageFormat format;
    if (!ImageFormatFor(path, format)) throw std::runtime_error("unknown image format: " + path);
    const std::string temporary = path + ".tmp" + std::to_string(static_cast<long>(getpid()));
    try {
        switch (format) {
        case ImageFormat::kPNG:
            WritePNG(temporary, width, height, rgba);
            break;
        case ImageFormat::kEXR:
            WriteEXR(temporary, width, height, rgba);
            break;
        case ImageFormat::kPFM:
            WritePFM(temporary, width, height, rgba);
            break;
        }
    } catch (...) {
        std::remove(temporary.c_str());
        throw;
    }
    if (abandon && abandon()) {
        std::remove(temporary.c_str());
        throw std::runtime_error("interrupted while writing " + path);
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        throw std::runtime_error("cannot rename the finished image to " + path);
    }
}
