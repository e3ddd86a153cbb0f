// The yardstick of the whole-process comparison (scripts/smog-vs-naive.sh): a
// naive one-thread volume march in its own process. Parallel rays straight
// through the unit cube, one per pixel of a width × height view, each taking
// `samples` evenly spaced samples of stb's 3-octave fBm with exponential
// absorption and a grey colour; the image is written as raw RGBA floats.
//   naive_stb_march WIDTH HEIGHT SAMPLES OUTFILE
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <stb/stb_perlin.h>

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: naive_stb_march WIDTH HEIGHT SAMPLES OUTFILE\n");
        return 2;
    }
    const int width = std::atoi(argv[1]), height = std::atoi(argv[2]);
    const int samples = std::atoi(argv[3]);
    if (width < 1 || height < 1 || samples < 1) {
        std::fprintf(stderr, "naive_stb_march: sizes and samples must be positive\n");
        return 2;
    }
    const float h = 2.0f / static_cast<float>(samples);
    std::vector<float> image(static_cast<size_t>(width) * height * 4);
    for (int row = 0; row < height; ++row) {
        const float z = 1.0f - (static_cast<float>(row) + 0.5f) * 2.0f / static_cast<float>(height);
        for (int column = 0; column < width; ++column) {
            const float x =
                (static_cast<float>(column) + 0.5f) * 2.0f / static_cast<float>(width) - 1.0f;
            // Front to back along +y: depth, then opacity and the weighted colour.
            float depth = 0.0f, opacity = 0.0f, colour = 0.0f;
            float y = -1.0f + 0.5f * h;
            for (int i = 0; i < samples; ++i, y += h) {
                const float rho =
                    stb_perlin_fbm_noise3(4.0f * x, 4.0f * y, 4.0f * z, 2.0f, 0.5f, 3) + 0.5f;
                if (rho <= 0.0f) continue;
                const float a = rho * h;
                depth += a;
                opacity = 1.0f - std::exp(-depth);
                colour += (1.0f - opacity) * a * 0.8f;
            }
            float* pixel = &image[(static_cast<size_t>(row) * width + column) * 4];
            const float behind = 1.0f - opacity;
            pixel[0] = colour + behind * 0.2f;
            pixel[1] = colour + behind * 0.22f;
            pixel[2] = colour + behind * 0.25f;
            pixel[3] = 1.0f;
        }
    }
    std::FILE* out = std::fopen(argv[4], "wb");
    if (!out || std::fwrite(image.data(), sizeof(float), image.size(), out) != image.size()) {
        std::fprintf(stderr, "naive_stb_march: cannot write %s\n", argv[4]);
        if (out) std::fclose(out);
        return 1;
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
