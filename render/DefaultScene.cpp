#include "render/DefaultScene.h"

// The four gases side by side under a sun, each with soft ramp-offs so that no
// face of its cube shows: a cumulus, a camp fire, a smoke column and a smog bank.
const char* const kDefaultScene = R"json({
  "image": {
    "width": 640,
    "height": 360,
    "background": [0.22, 0.38, 0.7, 1.0]
  },
  "camera": {
    "type": "perspective",
    "position": [0, -36, 7],
    "target": [0, 0, 4],
    "up": [0, 0, 1],
    "fov": 32
  },
  "unitScale": 1.0,
  "lights": [
    {
      "name": "sun",
      "type": "distant",
      "direction": [-0.4, 0.3, -1],
      "color": [1, 0.96, 0.9]
    }
  ],
  "objects": [
    {
      "name": "clouds",
      "class": "Clouds",
      "position": [-13.5, 0, 4],
      "params": {
        "fSphereCount": 8,
        "fDensity": 3.0,
        "fSphereStrength": 3.0,
        "fShadowGradient": [[0, 0.3, 0.34, 0.45, 0], [1, 0.3, 0.34, 0.45, 0]]
      }
    },
    {
      "name": "fire",
      "class": "Fire",
      "position": [-4.5, 0, 4],
      "params": {
        "fDensity": 4.0,
        "fFlameStretch": 2.5,
        "fDensityRampFlags": 36928,
        "fDensityRampFactors": [[0, 0.5], [0, 0.5], [0, 0.5], [0, 0.5], [0, 0.5], [0, 0.5], [0, 0.8], [0, 0.5], [0, 0.5], [0, 0.5], [0, 0.5], [0, 0.5], [0, 0.6], [0, 0.5], [0, 0.5], [0, 0.1]]
      },
      "modifiers": [
        {
          "class": "Taper",
          "params": {
            "fAmount": 0.6,
            "fInvert": true
          }
        }
      ]
    },
    {
      "name": "smoke",
      "class": "RisingSmoke",
      "position": [4.5, 0, 4],
      "params": {
        "fShadingMode": "Opt2",
        "fDensity": 4.0,
        "fDensityRampFlags": 36864,
        "fDensityRampFactors": [[0, 0.5], [0, 0.5], [0, 0.5], [0, 0.5], [0, 0.5], [0, 0.5], [0, 0.5], [0, 0.5], [0, 0.5], [0, 0.5], [0, 0.5], [0, 0.5], [0, 0.7], [0, 0.5], [0, 0.5], [0, 0.1]]
      }
    },
    {
      "name": "smog",
      "class": "Smog",
      "position": [13.5, 0, 3.5],
      "scale": 1.2,
      "params": {
        "fShadingMode": "Opt2",
        "fDensity": 3.0,
        "fNoiseScale": 60.0,
        "fDensityRampFlags": 64512,
        "fDensityRampFactors": [[0, 0.5], [0, 0.5], [0, 0.5], [0, 0.5], [0, 0.5], [0, 0.5], [0, 0.5], [0, 0.5], [0, 0.5], [0, 0.5], [0, 0.4], [0, 0.4], [0, 0.8], [0, 0.4], [0, 0.4], [0, 0.15]],
        "fColorGradient": [[0, 0.4, 0.36, 0.3, 0], [1, 0.9, 0.85, 0.75, 0]]
      },
      "modifiers": [
        {
          "class": "Noise",
          "params": {
            "fSeed": 7,
            "fAmplitude": [0.15, 0.15, 0.1]
          }
        }
      ]
    }
  ]
})json";
