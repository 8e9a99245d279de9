"""Builds the native module against the Orovox source tree this folder sits in.

The C++ library is built with CMake into ``build/`` at the top of the tree
(``OROVOX_BUILD_DIR`` chooses another; an existing build is reused), then the
extension links its API and host archives, and the package carries the
library itself (``liborovox.so.0``).
"""

import os
import shutil
import subprocess
import sys
from pathlib import Path

from pybind11.setup_helpers import Pybind11Extension, build_ext
from setuptools import setup

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
TARGETS = ["orovox", "orovox_api", "orovox_host"]


def fail(message):
    sys.exit(f"orovox: {message}")


def cmake_build():
    if not (ROOT / "CMakeLists.txt").exists() or not (ROOT / "include/orovox/orovox.h").exists():
        fail(f"{ROOT} is not an Orovox source tree; install from python/ inside a clone of Orovox")
    build = Path(os.environ.get("OROVOX_BUILD_DIR", "build"))
    build = build if build.is_absolute() else ROOT / build
    for tool in ("cmake", "ninja", "pkg-config"):
        if shutil.which(tool) is None:
            fail(f"{tool} is missing; run scripts/setup (Debian) or install cmake, ninja-build and pkg-config")
    if not (build / "CMakeCache.txt").exists():
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build), "-G", "Ninja",
                        "-DCMAKE_BUILD_TYPE=RelWithDebInfo"], check=True)
    subprocess.run(["cmake", "--build", str(build), "--target", *TARGETS], check=True)
    return build


def pkg_config(*args):
    out = subprocess.run(["pkg-config", *args, "sndfile", "sleef"], check=True, capture_output=True, text=True).stdout
    return out.split()


class BuildWithLibrary(build_ext):
    def run(self):
        build = cmake_build()
        archives = [build / "api" / "liborovox_api.a", build / "liborovox_host.a"]
        for ext in self.extensions:
            ext.extra_objects = [str(a) for a in archives]
            ext.extra_link_args += pkg_config("--libs") + ["-lpthread", "-ldl"]
            ext.extra_compile_args += pkg_config("--cflags") + ["-Wall", "-Wextra"]
        # The archives change without the module's source changing; a stale
        # module would keep the old API inside it.
        self.force = True
        super().run()
        library = (build / "liborovox.so.0").resolve()
        target = Path(self.build_lib) / "orovox" / "liborovox.so.0"
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(library, target)
        if self.inplace:
            shutil.copyfile(library, HERE / "src" / "orovox" / "liborovox.so.0")


setup(
    ext_modules=[
        Pybind11Extension("orovox._orovox", ["src/_orovox.cpp"], include_dirs=[str(ROOT / "include")],
                          cxx_std=20)
    ],
    cmdclass={"build_ext": BuildWithLibrary},
)
