"""The Python package against the tool, its arrays, its errors and its threads."""

import csv
import io
import os
import pickle
import subprocess
import threading
import time
import wave
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import numpy as np
import pytest

import orovox

ROOT = Path(__file__).resolve().parents[2]
DATA = ROOT / "data"
SAMPLE = DATA / "sample.wav"
VOWELS = "AIUEO"


def read_wav(path):
    with wave.open(str(path)) as w:
        assert w.getsampwidth() == 2 and w.getnchannels() == 1
        return np.frombuffer(w.readframes(w.getnframes()), dtype="<i2"), w.getframerate()


def write_wav(path, pcm, rate):
    with wave.open(str(path), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(np.asarray(pcm, dtype="<i2").tobytes())


@pytest.fixture(scope="module")
def tool():
    path = Path(os.environ.get("OROVOX_TOOL", ROOT / "build" / "orovox"))
    if not path.exists():
        pytest.skip(f"no tool at {path}: build it (ninja -C build orovox_tool) or set OROVOX_TOOL")
    return path


def test_sample_matches_the_tool(tool):
    out = subprocess.run([tool, "analyze", SAMPLE], check=True, capture_output=True, text=True).stdout
    rows = list(csv.reader(io.StringIO(out)))
    names = rows[0][3:]
    rows = rows[1:]
    for jobs in (1, 3):
        t = orovox.analyze_file(SAMPLE, jobs=jobs)
        assert t.names == names and len(t) == len(rows)
        assert t.phonemes == [r[2] for r in rows]
        np.testing.assert_allclose(t.times, [float(r[0]) for r in rows], atol=5e-5)
        np.testing.assert_allclose(t.volume, [float(r[1]) for r in rows], rtol=1e-5, atol=1e-9)
        np.testing.assert_allclose(t.weights, [[float(x) for x in r[3:]] for r in rows], atol=5e-5)


def test_arrays_have_stated_dtypes_and_shapes():
    t = orovox.analyze_file(SAMPLE, fps=30.0)
    n = len(t)
    assert (t.times.dtype, t.times.shape) == (np.float64, (n,))
    assert (t.volume.dtype, t.volume.shape) == (np.float32, (n,))
    assert (t.weights.dtype, t.weights.shape) == (np.float32, (n, 5))
    assert len(t.phonemes) == n and set(t.phonemes) <= set(t.names) | {"rest"}
    np.testing.assert_allclose(t.times, np.arange(n) / 30.0)
    voiced = np.array([p != "rest" for p in t.phonemes])
    np.testing.assert_allclose(t.weights[voiced].sum(axis=1), 1.0, atol=1e-4)
    f = orovox.Analyzer(16000).analyze()
    assert f.weights.dtype == np.float32 and f.weights.shape == (5,)
    assert f.mfcc.dtype == np.float32 and f.mfcc.shape == (orovox.Profile.default().mfcc_count,)


def test_live_analyzer_takes_float_and_int16_alike():
    pcm, rate = read_wav(DATA / "vowel_A.wav")
    by_int, by_float = orovox.Analyzer(rate), orovox.Analyzer(rate)
    assert by_int.block_length == 1024
    heard = []
    for start in range(0, len(pcm) - 160, 160):
        chunk = pcm[start:start + 160]
        by_int.push(chunk)
        by_float.push(chunk.astype(np.float64) / 32768.0)
        a, b = by_int.analyze(), by_float.analyze()
        assert a.phoneme == b.phoneme and a.volume == pytest.approx(b.volume, rel=1e-6)
        np.testing.assert_allclose(a.weights, b.weights, atol=1e-6)
        heard.append(a.phoneme)
    assert heard.count("A") > 0.8 * len([p for p in heard if p != "rest"])
    by_int.reset()
    assert by_int.analyze().phoneme == "rest"


@pytest.mark.parametrize("rate, block", [(16000, 1024), (44100, 2822), (48000, 3072)])
def test_block_length_follows_the_rate(rate, block):
    assert orovox.Analyzer(rate).block_length == block


def test_calibrated_profile_survives_files_and_pickling(tmp_path):
    cal = orovox.Calibrator()
    for v in VOWELS:
        pcm, rate = read_wav(DATA / f"vowel_{v}.wav")
        cal.add(v, pcm, rate)
    assert cal.frame_count("A") > 10
    profile = cal.build()
    assert profile.names == list(VOWELS)
    path = tmp_path / "me.json"
    profile.save(str(path))
    loaded = orovox.Profile.load(str(path))
    assert loaded.to_json() == profile.to_json() == pickle.loads(pickle.dumps(profile)).to_json()
    t = orovox.analyze_file(DATA / "vowel_I.wav", profile=loaded)
    voiced = [p for p in t.phonemes if p != "rest"]
    assert voiced.count("I") > 0.8 * len(voiced)


def test_paths_may_be_pathlib_or_str(tmp_path):
    # Each call that names a file, given a pathlib.Path and the same path
    # as str: the same result; and a refusal names the file as given.
    mapping = tmp_path / "mapping.json"
    mapping.write_text('{"targets": [{"name": "open", "weights": {"A": 1}}]}')
    profile = orovox.Profile.default()

    def save(path):
        profile.save(path)
        return Path(path).read_text()

    calls = [
        (save, tmp_path / "saved.json"),
        (lambda p: orovox.Profile.load(p).to_json(), DATA / "default_profile.json"),
        (lambda p: orovox.analyze_file(p).phonemes, SAMPLE),
        (lambda p: orovox.MouthShaper(p).names, mapping),
    ]
    for call, path in calls:
        assert isinstance(path, Path)
        assert call(path) == call(str(path))
    refused = [
        (orovox.Profile.load, tmp_path / "none.json"),
        (orovox.analyze_file, tmp_path / "none.wav"),
        (profile.save, tmp_path / "missing" / "me.json"),
    ]
    for call, path in refused:
        with pytest.raises(orovox.Error) as e:
            call(path)
        assert str(path) in str(e.value)


def _errors(tmp_path):
    not_audio = tmp_path / "notes.wav"
    not_audio.write_text("not audio")
    slow = tmp_path / "slow.wav"
    write_wav(slow, np.zeros(8000), 8000)
    profile = orovox.Profile.default()
    return [
        (lambda: orovox.analyze_file(tmp_path / "missing.wav"), "missing.wav"),
        (lambda: orovox.analyze_file(not_audio), "not an audio file"),
        (lambda: orovox.analyze_file(slow), "resample"),
        (lambda: orovox.analyze_file(SAMPLE, fps=0), "fps"),
        (lambda: orovox.analyze_file(SAMPLE, jobs=0), "jobs"),
        (lambda: orovox.Analyzer(8000), "resample"),
        (lambda: orovox.Analyzer(16000).push(np.zeros((2, 10))), "mix channels down"),
        (lambda: orovox.Analyzer(16000).push(np.zeros(10, np.int32)), "int16"),
        (lambda: orovox.Analyzer(16000).push([0.0, float("nan")]), "finite"),
        (lambda: orovox.Profile.load(str(tmp_path / "none.json")), "none.json"),
        (lambda: orovox.Profile.from_json("{}"), "format"),
        (lambda: orovox.Calibrator(method="closest"), "closest"),
        (lambda: orovox.Calibrator().add("A", np.zeros(16000, np.float32), 16000), "no voiced frame"),
        (lambda: orovox.Calibrator().build(), "no recordings"),
        (lambda: orovox.MouthShaper("nonesuch"), "nonesuch"),
        (lambda: orovox.MouthShaper({"open": {"Z": 1.0}}, profile), "Z"),
        (lambda: orovox.MouthShaper("vrm").values(np.zeros((3, 4)), np.zeros(3)), "frames x 5"),
        (lambda: orovox.smooth(np.zeros((3, 2)), 60, attack_ms=-1), "attack"),
    ]


def test_bad_input_raises_error_naming_the_cause(tmp_path):
    for call, words in _errors(tmp_path):
        with pytest.raises(orovox.Error) as e:
            call()
        assert isinstance(e.value, ValueError)
        assert words in str(e.value), f"{words!r} not in {e.value}"


def test_threads_give_the_serial_results():
    files = [DATA / "voices" / f"john_{v}.wav" for v in VOWELS] + [SAMPLE]
    serial = [orovox.analyze_file(f) for f in files]
    with ThreadPoolExecutor(4) as pool:
        parallel = list(pool.map(orovox.analyze_file, files))
    for s, p in zip(serial, parallel):
        assert s.phonemes == p.phonemes
        np.testing.assert_array_equal(s.weights, p.weights)


def test_analysis_releases_the_gil(tmp_path):
    pcm, rate = read_wav(SAMPLE)
    long = tmp_path / "long.wav"
    write_wav(long, np.tile(pcm, 40), rate)
    done, gaps = threading.Event(), []

    def analyse():
        orovox.analyze_file(long, fps=240.0)
        done.set()

    start = time.perf_counter()
    worker = threading.Thread(target=analyse)
    worker.start()
    last = time.perf_counter()
    while not done.is_set():
        time.sleep(0.002)
        now = time.perf_counter()
        gaps.append(now - last)
        last = now
    worker.join()
    took = time.perf_counter() - start
    # Holding the GIL would stall this loop for about the whole analysis.
    assert took > 0.2, "the analysis was too short to tell"
    assert max(gaps) < took / 3


def test_mouth_shapes_follow_weights_and_smooth_in_time():
    identity = orovox.MouthShaper({v: {v: 1.0} for v in VOWELS}, gain_db=60.0)
    assert identity.names == list(VOWELS)
    weights = np.array([[0.7, 0.1, 0.1, 0.05, 0.05], [0.2, 0.2, 0.2, 0.2, 0.2]], np.float32)
    values = identity.values(weights, [0.5, 0.001])
    np.testing.assert_allclose(values[0], weights[0], atol=1e-6)  # loud: fully open
    np.testing.assert_array_equal(values[1], 0.0)  # below the floor: rest
    assert identity.label(-1) == "rest" and identity.label(0) == "A"
    step = np.ones((120, 1), np.float32)
    at60, at120 = orovox.smooth(step[:60], 60), orovox.smooth(step, 120)
    assert 0.0 < at60[0, 0] < at60[30, 0] < 1.0
    np.testing.assert_allclose(at60[::6, 0], at120[1::12, 0], atol=1e-5)  # same curve in time
