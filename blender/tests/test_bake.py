"""Headless test of the add-on, run by Blender:

    OROVOX_PYTHONPATH=<site-packages with orovox> blender -b --factory-startup \
        --python-exit-code 1 --python blender/tests/test_bake.py

Installs the add-on from a zip as the preferences do, builds meshes with
mouth shape keys, bakes the sample recording and held vowels of a voice the
profile never heard, and checks the keyframes and the sound strip.
"""

import os
import shutil
import sys
import tempfile
import zipfile

import bpy

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
DATA = os.path.join(ROOT, "data")
VOWELS = ("A", "I", "U", "E", "O")
if os.environ.get("OROVOX_PYTHONPATH"):
    sys.path.insert(0, os.environ["OROVOX_PYTHONPATH"])
import orovox  # noqa: E402

failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what)
    if not condition:
        failures.append(what)


def install_addon():
    tmp = tempfile.mkdtemp()
    archive = os.path.join(tmp, "orovox_lipsync.zip")
    with zipfile.ZipFile(archive, "w") as z:
        src = os.path.join(ROOT, "blender", "orovox_lipsync")
        for name in os.listdir(src):
            if name.endswith(".py"):
                z.write(os.path.join(src, name), os.path.join("orovox_lipsync", name))
    bpy.ops.preferences.addon_install(filepath=archive)
    bpy.ops.preferences.addon_enable(module="orovox_lipsync")
    shutil.rmtree(tmp)


def mouth_mesh(name):
    mesh = bpy.data.meshes.new(name)
    mesh.from_pydata([(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)], [], [(0, 1, 2, 3)])
    obj = bpy.data.objects.new(name, mesh)
    bpy.context.scene.collection.objects.link(obj)
    obj.shape_key_add(name="Basis")
    for v in VOWELS:
        key = obj.shape_key_add(name=v)
        key.data[2].co.z = 1.0
    bpy.context.view_layer.objects.active = obj
    return obj


def curves(obj):
    action = obj.data.shape_keys.animation_data.action
    return {v: action.fcurves.find(f'key_blocks["{v}"].value') for v in VOWELS}


def bake(path):
    bpy.context.scene.orovox.audio = path
    return bpy.ops.orovox.bake()


install_addon()
scene = bpy.context.scene
scene.render.fps, scene.render.fps_base = 24, 1.0
scene.frame_start = 1

# The sample recording: one keyframe per scene frame on every vowel key,
# values in [0, 1], the mouth shut in the quiet frames, and its sound strip.
sample = os.path.join(DATA, "sample.wav")
timeline = orovox.analyze_file(sample, fps=24)
obj = mouth_mesh("Sample")
check(bake(sample) == {"FINISHED"}, "the sample bakes")
cs = curves(obj)
check(all(c is not None for c in cs.values()), "every vowel key has a curve")
for v, c in cs.items():
    frames = [k.co.x for k in c.keyframe_points]
    values = [k.co.y for k in c.keyframe_points]
    check(len(frames) == len(timeline), f"{v}: {len(frames)} keyframes for {len(timeline)} analysed frames")
    check(frames[0] == 1 and frames[-1] == len(timeline), f"{v}: keyed from frame 1 to {len(timeline)}")
    check(min(values) >= 0.0 and max(values) <= 1.0, f"{v}: values within [0, 1]")
check(max(max(k.co.y for k in c.keyframe_points) for c in cs.values()) > 0.5, "some shape opens past half")
check(scene.frame_end >= len(timeline), "the scene covers the recording")
strips = [s for s in scene.sequence_editor.sequences if s.type == "SOUND"]
check(len(strips) == 1 and strips[0].frame_start == 1, "one sound strip, starting at frame 1")
check(bake(sample) == {"FINISHED"} and len(curves(obj)["A"].keyframe_points) == len(timeline)
      and len([s for s in scene.sequence_editor.sequences if s.type == "SOUND"]) == 1,
      "baking again replaces the keys and the strip")

# Held vowels of a voice the profile never heard: at the loudest frames the
# vowel's own key is the most open.
for vowel in VOWELS:
    path = os.path.join(DATA, "voices", f"john_{vowel}.wav")
    t = orovox.analyze_file(path, fps=24)
    loudest = sorted(range(len(t)), key=lambda i: -t.volume[i])[:5]
    obj = mouth_mesh(f"john_{vowel}")
    check(bake(path) == {"FINISHED"}, f"john_{vowel} bakes")
    cs = curves(obj)
    for i in loudest:
        top = max(VOWELS, key=lambda v: cs[v].evaluate(1 + i))
        check(top == vowel, f"john_{vowel}: frame {1 + i} (volume {t.volume[i]:.3f}) keys {top} most")

# Refusals say what to do and bake nothing (an operator's error report
# raises in a script).
def refused(path, words):
    try:
        bake(path)
    except RuntimeError as e:
        return words in str(e)
    return False


empty = bpy.data.objects.new("NoKeys", bpy.data.meshes.new("NoKeys"))
scene.collection.objects.link(empty)
bpy.context.view_layer.objects.active = empty
check(refused(sample, "add a Basis") and empty.data.shape_keys is None, "a mesh without shape keys is refused")
missing = mouth_mesh("Missing")
check(refused(os.path.join(DATA, "missing.wav"), "choose the recording")
      and missing.data.shape_keys.animation_data is None, "a missing file is refused")
scene.orovox.key_A = "jaw"
bpy.context.view_layer.objects.active = mouth_mesh("Renamed")
check(bake(sample) == {"FINISHED"} and curves(bpy.context.active_object)["A"] is None,
      "a key name the mesh lacks is skipped with a warning")

print(f"\nblender add-on test: {len(failures)} failed" if failures else "\nblender add-on test: all checks passed")
if failures:
    sys.exit(1)
