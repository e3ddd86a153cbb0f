# Builds a Blender scene from what `gasrender blender` wrote: a description of the
# scene as gasrender sees it (camera, lights, meshes with their colours, image)
# and an OpenVDB file per gas object. Run by gasrender as
#   blender -b --factory-startup --python build_scene.py -- DESCRIPTION.json
# It saves the .blend file and, when asked, renders one image with Cycles.
#
# The description's "format" names the version this script reads; gasrender
# writes the script beside the description, so the two always belong together.
#
# Looks:
#   match    - each gas absorbs by its `density` grid and emits its `color` grid
#              (the lit colour gasrender composites) with strength `density`:
#              Cycles then shows what gasrender shows, lights play no part.
#   physical - each gas scatters by `albedo` with extinction `density`, a real
#              phase function and several volume bounces: the scene's lights tint
#              it, and one gas shadows another. Fire also emits its `color`.
import json
import math
import sys

import bpy
from mathutils import Matrix, Vector

FORMAT = "gasrender-blender 1"


def read_description():
    argv = sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else []
    if len(argv) != 1:
        raise SystemExit("build_scene.py: expected one argument, the description file")
    with open(argv[0], encoding="utf-8") as f:
        description = json.load(f)
    if description.get("format") != FORMAT:
        raise SystemExit("build_scene.py: %s is not a %s description" % (argv[0], FORMAT))
    return description


def empty_scene():
    for collection in (bpy.data.objects, bpy.data.meshes, bpy.data.lights, bpy.data.cameras,
                       bpy.data.materials, bpy.data.volumes):
        for item in list(collection):
            collection.remove(item)
    return bpy.context.scene


def set_render(scene, d):
    image, render = d["image"], d["render"]
    scene.render.engine = "CYCLES"
    scene.cycles.device = "CPU"
    scene.cycles.samples = render["samples"]
    scene.cycles.use_denoising = False
    scene.cycles.use_adaptive_sampling = False
    # gasrender's rays pass straight through the pixel: no filter blur.
    scene.cycles.filter_width = 0.01
    scene.render.resolution_x = image["width"]
    scene.render.resolution_y = image["height"]
    scene.render.resolution_percentage = 100
    scene.render.film_transparent = True
    scene.render.threads_mode = "FIXED" if render["threads"] > 0 else "AUTO"
    if render["threads"] > 0:
        scene.render.threads = render["threads"]
    # Linear colour scaled by 2^exposure, as gasrender writes it.
    scene.view_settings.view_transform = "Standard"
    scene.view_settings.look = "None"
    scene.view_settings.exposure = image["exposure"]
    scene.frame_start, scene.frame_end = d["frames"]
    scene.frame_set(render["frame"])
    if d["look"] == "physical":
        scene.cycles.volume_bounces = 8
        scene.cycles.max_bounces = 12
    else:
        scene.cycles.volume_bounces = 0
    scene.cycles.volume_step_rate = 0.5
    scene.cycles.volume_max_steps = 4096


def set_world(scene, d):
    # gasrender lights every surface with a uniform ambient term: a uniform world
    # of that radiance gives a diffuse surface the same.
    world = bpy.data.worlds.new("gasrender ambient")
    world.use_nodes = True
    background = world.node_tree.nodes["Background"]
    ambient = d["ambient"]
    background.inputs["Color"].default_value = (ambient, ambient, ambient, 1.0)
    background.inputs["Strength"].default_value = 1.0
    scene.world = world


def frame_matrix(right, up, back, origin):
    m = Matrix.Identity(4)
    for row in range(3):
        m[row][0], m[row][1], m[row][2], m[row][3] = right[row], up[row], back[row], origin[row]
    return m


def add_camera(scene, d):
    c = d["camera"]
    camera = bpy.data.cameras.new("camera")
    camera.sensor_fit = "VERTICAL"
    if c["type"] == "orthographic":
        camera.type = "ORTHO"
        # With a vertical sensor fit the scale is the view's height.
        camera.ortho_scale = c["height"]
    else:
        camera.type = "PERSP"
        camera.angle_y = math.radians(c["fov"])
    camera.clip_start = 0.01
    camera.clip_end = 1e5
    obj = bpy.data.objects.new("camera", camera)
    # Blender's camera looks down its -z with y up.
    forward = Vector(c["forward"])
    obj.matrix_world = frame_matrix(Vector(c["right"]), Vector(c["up"]), -forward,
                                    Vector(c["position"]))
    scene.collection.objects.link(obj)
    scene.camera = obj


