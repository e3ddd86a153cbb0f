// `gasrender schema`: the JSON Schema of a scene (docs/scene.schema.json), for
// editors' completion and validation.
#pragma once

// Prints the schema on stdout; returns 0.
int RunSchema();
