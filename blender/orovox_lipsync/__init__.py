"""Orovox lip sync for Blender: bakes shape-key keyframes from a voice recording.

Select a mesh with mouth shape keys, choose the audio file in the sidebar's
Orovox tab (View3D > Sidebar), and press Bake. The recording is analysed by
the orovox Python package at the scene's frame rate; each phoneme's weight,
opened by loudness and smoothed in time, becomes its shape key's value, and
the audio is added as a sound strip so the result plays in sync.
"""

bl_info = {
    "name": "Orovox Lip Sync",
    "author": "Orovox",
    "version": (0, 1, 0),
    "blender": (3, 0, 0),
    "location": "View3D > Sidebar > Orovox",
    "description": "Bake shape-key lip sync from an audio file",
    "category": "Animation",
}

import os
import sys

import bpy
from bpy.props import BoolProperty, EnumProperty, FloatProperty, PointerProperty, StringProperty

VOWELS = ("A", "I", "U", "E", "O")


def _orovox():
    """The orovox package, from the add-on's preference folder if one is set."""
    prefs = bpy.context.preferences.addons.get(__name__)
    folder = prefs.preferences.package_folder if prefs is not None else ""
    if folder and folder not in sys.path:
        sys.path.insert(0, bpy.path.abspath(folder))
    try:
        import orovox
    except ImportError as e:
        raise RuntimeError(
            f"the orovox Python package cannot be imported ({e}); install it for Blender's Python "
            "(python3 -m pip install --no-build-isolation ./python in an Orovox clone) or set its "
            "folder in the add-on's preferences"
        ) from None
    return orovox


def _mapping_items(self, context):
    items = [("VOWELS", "Vowels (A I U E O)", "One shape key per vowel, named in the fields below")]
    try:
        for name in _orovox().mouth_mappings():
            items.append((name, name, f"The built-in '{name}' set: shape keys named as its targets"))
    except RuntimeError:
        pass
    items.append(("FILE", "Mapping file", "A JSON mapping file: shape keys named as its targets"))
    return items


class OrovoxSettings(bpy.types.PropertyGroup):
    audio: StringProperty(name="Audio", subtype="FILE_PATH", description="The recording to lip-sync (WAV, FLAC, OGG)")
    mapping: EnumProperty(name="Shapes", items=_mapping_items, description="Which shape keys the phonemes drive")
    mapping_file: StringProperty(name="Mapping file", subtype="FILE_PATH")
    key_A: StringProperty(name="A", default="A")
    key_I: StringProperty(name="I", default="I")
    key_U: StringProperty(name="U", default="U")
    key_E: StringProperty(name="E", default="E")
    key_O: StringProperty(name="O", default="O")
    floor: FloatProperty(name="Silence", default=0.01, min=0.0, max=1.0, precision=3,
                         description="Volume (RMS) below which the mouth closes")
    gain_db: FloatProperty(name="Openness gain", default=20.0, min=-60.0, max=60.0, subtype="NONE",
                           description="dB: how loud a voice opens the mouth fully")
    knee: FloatProperty(name="Knee", default=0.5, min=0.0, max=1.0,
                        description="How softly the mouth reaches fully open (0: a hard corner)")
    attack_ms: FloatProperty(name="Attack", default=40.0, min=0.0, max=10000.0,
                             description="Milliseconds for a shape to rise (0: no smoothing)")
    release_ms: FloatProperty(name="Release", default=100.0, min=0.0, max=10000.0,
                              description="Milliseconds for a shape to fall (0: no smoothing)")
    add_sound: BoolProperty(name="Add sound strip", default=True)


