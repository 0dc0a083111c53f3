"""Builds the ruvgif extension with CMake (python/CMakeLists.txt), which
compiles the library from this tree and links it into the module."""
import os
import re
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


def library_version():
    """The version of the project() call in the top-level CMakeLists.txt."""
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    match = re.search(r"project\(ruvgif\s+VERSION\s+([0-9.]+)", text)
    if match is None:
        raise RuntimeError("CMakeLists.txt names no ruvgif version")
    return match.group(1)


class CMakeBuild(build_ext):
    """Configures python/ with CMake and builds the module where setuptools
    expects it."""

    def build_extension(self, ext):
        target = Path(self.get_ext_fullpath(ext.name)).resolve()
        build_dir = Path(self.build_temp).resolve() / "cmake"
        build_type = "Debug" if self.debug else "Release"
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(min(4, os.cpu_count() or 1)))
        subprocess.run(
            ["cmake", "-S", str(ROOT / "python"), "-B", str(build_dir),
             f"-DCMAKE_BUILD_TYPE={build_type}",
             f"-DPython3_EXECUTABLE={sys.executable}",
             f"-DRUVGIF_PYTHON_MODULE_DIR={target.parent}",
             f"-DRUVGIF_PYTHON_MODULE_FILE={target.name}"],
            check=True)
        subprocess.run(["cmake", "--build", str(build_dir), "--target", "_ruvgif", "-j", jobs],
                       check=True)
        if not target.is_file():
            raise RuntimeError(f"the CMake build made no {target}")


setup(
    version=library_version(),
    ext_modules=[Extension("ruvgif._ruvgif", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
)
