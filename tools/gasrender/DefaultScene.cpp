/*
 * Holds the built-in scene as JSON text, which DefaultSceneText hands to the same parser as a
 * scene file. It names no mesh files, so the empty directory passed with it is enough.
 */
#include "DefaultScene.h"

// The four objects stand 9 units apart along x, from -13.5 to 13.5, centred on the camera's target
// at x = 0. The "json" delimiter lets the text hold quotes and parentheses unescaped; only )json"
// ends it.
const char* const kDefaultScene = R"json({
  "image": { "width": 640, "height": 360, "background": [0.55, 0.7, 0.9, 1.0] },
  "camera": { "type": "perspective", "position": [0, -36, 7], "target": [0, 0, 4],
              "up": [0, 0, 1], "fov": 32 },
  "unitScale": 1.0,
  "lights": [ { "name": "sun", "type": "distant", "direction": [-0.4, 0.3, -1],
                "color": [1, 1, 1] } ],
  "objects": [
    { "name": "clouds", "class": "Clouds", "position": [-13.5, 0, 4],
      "params": { "fSphereCount": 8, "fDensity": 3.0, "fSphereStrength": 3.0 } },
    { "name": "fire", "class": "Fire", "position": [-4.5, 0, 4],
      "params": { "fDensity": 2.0, "fFlameStretch": 2.0, "fDensityRampFlags": 4160,
                  "fDensityRampFactors": [[0, 0.5], [0, 0.5], [0, 0.5], [0, 0.5], [0, 0.5],
                                          [0, 0.5], [0, 0.7], [0, 0.5], [0, 0.5], [0, 0.5],
                                          [0, 0.5], [0, 0.5], [0, 0.5], [0, 0.5], [0, 0.5],
                                          [0, 0.5]] } },
    { "name": "smoke", "class": "RisingSmoke", "position": [4.5, 0, 4],
      "params": { "fShadingMode": "Opt2", "fDensity": 2.0 } },
    { "name": "smog", "class": "Smog", "position": [13.5, 0, 4],
      "params": { "fShadingMode": "Opt2", "fDensity": 4.0, "fNoiseScale": 60.0,
                  "fDensityRampFlags": 3,
                  "fColorGradient": [[0, 0.35, 0.33, 0.3, 0], [1, 0.85, 0.83, 0.8, 0]] },
      "modifiers": [ { "class": "Twist", "params": { "fAngle": 1.2 } } ] }
  ]
})json";
