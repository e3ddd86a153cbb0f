# Compares two RGBA images (any format Blender reads) and prints one JSON line of
# measures: the IoU of their alpha > 0.1 masks, the ratio of their alpha sums
# (first / second), the mean absolute colour difference on the 0-255 scale, and
# the mean red / blue ratio and mean colour value of the first image's pixels with
# alpha > 0.1.
# Run by the tests as
#   blender -b --factory-startup --python compare_images.py -- FIRST SECOND [SIDE_BY_SIDE.png]
import json
import sys

import bpy
import numpy as np


def load(path):
    image = bpy.data.images.load(path)
    image.colorspace_settings.name = "Linear" if image.is_float else image.colorspace_settings.name
    width, height = image.size
    pixels = np.array(image.pixels[:], dtype=np.float64).reshape(height, width, 4)
    return image, pixels


def main():
    argv = sys.argv[sys.argv.index("--") + 1:]
    _, a = load(argv[0])
    _, b = load(argv[1])
    if a.shape != b.shape:
        raise SystemExit("compare_images.py: sizes differ: %s and %s" % (a.shape, b.shape))
    mask_a, mask_b = a[..., 3] > 0.1, b[..., 3] > 0.1
    union = np.logical_or(mask_a, mask_b).sum()
    iou = float(np.logical_and(mask_a, mask_b).sum() / union) if union else 1.0
    alpha_ratio = float(a[..., 3].sum() / max(b[..., 3].sum(), 1e-9))
    colour = float(np.abs(np.clip(a[..., :3], 0, 1) - np.clip(b[..., :3], 0, 1)).mean() * 255)
    red_blue = float((a[..., 0][mask_a].mean() / max(a[..., 2][mask_a].mean(), 1e-9))
                     if mask_a.any() else 0.0)
    brightness = float(a[..., :3][mask_a].mean() if mask_a.any() else 0.0)
    print("MEASURES " + json.dumps({"iou": iou, "alpha_ratio": alpha_ratio,
                                    "brightness": brightness,
                                    "mean_abs_rgb": colour, "red_blue": red_blue,
                                    "alpha_sum": float(a[..., 3].sum())}))
    if len(argv) > 2:
        height, width = a.shape[:2]
        both = bpy.data.images.new("side by side", 2 * width, height, alpha=True,
                                   float_buffer=False)
        both.pixels[:] = np.concatenate([a, b], axis=1).clip(0, 1).ravel()
        both.filepath_raw = argv[2]
        both.file_format = "PNG"
        both.save()


main()