def light_colour(colour):
    peak = max(colour[0], colour[1], colour[2], 1e-9)
    return [x / peak for x in colour], peak


def add_lights(scene, d):
    centre = Vector(d["centre"])
    for l in d["lights"]:
        colour, peak = light_colour(l["color"])
        if l["type"] == "distant":
            light = bpy.data.lights.new(l["name"], "SUN")
            # Irradiance π·c makes a white diffuse surface facing the light c, as
            # gasrender's facing × colour does.
            light.energy = math.pi * peak
            light.angle = 0.0
        else:
            light = bpy.data.lights.new(l["name"], "POINT")
            # gasrender's point lights do not fall off; Cycles' do, so the power
            # gives gasrender's irradiance at the scene's centre.
            distance = max((Vector(l["position"]) - centre).length, 1e-3)
            light.energy = 4.0 * math.pi ** 3 * peak * distance * distance
            light.shadow_soft_size = 0.0
        light.color = colour
        obj = bpy.data.objects.new(l["name"], light)
        if l["type"] == "distant":
            travel = Vector(l["direction"]).normalized()
            obj.matrix_world = travel.to_track_quat("-Z", "Y").to_matrix().to_4x4()
        else:
            obj.location = Vector(l["position"])
        scene.collection.objects.link(obj)


def surface_material(name):
    material = bpy.data.materials.new(name)
    material.use_nodes = True
    nodes, links = material.node_tree.nodes, material.node_tree.links
    nodes.clear()
    colour = nodes.new("ShaderNodeVertexColor")
    colour.layer_name = "gasrender colour"
    diffuse = nodes.new("ShaderNodeBsdfDiffuse")
    output = nodes.new("ShaderNodeOutputMaterial")
    links.new(colour.outputs["Color"], diffuse.inputs["Color"])
    links.new(diffuse.outputs["BSDF"], output.inputs["Surface"])
    return material


def add_meshes(scene, d):
    for m in d["meshes"]:
        p, f, c = m["positions"], m["facets"], m["colors"]
        vertices = [tuple(p[i:i + 3]) for i in range(0, len(p), 3)]
        facets = [tuple(f[i:i + 3]) for i in range(0, len(f), 3)]
        mesh = bpy.data.meshes.new(m["name"])
        mesh.from_pydata(vertices, [], facets)
        attribute = mesh.color_attributes.new("gasrender colour", "FLOAT_COLOR", "POINT")
        for i, value in enumerate(attribute.data):
            value.color = (c[3 * i], c[3 * i + 1], c[3 * i + 2], 1.0)
        # gasrender interpolates vertex normals across each facet.
        mesh.polygons.foreach_set("use_smooth", [True] * len(mesh.polygons))
        mesh.materials.append(surface_material(m["name"]))
        obj = bpy.data.objects.new(m["name"], mesh)
        scene.collection.objects.link(obj)


def attribute(nodes, name):
    node = nodes.new("ShaderNodeAttribute")
    node.attribute_type = "GEOMETRY"
    node.attribute_name = name
    return node


def match_material(name):
    # Absorption by density, emission of the lit colour with strength density: the
    # colour gasrender composites, seen through the gas in front of it.
    material = bpy.data.materials.new(name)
    material.use_nodes = True
    nodes, links = material.node_tree.nodes, material.node_tree.links
    nodes.clear()
    density, colour = attribute(nodes, "density"), attribute(nodes, "color")
    absorption = nodes.new("ShaderNodeVolumeAbsorption")
    absorption.inputs["Color"].default_value = (0.0, 0.0, 0.0, 1.0)
    emission = nodes.new("ShaderNodeEmission")
    both = nodes.new("ShaderNodeAddShader")
    output = nodes.new("ShaderNodeOutputMaterial")
    links.new(density.outputs["Fac"], absorption.inputs["Density"])
    links.new(colour.outputs["Color"], emission.inputs["Color"])
    links.new(density.outputs["Fac"], emission.inputs["Strength"])
    links.new(absorption.outputs[0], both.inputs[0])
    links.new(emission.outputs[0], both.inputs[1])
    links.new(both.outputs[0], output.inputs["Volume"])
    return material


