// How gasrender encodes linear colour: sRGB PNG with straight colour, linear
// premultiplied EXR and PFM, and the exposure control.
#include <gtest/gtest.h>

#include <png.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "render/ImageWriter.h"

namespace {

std::string TempPath(const char* name) {
    return ::testing::TempDir() + "image-" + std::to_string(getpid()) + "-" + name;
}

std::vector<uint8_t> ReadPNG(const std::string& path) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    EXPECT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << image.message;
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
    std::fgetc(file);
    std::vector<float> values(size_t(width) * size_t(height) * 3);
    EXPECT_EQ(std::fread(values.data(), sizeof(float), values.size(), file), values.size());
    std::fclose(file);
    return values;
}

} // namespace

TEST(ImageEncoding, SRGBCodesOfKnownLinearValues) {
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
    ASSERT_EQ(bytes.size(), 8u);
    EXPECT_EQ(bytes[0], 188);
    EXPECT_EQ(bytes[3], 255);
    EXPECT_EQ(bytes[4], 188) << "0.25 / 0.5 = 0.5";
    EXPECT_EQ(bytes[5], EncodeSRGB(0.2f));
    EXPECT_EQ(bytes[7], 128);

    std::ifstream file(path, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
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
        const float factor = std::exp2(exposure);
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(values[c], rgba[c] * factor) << exposure;
        std::remove(path.c_str());
    }
}
