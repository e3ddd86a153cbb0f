// How gasrender encodes linear colour: sRGB PNG with straight colour, linear
// premultiplied EXR and PFM, and the exposure control; in memory and in files alike.
#include <gtest/gtest.h>

#include <png.h>
#include <unistd.h>

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfStdIO.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "render/ImageWriter.h"

namespace {

// Checks the sRGB curve, the files of WriteImage and the bytes of EncodeImage by decoding them
// again with libpng, OpenEXR and a small PFM reader. The tests pass linear premultiplied RGBA,
// four floats a pixel, and compare what comes back with what each format keeps: 8-bit straight
// colour in PNG, all four floats in EXR, three without alpha in PFM. Temporary names hold the
// process id, so test processes running side by side do not overwrite each other's files.
std::string TempPath(const char* name) {
    return ::testing::TempDir() + "image-" + std::to_string(getpid()) + "-" + name;
}

std::vector<uint8_t> ReadPNG(const std::string& path) {
    png_image image;
    // libpng requires the structure to be zeroed and its version set before the read begins.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    EXPECT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << image.message;
    // Set after the header is read, which fills in the file's own format, and before
    // PNG_IMAGE_SIZE, which depends on it. libpng then converts to four bytes a pixel, whatever
    // the file stores.
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> bytes(PNG_IMAGE_SIZE(image));
    EXPECT_TRUE(png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr));
    return bytes;
}

std::vector<float> ReadPFM(const std::string& path, int32_t& width, int32_t& height) {
    FILE* file = std::fopen(path.c_str(), "rb");
    EXPECT_TRUE(file);
    float scale = 0;
    EXPECT_EQ(std::fscanf(file, "PF\n%d %d\n%f", &width, &height, &scale), 3);
    // Drops the one newline that %f leaves after the scale; otherwise every float would be read
    // one byte off. Whitespace in the format would not do, as it could also swallow pixel bytes
    // that look like spaces.
    std::fgetc(file);
    // Widened before multiplying, so that a large image does not overflow 32 bits.
    std::vector<float> values(size_t(width) * size_t(height) * 3);
    EXPECT_EQ(std::fread(values.data(), sizeof(float), values.size(), file), values.size());
    std::fclose(file);
    return values;
}

} // namespace

TEST(ImageEncoding, SRGBCodesOfKnownLinearValues) {
    // The linear segment multiplies by 12.92: 0.0031308 gives 0.04045, times 255 is 10.3, so code
    // 10. Values below 0 and above 1 are clamped to 0 and 255.
    const struct {
        float linear;
        int code;
    } cases[] = {
        {-1.0f, 0},  {0.0f, 0},    {0.0031308f, 10}, // the end of the linear segment
        {0.01f, 25}, {0.18f, 118}, {0.22f, 129},     {0.5f, 188},
        {0.8f, 231}, {1.0f, 255},  {7.0f, 255},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EncodeSRGB(c.linear), c.code) << c.linear;
}

TEST(ImageEncoding, PNGHoldsStraightSRGBColourAndIsMarkedSRGB) {
    // Opaque mid grey, and half coverage of premultiplied 0.25 (straight 0.5).
    const std::vector<float> rgba = {0.5f, 0.5f, 0.5f, 1.0f, 0.25f, 0.1f, 0.0f, 0.5f};
    const std::string path = TempPath("straight.png");
    WriteImage(path, 2, 1, rgba);
    const std::vector<uint8_t> bytes = ReadPNG(path);
    // Stops the test here on a wrong size, because the checks below index up to byte 7.
    ASSERT_EQ(bytes.size(), 8u);
    EXPECT_EQ(bytes[0], 188);
    EXPECT_EQ(bytes[3], 255);
    EXPECT_EQ(bytes[4], 188) << "0.25 / 0.5 = 0.5";
    // Green is divided by alpha before the curve is applied: 0.1 / 0.5 = 0.2.
    EXPECT_EQ(bytes[5], EncodeSRGB(0.2f));
    // Alpha stays linear: 0.5 * 255 = 127.5, rounded to 128. Put through the sRGB curve it would
    // be 188.
    EXPECT_EQ(bytes[7], 128);

    std::ifstream file(path, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    // A PNG chunk's type is stored as plain letters, so a search of the raw bytes finds it.
    EXPECT_NE(data.find("sRGB"), std::string::npos) << "an sRGB chunk";
    std::remove(path.c_str());
}

TEST(ImageEncoding, PFMKeepsLinearPremultipliedColourAndExposureScalesIt) {
    const std::vector<float> rgba = {0.25f, 0.5f, 2.0f, 0.5f};
    for (float exposure : {0.0f, 1.0f, -2.0f}) {
        const std::string path = TempPath("linear.pfm");
        ImageEncoding encoding;
        encoding.fExposure = exposure;
        WriteImage(path, 1, 1, rgba, encoding);
        int32_t width = 0, height = 0;
        const std::vector<float> values = ReadPFM(path, width, height);
        ASSERT_EQ(values.size(), 3u);
        // These exposures give factors 1, 2 and 0.25, powers of two that scale floats without
        // rounding, so exact comparison works. At -2 the blue 2.0 becomes 0.5.
        const float factor = std::exp2(exposure);
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(values[c], rgba[c] * factor) << exposure;
        std::remove(path.c_str());
    }
}

namespace {

// A small image with opaque, partly covered and empty pixels, colour premultiplied.
std::vector<float> SampleImage(int32_t width, int32_t height) {
    std::vector<float> rgba(size_t(width) * size_t(height) * 4);
    for (size_t i = 0; i < rgba.size() / 4; ++i) {
        // Alpha runs through 0, 0.25, 0.5, 0.75 and 1, while red and green repeat every 7 and 3
        // pixels, so mixed-up channels or pixels show. Pixel 8 has alpha 0.75, red 0.125, green
        // 0.75 and blue 1.125, which is above 1 on purpose for the linear formats.
        const float alpha = float(i % 5) / 4.0f;
        rgba[4 * i + 0] = alpha * float(i % 7) / 6.0f;
        rgba[4 * i + 1] = alpha * float(i % 3) / 2.0f;
        rgba[4 * i + 2] = alpha * 1.5f;
        rgba[4 * i + 3] = alpha;
    }
    return rgba;
}

// Read in binary mode so that no byte is translated. A file that cannot be opened gives an empty
// string.
std::string ReadBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Asks for the same RGBA layout as ReadPNG, so the two results can be compared byte for byte.
std::vector<uint8_t> DecodePNG(const std::string& bytes) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    EXPECT_TRUE(png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        << image.message;
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    EXPECT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
    return pixels;
}

std::vector<float> DecodeEXR(const std::string& bytes, int32_t& width, int32_t& height) {
    Imf::StdISStream stream;
    stream.str(bytes);
    Imf::InputFile file(stream);
    // Both corners of the data window are inside the image, hence the + 1 for each size.
    const Imath::Box2i window = file.header().dataWindow();
    width = window.max.x - window.min.x + 1;
    height = window.max.y - window.min.y + 1;
    std::vector<float> rgba(size_t(width) * size_t(height) * 4);
    Imf::FrameBuffer frame;
    const char* names[4] = {"R", "G", "B", "A"};
    // Each channel starts c floats in and steps four floats a pixel, which interleaves them as
    // RGBA. The base address stands for pixel (0, 0), so the data window has to start there.
    for (int c = 0; c < 4; ++c)
        frame.insert(names[c], Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(rgba.data() + c),
                                          4 * sizeof(float), 4 * sizeof(float) * size_t(width)));
    file.setFrameBuffer(frame);
    file.readPixels(window.min.y, window.max.y);
    return rgba;
}

} // namespace

