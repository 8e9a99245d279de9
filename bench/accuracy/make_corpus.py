#!/usr/bin/env python3
"""Makes the labelled vowel corpus that the accuracy benchmark and the
built-in profile's training use, from espeak-ng voices and sox transformations
of them (nothing else: other synthesizers are kept for independent tests).

    bench/accuracy/make_corpus.py [--out build/corpus] [--build build] [--check]
    bench/accuracy/make_corpus.py --fixtures data/voices

Writes OUT/{train,dev,sustained}/NAME.wav (16-bit mono) with NAME.labels
beside each (start, end in seconds and a label per line: A I U E O for the
vowels, _ for pauses, - for everything else), and OUT/manifest.tsv (split,
file, voice, language, transformation, rate, sha256). The split is by voice:
no development voice, in any transformation, is heard in training.

Everything is deterministic: the same espeak-ng and sox versions give the
same files, and --check compares their checksums with the committed
corpus.sha256. Only this script, the sentences and the checksums are
committed; the audio is generated.
"""
import argparse
import hashlib
import os
import random
import shutil
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

LANGUAGES = ["en-us", "en", "es", "it", "de", "fr", "ja", "pt-br"]
# The sentence file of each language (en is British English).
SENTENCES = {"en": "en-gb"}

# espeak-ng's mnemonics of plain monophthongs, by mouth shape. Diphthongs,
# schwas, r-coloured, nasal and front rounded vowels are left unlabelled:
# their mouth shape is not one of the five.
VOWELS = {
    "A": "a a: A A: aa a- A.",
    "I": "i i: I I2 i-",
    "U": "u u: U",
    "E": "e e: E E: e- E2",
    "O": "o o: O O: O2 0",
}
VOWEL_OF = {p: v for v, ps in VOWELS.items() for p in ps.split()}

# Voice variants held out for development: men, women, the klatt synthesiser
# and character voices, so that every kind is tested on voices never trained on.
DEV_VOICES = ["m3", "m7", "f2", "f4", "klatt4", "Andrea", "belinda", "edward", "john",
              "linda", "max", "pablo", "steph", "Annie"]
# Breathy noise with no voicing: no vowel to name.
EXCLUDED = {"whisper", "whisperf"}


def variants():
    d = "/usr/lib/x86_64-linux-gnu/espeak-ng-data/voices/!v"
    return sorted(v for v in os.listdir(d) if v not in EXCLUDED and " " not in v)


# Transformations. A spectrum scale ("pitch" in sox) moves formants and
# pitch together, like a smaller or larger vocal tract; espeak-ng's own pitch
# setting moves only the voice's pitch, so together they cover both.
def train_transform(rng):
    chain, name = [], []
    scale = rng.choice([-500, -300, -150, 0, 0, 150, 300, 450, 600])
    if scale:
        chain += ["pitch", str(scale)]
        name.append("sc%+d" % scale)
    kind = rng.choice(["none", "reverb", "noise", "eq", "phone", "quiet"])
    if kind == "reverb":
        chain += ["reverb", str(rng.choice([20, 40, 60])), "50", str(rng.choice([30, 60, 90]))]
    elif kind == "eq":
        chain += ["bass", str(rng.choice([-8, -4, 4, 8])), "treble", str(rng.choice([-8, -4, 4, 8]))]
    elif kind == "phone":
        chain += ["highpass", "300", "lowpass", "3400"]
    elif kind == "quiet":
        chain += ["gain", str(rng.choice([-20, -12, -6]))]
    if kind != "none":
        name.append(kind)
    noise = kind == "noise"
    return chain, "-".join(name) or "plain", noise


def sh(args):
    # sox warns of a few clipped samples in the loudest transformations.
    if args[0] == "sox":
        args = ["sox", "-V1"] + args[1:]
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL)


def relabel(raw, out, stretch=1.0):
    with open(raw) as f, open(out, "w") as g:
        for line in f:
            s, e, p = line.rstrip("\n").split("\t")
            label = "_" if p == "_" else VOWEL_OF.get(p, "-")
            g.write("%.6f\t%.6f\t%s\n" % (float(s) * stretch, float(e) * stretch, label))


