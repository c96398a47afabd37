"""Builds the package's extension, blockminer._core, with the project's own
CMake build (the libraries it links are the programs'), so that
``pip install .`` works from a clone, offline, with Debian's setuptools:

    /usr/bin/python3 -m venv --system-site-packages VENV
    VENV/bin/pip install --no-build-isolation .
"""

import os
import pathlib
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        target = pathlib.Path(self.get_ext_fullpath(ext.name)).resolve()
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        generator = ["-G", "Ninja"] if shutil.which("ninja") else []
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build),
                        *generator, "-DCMAKE_BUILD_TYPE=Release",
                        "-DBUILD_TESTING=OFF",
                        f"-DPython3_EXECUTABLE={sys.executable}"],
                       check=True)
        subprocess.run(["cmake", "--build", str(build), "--target",
                        "blockminer_core", "-j", str(os.cpu_count() or 2)],
                       check=True)
        built = sorted((build / "python" / "blockminer").glob("_core*.so"))
        if not built:
            raise RuntimeError("the build made no blockminer._core")
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(built[0], target)


setup(ext_modules=[Extension("blockminer._core", sources=[])],
      cmdclass={"build_ext": CMakeBuild})