TEST(ImageEncoding, InMemoryBytesAreTheBytesOfTheWrittenFile) {
    const std::vector<float> rgba = SampleImage(7, 5);
    const struct {
        ImageFormat format;
        const char* name;
    } formats[] = {{ImageFormat::kPNG, "same.png"},
                   {ImageFormat::kEXR, "same.exr"},
                   {ImageFormat::kPFM, "same.pfm"}};
    for (const auto& format : formats) {
        for (float exposure : {0.0f, 1.5f}) {
            ImageEncoding encoding;
            encoding.fExposure = exposure;
            const std::string path = TempPath(format.name);
            WriteImage(path, 7, 5, rgba, encoding);
            const std::string bytes = EncodeImage(format.format, 7, 5, rgba, encoding);
            // Without this, an encoder returning nothing and an unreadable file would compare
            // equal.
            EXPECT_FALSE(bytes.empty()) << format.name;
            // Equal bytes need encoders that write nothing that changes between calls, such as a
            // time.
            EXPECT_EQ(bytes, ReadBytes(path)) << format.name << " at exposure " << exposure;
            std::remove(path.c_str());
        }
    }
}

TEST(ImageEncoding, InMemoryImagesDecodeToTheFileWritersPixels) {
    const int32_t width = 6, height = 4;
    const std::vector<float> rgba = SampleImage(width, height);

    const std::string png = TempPath("pixels.png");
    WriteImage(png, width, height, rgba);
    EXPECT_EQ(DecodePNG(EncodeImage(ImageFormat::kPNG, width, height, rgba)), ReadPNG(png));
    std::remove(png.c_str());

    // EXR keeps the premultiplied linear values exactly.
    int32_t decodedWidth = 0, decodedHeight = 0;
    // Exact equality needs 32-bit floats in the file: sixths such as 0.25 / 6 would be rounded in
    // half precision.
    EXPECT_EQ(
        DecodeEXR(EncodeImage(ImageFormat::kEXR, width, height, rgba), decodedWidth, decodedHeight),
        rgba);
    EXPECT_EQ(decodedWidth, width);
    EXPECT_EQ(decodedHeight, height);

    const std::string pfm = TempPath("pixels.pfm");
    WriteImage(pfm, width, height, rgba);
    int32_t fileWidth = 0, fileHeight = 0;
    const std::vector<float> fromFile = ReadPFM(pfm, fileWidth, fileHeight);
    std::remove(pfm.c_str());
    const std::string bytes = EncodeImage(ImageFormat::kPFM, width, height, rgba);
    // Holds the size 6 by 4 as text, so it must change together with width and height. The minus
    // sign of the scale marks little-endian floats.
    const std::string header = "PF\n6 4\n-1.0\n";
    // Also guards the subtraction below, which would wrap around if the bytes were shorter than
    // the header.
    ASSERT_EQ(bytes.compare(0, header.size(), header), 0);
    std::vector<float> fromMemory((bytes.size() - header.size()) / sizeof(float));
    std::memcpy(fromMemory.data(), bytes.data() + header.size(), fromMemory.size() * sizeof(float));
    // Both sides keep the row order of the file, so no flip is needed.
    EXPECT_EQ(fromMemory, fromFile);
    EXPECT_EQ(fromFile.size(), size_t(width) * size_t(height) * 3);
}