def physical_material(name, emits):
    # Scattering with the unlit colour as albedo and density as extinction: black
    # absorption colour, so that all of density is extinction and albedo splits
    # it into scattering and absorption.
    material = bpy.data.materials.new(name)
    material.use_nodes = True
    nodes, links = material.node_tree.nodes, material.node_tree.links
    nodes.clear()
    volume = nodes.new("ShaderNodeVolumePrincipled")
    volume.inputs["Absorption Color"].default_value = (0.0, 0.0, 0.0, 1.0)
    volume.inputs["Anisotropy"].default_value = 0.0
    volume.inputs["Density"].default_value = 1.0
    volume.inputs["Density Attribute"].default_value = "density"
    albedo = attribute(nodes, "albedo")
    links.new(albedo.outputs["Color"], volume.inputs["Color"])
    if emits:
        density, colour = attribute(nodes, "density"), attribute(nodes, "color")
        links.new(colour.outputs["Color"], volume.inputs["Emission Color"])
        links.new(density.outputs["Fac"], volume.inputs["Emission Strength"])
    output = nodes.new("ShaderNodeOutputMaterial")
    links.new(volume.outputs["Volume"], output.inputs["Volume"])
    return material


def add_gas(scene, d):
    for g in d["gas"]:
        volume = bpy.data.volumes.new(g["name"])
        volume.filepath = g["file"]
        # Blender lists a file's grids by name (albedo, color, density): the viewport
        # shows density, chosen while the first file is read as a still.
        volume.grids.load()
        for index, grid in enumerate(volume.grids):
            if grid.name == "density":
                volume.grids.active_index = index
        if g["sequence"]:
            volume.is_sequence = True
            volume.frame_start = g["first"]
            volume.frame_duration = g["last"] - g["first"] + 1
            volume.sequence_mode = "CLIP"
        # The grids carry the object's own transform: the object stays at the origin.
        volume.display.density = 1.0
        if d["look"] == "physical":
            material = physical_material(g["name"], g["class"] == "Fire")
        else:
            material = match_material(g["name"])
        volume.materials.append(material)
        obj = bpy.data.objects.new(g["name"], volume)
        scene.collection.objects.link(obj)


def set_background(scene, d):
    # gasrender composites over the scene's background; with a transparent film
    # the compositor puts the same colour behind the render.
    r, g, b, a = d["image"]["background"]
    if a <= 0.0:
        return
    scene.use_nodes = True
    tree = scene.node_tree
    tree.nodes.clear()
    layers = tree.nodes.new("CompositorNodeRLayers")
    over = tree.nodes.new("CompositorNodeAlphaOver")
    over.inputs[1].default_value = (r, g, b, a)
    composite = tree.nodes.new("CompositorNodeComposite")
    tree.links.new(layers.outputs["Image"], over.inputs[2])
    tree.links.new(over.outputs["Image"], composite.inputs["Image"])


def set_output(scene, path):
    settings = scene.render.image_settings
    if path.lower().endswith(".exr"):
        settings.file_format = "OPEN_EXR"
        settings.color_depth = "32"
        settings.exr_codec = "ZIP"
        settings.color_mode = "RGBA"
    else:
        settings.file_format = "PNG"
        settings.color_depth = "8"
        settings.color_mode = "RGBA"
    scene.render.filepath = path


def main():
    d = read_description()
    scene = empty_scene()
    set_render(scene, d)
    set_world(scene, d)
    add_camera(scene, d)
    add_lights(scene, d)
    add_meshes(scene, d)
    add_gas(scene, d)
    if d["render"].get("output") and not d["render"].get("transparent"):
        set_background(scene, d)
    bpy.ops.wm.save_as_mainfile(filepath=d["blend"], relative_remap=True, compress=False)
    output = d["render"].get("output")
    if output:
        set_output(scene, output)
        bpy.ops.render.render(write_still=True)
        # The render's size and look as saved, for the caller's closing line.
        print("gasrender-blender: rendered", output)


main()
