#!/usr/bin/python3
"""A parameter sweep rendered into a contact sheet.

Renders one scene once per value of one parameter of one object and lays the
images out in a grid, left to right and top to bottom, in the order of the
values. The sheet is written as the extension says (.png, .exr, .pfm).

    PYTHONPATH=build/python /usr/bin/python3 examples/python/sweep.py \
        --object clouds --param fDensity --values 0.25 0.5 1 2 4 8 -o sweep.png

Without --scene the built-in scene is swept.
"""

import argparse
import math
import sys

import numpy as np

import gasrender


def parse_value(text):
    """A number when the text is one, else the text (a code such as "Opt2")."""
    try:
        return float(text)
    except ValueError:
        return text


def contact_sheet(images, columns, gap=4, background=(0.0, 0.0, 0.0, 1.0)):
    """The images (H x W x 4, all one size) in a grid with gap pixels between them."""
    height, width = images[0].shape[:2]
    rows = math.ceil(len(images) / columns)
    sheet = np.empty((rows * height + (rows + 1) * gap, columns * width + (columns + 1) * gap, 4),
                     dtype=np.float32)
    sheet[...] = background
    for index, image in enumerate(images):
        row, column = divmod(index, columns)
        top = gap + row * (height + gap)
        left = gap + column * (width + gap)
        sheet[top:top + height, left:left + width] = image
    return sheet


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--scene", help="scene file (default: the built-in scene)")
    parser.add_argument("--object", default="clouds", help="the gas object to vary")
    parser.add_argument("--param", default="fDensity", help="the parameter to vary")
    parser.add_argument("--values", nargs="+", default=["0.25", "0.5", "1", "2", "4", "8"])
    parser.add_argument("--width", type=int, default=320)
    parser.add_argument("--height", type=int, default=0, help="0: the scene's aspect ratio")
    parser.add_argument("--columns", type=int, default=3)
    parser.add_argument("--threads", type=int, default=0)
    parser.add_argument("-o", "--output", default="sweep.png")
    args = parser.parse_args()

    scene = gasrender.Scene.load(args.scene) if args.scene else gasrender.Scene.default()
    target = scene.object(args.object)
    images = []
    for text in args.values:
        value = parse_value(text)
        try:
            target.set_param(args.param, value)
        except gasrender.SceneError as error:
            sys.exit(f"sweep.py: {error}")
        images.append(scene.render(width=args.width, height=args.height, threads=args.threads))
        print(f"{args.param} = {value}: rendered", file=sys.stderr)
    scene.save(args.output, contact_sheet(images, args.columns))
    print(f"wrote {args.output} ({len(images)} images)", file=sys.stderr)


if __name__ == "__main__":
    main()
