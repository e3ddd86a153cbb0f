// RGBA colours and gradient keys.
#pragma once

struct TQXColorRGBA {
    float R = 0.0f;
    float G = 0.0f;
    float B = 0.0f;
    float A = 0.0f;

    TQXColorRGBA() = default;
    constexpr TQXColorRGBA(float r, float g, float b, float a) : R(r), G(g), B(b), A(a) {}

    // Channel-wise c1 + (c2 - c1) × t; t is not clamped.
    void Interpolate(const TQXColorRGBA& c1, const TQXColorRGBA& c2, float t) {
        R = c1.R + (c2.R - c1.R) * t;
        G = c1.G + (c2.G - c1.G) * t;
        B = c1.B + (c2.B - c1.B) * t;
        A = c1.A + (c2.A - c1.A) * t;
    }

    static const TQXColorRGBA kBlackNoAlpha; // (0, 0, 0, 0)
    static const TQXColorRGBA kWhiteNoAlpha; // (1, 1, 1, 0)
};

// A key of a gradient: a colour at a position.
struct TQXColorRGBAIndex : TQXColorRGBA {
    float fPosition = 0.0f;

    TQXColorRGBAIndex() = default;
    constexpr TQXColorRGBAIndex(const TQXColorRGBA& c, float position)
        : TQXColorRGBA(c), fPosition(position) {}
};
