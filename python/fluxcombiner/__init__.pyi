import dataclasses
import os
from typing import Any

import numpy
import numpy.typing

CONTROL_FILE: str

class Error(ValueError): ...

class SpectrumHeader:
    point_count: int
    head_text1: str
    head_text2: str
    head_tag1: str
    head_value1: numpy.float32
    head_tag2: str
    head_value2: numpy.float32
    head_tag3: str
    head_value3: numpy.float32
    head_note: str
    def __init__(
        self,
        *,
        point_count: int = 0,
        head_text1: str = "",
        head_text2: str = "",
        head_tag1: str = "",
        head_value1: float = 0.0,
        head_tag2: str = "",
        head_value2: float = 0.0,
        head_tag3: str = "",
        head_value3: float = 0.0,
        head_note: str = "",
    ) -> None: ...

class Spectrum(SpectrumHeader):
    @property
    def x(self) -> numpy.typing.NDArray[numpy.float32]: ...
    @property
    def y(self) -> numpy.typing.NDArray[numpy.float32]: ...

@dataclasses.dataclass
class RunResult:
    first_name: str
    first_weight: numpy.float32
    second_name: str
    second_weight: numpy.float32
    output_name: str
    output: str
    header_line: str
    x: numpy.typing.NDArray[numpy.float32]
    y: numpy.typing.NDArray[numpy.float32]

def read_spectrum(path: str | os.PathLike[str] | bytes) -> Spectrum: ...
def write_spectrum(
    path: str | os.PathLike[str] | bytes,
    header: SpectrumHeader,
    x: numpy.typing.ArrayLike,
    y: numpy.typing.ArrayLike,
) -> None: ...
def merge(
    first_x: numpy.typing.ArrayLike,
    first_y: numpy.typing.ArrayLike,
    second_x: numpy.typing.ArrayLike,
    second_y: numpy.typing.ArrayLike,
    first_weight: float = 1.0,
    second_weight: float = 1.0,
) -> tuple[numpy.typing.NDArray[numpy.float32], numpy.typing.NDArray[numpy.bool_]]: ...
def run(
    directory: str | os.PathLike[str], *, executable: str | os.PathLike[str] | None = None
) -> RunResult: ...
def report(
    directory: str | os.PathLike[str], *, executable: str | os.PathLike[str] | None = None
) -> dict[str, Any]: ...
def tool_path() -> str: ...
def report_path() -> str: ...