def sha256(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        h.update(f.read())
    return h.hexdigest()


def dev_transform(rng):
    # Settings that training never uses, so that the development figures
    # also tell how the model copes with conditions it has not seen.
    return rng.choice([
        (["pitch", "225"], "sc+225", False),
        (["pitch", "-225"], "sc-225", False),
        (["reverb", "50", "50", "75"], "reverb50", False),
        (["bass", "6", "treble", "-6"], "eq6", False),
        ([], "noise15", True),
    ])


def make_speech(job):
    split, voice, lang, rate, seed, transformed, speak, out = job
    rng = random.Random(seed)
    pitch = rng.choice([20, 35, 50, 65, 80, 95])
    speed = rng.choice([140, 160, 175, 195, 220])
    if split == "train":
        chain, tname, noise = train_transform(rng)
    elif transformed:
        chain, tname, noise = dev_transform(rng)
    else:
        chain, tname, noise = [], "plain", False
    base = "%s_%s_%s" % (voice, lang, tname)
    tmp = os.path.join(out, split, "%s_%d.raw.wav" % (base, rate))
    lab = os.path.join(out, split, "%s_%d.raw.labels" % (base, rate))
    text = os.path.join(HERE, "sentences", SENTENCES.get(lang, lang) + ".txt")
    sh([speak, "%s+%s" % (lang, voice), text, tmp, lab, "--speed", str(speed), "--pitch", str(pitch)])
    wav = os.path.join(out, split, "%s_%d.wav" % (base, rate))
    if noise:
        # White noise 25 to 35 dB below full scale under the voice.
        level = 0.015 if split == "dev" else rng.choice([0.01, 0.02, 0.03])
        noisy = tmp + ".noise.wav"
        sh(["sox", "-R", "-D", tmp, noisy, "synth", "whitenoise", "vol", str(level)])
        sh(["sox", "-R", "-D", "-m", tmp, noisy, "-b", "16", wav] + chain + ["rate", "-v", str(rate)])
        os.remove(noisy)
    else:
        sh(["sox", "-R", "-D", tmp, "-b", "16", wav] + chain + ["rate", "-v", str(rate)])
    relabel(lab, wav[:-4] + ".labels")
    os.remove(tmp)
    os.remove(lab)
    return (split, os.path.relpath(wav, out), voice, lang, tname, rate)


def make_sustained(job):
    split, voice, vowel, pitch, speak, out = job
    chain, tname = [], "plain"
    if split == "train":
        # Held vowels of training voices are transformed like their speech.
        chain, tname, noise = train_transform(random.Random("%s/%s/%d" % (voice, vowel, pitch)))
        if noise:
            chain, tname = [], "plain"
    base = "%s_%s_p%d_%s" % (voice, vowel, pitch, tname)
    folder = os.path.join(out, "train" if split == "train" else "sustained")
    txt = os.path.join(folder, base + ".txt")
    with open(txt, "w") as f:
        f.write("[[%s::]]\n" % vowel.lower())
    tmp = os.path.join(folder, base + ".raw.wav")
    lab = os.path.join(folder, base + ".raw.labels")
    # Japanese has exactly the five vowels; at the slowest speed a long vowel
    # lasts about 0.7 s.
    sh([speak, "ja+%s" % voice, txt, tmp, lab, "--speed", "80", "--pitch", str(pitch)])
    wav = os.path.join(folder, base + "_16000.wav")
    sh(["sox", "-R", "-D", tmp, "-b", "16", wav] + chain + ["rate", "-v", "16000"])
    relabel(lab, wav[:-4] + ".labels")
    for p in (txt, tmp, lab):
        os.remove(p)
    return (split if split == "train" else "sustained", os.path.relpath(wav, out), voice, "held", tname, 16000)


# The committed test fixtures: held vowels of three development voices and
# one labelled sentence, small enough to keep in the repository.
FIXTURE_VOICES = ["f4", "m3", "john"]
FIXTURE_SENTENCE = ("linda", "es", "Susana busca su libro azul debajo de la mesa.")


def make_fixtures(speak, out):
    os.makedirs(out, exist_ok=True)
    tmp = os.path.join(out, "tmp")
    os.makedirs(tmp, exist_ok=True)
    for voice in FIXTURE_VOICES:
        for vowel in "AIUEO":
            txt = os.path.join(tmp, "v.txt")
            with open(txt, "w") as f:
                f.write("[[%s::]]\n" % vowel.lower())
            sh([speak, "ja+%s" % voice, txt, os.path.join(tmp, "v.wav"), os.path.join(tmp, "v.labels"),
                "--speed", "80"])
            # The middle 0.4 s of the held vowel.
            sh(["sox", "-R", "-D", os.path.join(tmp, "v.wav"), "-b", "16",
                os.path.join(out, "%s_%s.wav" % (voice, vowel)), "trim", "0.5", "0.4", "rate", "-v", "16000"])
    voice, lang, text = FIXTURE_SENTENCE
    txt = os.path.join(tmp, "s.txt")
    with open(txt, "w") as f:
        f.write(text + "\n")
    raw, lab = os.path.join(tmp, "s.wav"), os.path.join(tmp, "s.labels")
    sh([speak, "%s+%s" % (lang, voice), txt, raw, lab])
    name = os.path.join(out, "sentence_%s_%s" % (voice, lang))
    sh(["sox", "-R", "-D", raw, "-b", "16", name + ".wav", "rate", "-v", "16000"])
    relabel(lab, name + ".labels")
    shutil.rmtree(tmp)
    print("make_corpus: fixtures in %s" % out)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--out", default=os.path.join(ROOT, "build", "corpus"))
    ap.add_argument("--build", default=os.path.join(ROOT, os.environ.get("OROVOX_BUILD_DIR", "build")))
    ap.add_argument("--check", action="store_true", help="compare the checksums with corpus.sha256")
    ap.add_argument("--update-checksums", action="store_true", help="write corpus.sha256")
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    ap.add_argument("--fixtures", metavar="DIR", help="write only the small test fixtures into DIR")
    a = ap.parse_args()

    speak = os.path.join(a.build, "bench", "accuracy", "orovox_speak")
    if not os.path.exists(speak):
        sys.exit("make_corpus: %s is missing; build it with: ninja -C %s orovox_speak" % (speak, a.build))
    if a.fixtures:
        make_fixtures(speak, a.fixtures)
        return
    shutil.rmtree(a.out, ignore_errors=True)
    for d in ("train", "dev", "sustained"):
        os.makedirs(os.path.join(a.out, d))

    voices = variants()
    missing = [v for v in DEV_VOICES if v not in voices]
    if missing:
        sys.exit("make_corpus: development voices missing from espeak-ng: %s" % " ".join(missing))
    train = [v for v in voices if v not in DEV_VOICES]
    jobs = []
    for i, v in enumerate(train):
        # Four of the languages per training voice, in rotation, and every
        # third voice at 48 kHz so that the decimating path is trained too.
        for j in range(4):
            lang = LANGUAGES[(2 * i + j) % len(LANGUAGES)]
            seed = "train/%s/%s" % (v, lang)
            jobs.append(("train", v, lang, 48000 if i % 3 == 0 else 16000, seed, True, speak, a.out))
    dev = []
    for v in DEV_VOICES:
        for lang in LANGUAGES:
            # Each voice as it is at two rates, and once transformed.
            seed = "dev/%s/%s" % (v, lang)
            dev += [("dev", v, lang, 16000, seed, False, speak, a.out), ("dev", v, lang, 48000, seed, False, speak, a.out),
                    ("dev", v, lang, 16000, seed, True, speak, a.out)]
    sustained = [("dev", v, vowel, pitch, speak, a.out) for v in DEV_VOICES for vowel in "AIUEO" for pitch in (30, 80)]
    # Held vowels of the training voices too: running speech rarely reaches
    # a vowel's target, a held vowel always does.
    sustained += [("train", v, vowel, pitch, speak, a.out) for v in train for vowel in "AIUEO" for pitch in (25, 55, 90)]

    rows = []
    with ThreadPoolExecutor(a.jobs) as pool:
        rows += pool.map(make_speech, jobs)
        rows += pool.map(make_speech, dev)
        rows += pool.map(make_sustained, sustained)
    rows.sort(key=lambda r: (r[0], r[1]))
    with open(os.path.join(a.out, "manifest.tsv"), "w") as f:
        f.write("split\tfile\tvoice\tlanguage\ttransformation\trate\tsha256\n")
        for r in rows:
            f.write("\t".join(map(str, r)) + "\t" + sha256(os.path.join(a.out, r[1])) + "\n")
    sums = os.path.join(HERE, "corpus.sha256")
    lines = ["%s  %s\n" % (sha256(os.path.join(a.out, r[1])), r[1]) for r in rows]
    if a.update_checksums:
        with open(sums, "w") as f:
            f.writelines(lines)
    elif a.check:
        with open(sums) as f:
            want = f.readlines()
        if want != lines:
            bad = len(set(want) ^ set(lines))
            sys.exit("make_corpus: %d checksums differ from corpus.sha256 (another espeak-ng or sox version?)" % bad)
    seconds = sum(os.path.getsize(os.path.join(a.out, r[1])) / 2 / r[5] for r in rows)
    print("make_corpus: %d files, %.0f minutes of audio in %s" % (len(rows), seconds / 60, a.out))


if __name__ == "__main__":
    main()
