#include "common/GasPresetFlags.h"

#include "frame/QXTypes.h"

int32_t GetDensityFlag(int32_t code) {
    switch (code) {
    case QXFourCC("Opt1"):
    case QXFourCC("Pre1"):
        return 3;
    case QXFourCC("Opt2"):
    case QXFourCC("Pre2"):
        return 64;
    case QXFourCC("Opt3"):
    case QXFourCC("Pre3"):
        return 64512;
    case QXFourCC("Opt4"):
    case QXFourCC("Pre4"):
        return 128;
    case QXFourCC("Opt5"):
    case QXFourCC("Pre5"):
        return 4096;
    default:
        return 0;
    }
}
