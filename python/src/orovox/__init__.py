"""Real-time lip sync: phoneme weights and mouth shapes from a voice.

Analyse a whole recording::

    import orovox
    t = orovox.analyze_file("speech.wav")        # 60 frames per second
    t.times, t.volume, t.weights, t.phonemes     # numpy arrays and labels

Or follow live audio, one video frame at a time::

    a = orovox.Analyzer(48000)                   # the built-in profile
    a.push(samples)                              # as audio arrives (float or int16)
    f = a.analyze()                              # f.phoneme, f.weights, f.volume

Profiles come from :meth:`Profile.default`, :meth:`Profile.load` or a
:class:`Calibrator`; :class:`MouthShaper` and :func:`smooth` turn weights into
the values of a set of mouth shapes. Every refusal raises :class:`Error` (a
``ValueError``) whose message names the bad value and what to do. Native work
runs without the GIL, so threads analysing different recordings run at once.
"""

from __future__ import annotations

import json
import os
from dataclasses import dataclass
from typing import List, Optional, Sequence, Tuple

import numpy as np


def _import_native():
    # The package carries its own liborovox.so.0; the host inside the
    # extension finds it through OROVOX_LIBRARY, which is set only while the
    # library loads so that child processes keep the caller's environment.
    here = os.path.dirname(os.path.abspath(__file__))
    bundled = os.path.join(here, "liborovox.so.0")
    chosen = os.environ.get("OROVOX_LIBRARY")
    if not chosen and os.path.exists(bundled):
        os.environ["OROVOX_LIBRARY"] = bundled
    try:
        from . import _orovox

        _orovox._load_library()
    except RuntimeError as e:
        raise ImportError(f"orovox: {e}") from None
    finally:
        if not chosen:
            os.environ.pop("OROVOX_LIBRARY", None)
    return _orovox


_native = _import_native()

Error = _native.Error
Error.__module__ = __name__
Error.__doc__ = "A refused input or operation; the message names the cause and the fix."
Profile = _native.Profile
Profile.__module__ = __name__

__version__ = "0.1.0"
__all__ = [
    "Analyzer",
    "Calibrator",
    "Error",
    "Frame",
    "MouthShaper",
    "Profile",
    "Timeline",
    "analyze_file",
    "mouth_mappings",
    "smooth",
]

REST = "rest"


@dataclass(frozen=True)
class Timeline:
    """A recording analysed frame by frame.

    Attributes:
        times: float64 seconds, one per frame; frame i is centred on i / fps.
        volume: float32 RMS of each frame's block.
        weights: float32, frames x phonemes: each phoneme's share (rows sum
            to 1 unless a frame is silent).
        phonemes: the best phoneme per frame, or "rest" for quiet frames.
        names: the profile's phoneme names, in column order of ``weights``.
        fps, rate, duration: frames per second, the recording's rate (Hz)
            and length (seconds).
    """

    times: np.ndarray
    volume: np.ndarray
    weights: np.ndarray
    phonemes: List[str]
    names: List[str]
    fps: float
    rate: int
    duration: float

    def __len__(self) -> int:
        return len(self.times)


@dataclass(frozen=True)
class Frame:
    """One analysed block.

    Attributes:
        weights: float32, one share per phoneme of the profile.
        volume: RMS of the block.
        phoneme: the best phoneme's name, or "rest" when the block is quiet.
        main_phoneme: its index into the profile's names, or -1.
        mfcc: float32 cepstral coefficients of the block.
    """

    weights: np.ndarray
    volume: float
    phoneme: str
    main_phoneme: int
    mfcc: np.ndarray


def analyze_file(
    path: "os.PathLike[str] | str",
    fps: float = 60.0,
    profile: Optional[Profile] = None,
    jobs: int = 1,
    *,
    silence: float = 0.01,
    adapt: bool = True,
    lookahead: bool = True,
) -> Timeline:
    """Analyse a recording (WAV, FLAC, OGG; channels mixed down) as ``orovox analyze`` does.

    Args:
        path: the audio file, a str or pathlib.Path.
        fps: frames per second (0 < fps <= 1000).
        profile: the phonemes to score against; the built-in one by default.
        jobs: threads measuring frames (1 to 256); the result is the same for any number.
        silence: frames quieter than this RMS are "rest".
        adapt: learn the speaker's voice as the recording goes on.
        lookahead: choose each frame's phoneme with the whole recording in view
            (False: frame by frame, as a live Analyzer does).

    Raises:
        Error: a missing or unreadable file, data that is not audio, a
            recording slower than the profile's analysis rate, bad settings.
    """
    times, volume, weights, main, names, rate, duration = _native._analyze_file(
        os.fspath(path), float(fps), profile, int(jobs), float(silence), bool(adapt), bool(lookahead)
    )
    labels = [names[i] if i >= 0 else REST for i in main.tolist()]
    return Timeline(times, volume, weights, labels, list(names), float(fps), rate, duration)