def bake(context, obj, settings):
    """Keyframes every mapped shape key of `obj` from frame_start; returns (frames, keys, missing)."""
    orovox = _orovox()
    scene = context.scene
    if obj is None or obj.type != "MESH":
        raise RuntimeError("the active object is not a mesh; select the mesh with the mouth shape keys")
    keys = obj.data.shape_keys
    if keys is None:
        raise RuntimeError(f"'{obj.name}' has no shape keys; add a Basis and one key per mouth shape")
    path = bpy.path.abspath(settings.audio)
    if not settings.audio or not os.path.isfile(path):
        raise RuntimeError(f"no audio file at '{path}'; choose the recording in the Audio field")
    fps = scene.render.fps / scene.render.fps_base

    if settings.mapping == "VOWELS":
        shaper = orovox.MouthShaper({v: {v: 1.0} for v in VOWELS}, floor=settings.floor,
                                    gain_db=settings.gain_db, knee=settings.knee)
        key_names = [getattr(settings, "key_" + v) for v in shaper.names]
    else:
        spec = bpy.path.abspath(settings.mapping_file) if settings.mapping == "FILE" else settings.mapping
        shaper = orovox.MouthShaper(spec, floor=settings.floor, gain_db=settings.gain_db, knee=settings.knee)
        key_names = shaper.names
    timeline = orovox.analyze_file(path, fps=fps, silence=settings.floor)
    values = orovox.smooth(shaper.values(timeline.weights, timeline.volume), fps, settings.attack_ms,
                           settings.release_ms)

    present = [(i, n) for i, n in enumerate(key_names) if n in keys.key_blocks]
    missing = [n for n in key_names if n not in keys.key_blocks]
    if not present:
        raise RuntimeError(f"'{obj.name}' has none of the shape keys {', '.join(key_names)}; add them or "
                           "set their names in the Orovox panel")
    if keys.animation_data is None:
        keys.animation_data_create()
    if keys.animation_data.action is None:
        keys.animation_data.action = bpy.data.actions.new(f"{obj.name} lip sync")
    action = keys.animation_data.action
    start = scene.frame_start
    frames = [float(start + i) for i in range(len(timeline))]
    for column, name in present:
        data_path = f'key_blocks["{bpy.utils.escape_identifier(name)}"].value'
        old = action.fcurves.find(data_path)
        if old is not None:
            action.fcurves.remove(old)  # a second bake replaces the first
        curve = action.fcurves.new(data_path, action_group="Orovox")
        curve.keyframe_points.add(len(frames))
        coords = [c for pair in zip(frames, values[:, column].tolist()) for c in pair]
        curve.keyframe_points.foreach_set("co", coords)
        curve.keyframe_points.foreach_set("interpolation", [0] * len(frames))  # constant: one value per frame
        curve.update()
    scene.frame_end = max(scene.frame_end, start + len(frames) - 1)

    if settings.add_sound:
        editor = scene.sequence_editor or scene.sequence_editor_create()
        name = os.path.basename(path)
        for strip in list(editor.sequences):
            if strip.type == "SOUND" and bpy.path.abspath(strip.sound.filepath) == path:
                editor.sequences.remove(strip)
        channel = 1 + max((s.channel for s in editor.sequences), default=0)
        editor.sequences.new_sound(name, path, channel, start)
    return len(frames), [n for _, n in present], missing


class OROVOX_OT_bake(bpy.types.Operator):
    bl_idname = "orovox.bake"
    bl_label = "Bake Lip Sync"
    bl_description = "Analyse the audio and keyframe the active mesh's mouth shape keys"
    bl_options = {"REGISTER", "UNDO"}

    def execute(self, context):
        try:
            frames, keyed, missing = bake(context, context.active_object, context.scene.orovox)
        except (RuntimeError, ValueError) as e:
            self.report({"ERROR"}, str(e))
            return {"CANCELLED"}
        if missing:
            self.report({"WARNING"}, f"no shape keys named {', '.join(missing)}; those shapes were not baked")
        self.report({"INFO"}, f"baked {frames} frames onto {', '.join(keyed)}")
        return {"FINISHED"}


class OROVOX_PT_panel(bpy.types.Panel):
    bl_label = "Orovox Lip Sync"
    bl_space_type = "VIEW_3D"
    bl_region_type = "UI"
    bl_category = "Orovox"

    def draw(self, context):
        s = context.scene.orovox
        layout = self.layout
        layout.prop(s, "audio")
        layout.prop(s, "mapping")
        if s.mapping == "VOWELS":
            col = layout.column(align=True)
            col.label(text="Shape keys")
            for v in VOWELS:
                col.prop(s, "key_" + v)
        elif s.mapping == "FILE":
            layout.prop(s, "mapping_file")
        col = layout.column(align=True)
        col.label(text="Openness")
        col.prop(s, "floor")
        col.prop(s, "gain_db")
        col.prop(s, "knee")
        col = layout.column(align=True)
        col.label(text="Smoothing")
        col.prop(s, "attack_ms")
        col.prop(s, "release_ms")
        layout.prop(s, "add_sound")
        layout.operator(OROVOX_OT_bake.bl_idname, icon="SOUND")


class OrovoxPreferences(bpy.types.AddonPreferences):
    bl_idname = __name__
    package_folder: StringProperty(name="orovox package folder", subtype="DIR_PATH",
                                   description="Where the orovox Python package is, if Blender's Python "
                                               "does not find it on its own")

    def draw(self, context):
        self.layout.prop(self, "package_folder")


_classes = (OrovoxSettings, OROVOX_OT_bake, OROVOX_PT_panel, OrovoxPreferences)


def register():
    for c in _classes:
        bpy.utils.register_class(c)
    bpy.types.Scene.orovox = PointerProperty(type=OrovoxSettings)


def unregister():
    del bpy.types.Scene.orovox
    for c in reversed(_classes):
        bpy.utils.unregister_class(c)
