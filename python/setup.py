"""The compiled part of the package, built by the project's CMake (see pyproject.toml)."""

import os
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

PROJECT = pathlib.Path(__file__).resolve().parent.parent


def project_version() -> str:
    """The project's one version, as CMake's project() states it."""
    text = (PROJECT / "CMakeLists.txt").read_text()
    found = re.search(r"project\(\s*fluxcombiner\s+VERSION\s+([0-9][0-9.]*)", text)
    if found is None:
        raise RuntimeError("CMakeLists.txt states no project(fluxcombiner VERSION ...)")
    return found.group(1)


# Inside a wheel the tool travels with the package; the report program is looked for on
# PATH unless it lies beside it.
WHEEL_CONFIG = """# Written by setup.py: the programs shipped in the package.
import os
tool = os.path.join(os.path.dirname(__file__), "bin", "fluxcombiner")
report = os.path.join(os.path.dirname(__file__), "bin", "fluxcombiner-report")
"""


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        subprocess.run(["cmake", "-S", str(PROJECT), "-B", str(build),
                        "-DCMAKE_BUILD_TYPE=Release", "-DFLUXCOMBINER_TESTS=OFF",
                        "-DFLUXCOMBINER_PYTHON=ON", f"-DPython3_EXECUTABLE={sys.executable}"],
                       check=True)
        subprocess.run(["cmake", "--build", str(build), "--target", "_fluxcombiner",
                        "fluxcombiner", "--parallel",
                        os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(os.cpu_count() or 1))],
                       check=True)
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        package = target.parent
        package.mkdir(parents=True, exist_ok=True)
        shutil.copy2(build / "python" / "fluxcombiner" / target.name, target)
        shutil.copy2(build / "python" / "fluxcombiner" / "_version.py", package / "_version.py")
        (package / "bin").mkdir(exist_ok=True)
        shutil.copy2(build / "app" / "fluxcombiner", package / "bin" / "fluxcombiner")
        (package / "_config.py").write_text(WHEEL_CONFIG)


setup(version=project_version(), ext_modules=[Extension("fluxcombiner._fluxcombiner", sources=[])],
      cmdclass={"build_ext": CMakeBuild})