class Analyzer:
    """Real-time analysis of a live voice.

    ``push()`` audio as it arrives, ``analyze()`` once per video frame: each
    frame describes the last ``block_length`` samples (64 ms with the
    built-in profile). One analyzer follows one voice; the speaker it learns
    is forgotten by ``reset()``.

    Args:
        rate: the input's sample rate in Hz (at least the profile's analysis rate).
        profile: the built-in profile by default.
        frame_length: samples per analysis frame after down-sampling (a power
            of two, 64 to 16384); 0 takes the profile's.
        silence: blocks quieter than this RMS are "rest".
        adapt: learn the speaker's voice as it is heard.
    """

    def __init__(
        self,
        rate: int,
        profile: Optional[Profile] = None,
        *,
        frame_length: int = 0,
        silence: float = 0.01,
        adapt: bool = True,
    ) -> None:
        self._a = _native._Analyzer(int(rate), profile, int(frame_length), float(silence), bool(adapt))
        self._names = self._a.profile.names

    def push(self, samples) -> None:
        """Append mono samples: any 1-D float array (full scale 1.0), or int16 PCM."""
        self._a.push(samples)

    def analyze(self) -> Frame:
        """Analyse the latest block for the speaker learnt so far, then learn from it."""
        weights, volume, main, mfcc = self._a.analyze()
        return Frame(weights, volume, self._names[main] if main >= 0 else REST, main, mfcc)

    def reset(self) -> None:
        """Silence the buffered audio and forget the speaker."""
        self._a.reset()

    @property
    def block_length(self) -> int:
        """Input samples per analysed block (3072 at 48 kHz with the built-in profile)."""
        return self._a.block_length

    @property
    def rate(self) -> int:
        """The input's sample rate in Hz."""
        return self._a.rate

    @property
    def profile(self) -> Profile:
        """A copy of the profile frames are scored against."""
        return self._a.profile

    @property
    def speaker(self) -> str:
        """The speaker learnt so far, as JSON; assign it to carry a voice over."""
        return self._a.speaker_json()

    @speaker.setter
    def speaker(self, text: str) -> None:
        self._a.set_speaker_json(text)


class Calibrator:
    """Builds a Profile from recordings of a voice.

    ``add()`` recordings of held phonemes (several per phoneme help),
    ``add_labelled()`` running speech with time-aligned labels, then
    ``build()``. Settings are those of ``orovox calibrate``.
    """

    def __init__(
        self,
        *,
        analysis_rate: int = 16000,
        mel_channels: int = 24,
        mfcc_count: int = 12,
        method: str = "manhattan",
        frame_length: int = 0,
        silence: float = 0.01,
        hop: float = 0.01,
        prototypes: int = 1,
        model: bool = False,
    ) -> None:
        self._c = _native._Calibrator(
            int(analysis_rate), int(mel_channels), int(mfcc_count), str(method), int(frame_length),
            float(silence), float(hop), int(prototypes), bool(model),
        )

    def add(self, phoneme: str, samples, rate: int) -> None:
        """Learn every voiced frame of a recording of ``phoneme`` held (mono samples at ``rate`` Hz)."""
        self._c.add(phoneme, samples, int(rate))

    def add_labelled(self, samples, rate: int, segments: Sequence[Tuple[float, float, str]]) -> None:
        """Learn running speech: ``segments`` are (start, end, label) in seconds; "_" a pause, "-" not learnt."""
        self._c.add_labelled(samples, int(rate), [(float(s), float(e), str(l)) for s, e, l in segments])

    def frame_count(self, phoneme: str) -> int:
        """Frames learnt so far for ``phoneme``."""
        return self._c.frame_count(phoneme)

    def build(self) -> Profile:
        """The profile of everything added."""
        return self._c.build()


def mouth_mappings() -> List[str]:
    """The built-in mouth-shape sets: vrm, vrm1, visemes15, arkit, letters."""
    return list(_native._mouth_mappings())


class MouthShaper:
    """Phoneme weights and volume turned into the values (0 to 1) of a set of mouth shapes.

    Args:
        mapping: a built-in set (see ``mouth_mappings()``), a path to a JSON
            mapping file, or a dict ``{target: {phoneme: weight}}`` (each
            target follows loudness fully, no rest share).
        profile: whose phonemes the weights are; the built-in one by default.
        floor: RMS below which the mouth is closed (rest).
        gain_db: how loud a voice opens the mouth fully (-60 to 60 dB).
        knee: 0 (a hard corner) to 1: how softly the mouth reaches fully open.
    """

    def __init__(self, mapping="vrm", profile: Optional[Profile] = None, *, floor: float = 0.01,
                 gain_db: float = 20.0, knee: float = 0.5) -> None:
        if isinstance(mapping, dict):
            text = json.dumps({"name": "custom", "targets": [
                {"name": str(t), "weights": {str(p): float(w) for p, w in ws.items()}} for t, ws in mapping.items()
            ]})
        else:
            text = _native._mouth_mapping_json(os.fspath(mapping))
        self._s = _native._MouthShaper(text, profile, float(floor), float(gain_db), float(knee))

    @property
    def names(self) -> List[str]:
        """The target shapes, in column order of ``values()``."""
        return list(self._s.names)

    def values(self, weights, volume) -> np.ndarray:
        """float32 frames x targets from weights (frames x phonemes) and volume (one per frame)."""
        w = np.atleast_2d(np.asarray(weights, dtype=np.float32))
        v = np.atleast_1d(np.asarray(volume, dtype=np.float32))
        return self._s.values(w, v)

    def label(self, main_phoneme: int) -> str:
        """The target a frame whose best phoneme is ``main_phoneme`` (-1: rest) is named after."""
        return self._s.label(int(main_phoneme))


def smooth(values, fps: float, attack_ms: float = 40.0, release_ms: float = 100.0) -> np.ndarray:
    """Ease each column of ``values`` (frames x targets) over time, rising with
    ``attack_ms`` and falling with ``release_ms`` (0 to 10000 ms; 0 is no
    smoothing), the same curve at any frame rate ``fps``."""
    if not (float(fps) > 0):
        raise Error(f"fps {fps} is not above 0; pass the frames per second of the values")
    return _native._smooth(np.asarray(values, dtype=np.float32), 1.0 / float(fps), float(attack_ms),
                           float(release_ms))
