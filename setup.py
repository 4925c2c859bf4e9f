"""Builds the compiled part of the strandora package with the project's own CMake, for the
interpreter that runs pip, and puts it inside the package (pyproject.toml holds the rest)."""
import os
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        source = Path(__file__).resolve().parent
        build = Path(self.build_temp).resolve() / "cmake"
        # The project's own build type and flags: the module steps as the tools built beside it do.
        subprocess.run(["cmake", "-S", str(source), "-B", str(build), f"-DSTRANDORA_PYTHON={sys.executable}",
                        "-DSTRANDORA_BUILD_PYTHON=ON", "-DSTRANDORA_BUILD_TESTS=OFF",
                        "-DSTRANDORA_BUILD_VIEWER=OFF"], check=True)
        jobs = str(min(8, os.cpu_count() or 2))
        subprocess.run(["cmake", "--build", str(build), "--target", "_strandora", "-j", jobs], check=True)
        built = next((build / "python" / "strandora").glob("_strandora*"))
        target = Path(self.get_ext_fullpath(ext.name)).resolve()
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


# pip's work goes to a folder of its own, beside the CMake build folders the project ignores.
work = Path(__file__).resolve().parent / "build-pip"
work.mkdir(exist_ok=True)
setup(ext_modules=[CMakeExtension("strandora._strandora")], cmdclass={"build_ext": CMakeBuild},
      options={"build": {"build_base": str(work)}, "egg_info": {"egg_base": str(work)}})
