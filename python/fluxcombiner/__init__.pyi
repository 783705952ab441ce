import dataclasses
import os
from typing import Any, Iterable, Literal, NamedTuple, Sequence, overload

import numpy
import numpy.typing

__version__: str
CONTROL_FILE: str
MAX_POINTS: int

class Error(ValueError): ...

class SpectrumHeader:
    point_count: int
    object_name: str
    observation_date: str
    first_tag: str
    first_value: numpy.float32
    second_tag: str
    second_value: numpy.float32
    third_tag: str
    third_value: numpy.float32
    note: str
    # The record's slot names, aliases of the names above.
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
        object_name: str = "",
        observation_date: str = "",
        first_tag: str = "",
        first_value: float = 0.0,
        second_tag: str = "",
        second_value: float = 0.0,
        third_tag: str = "",
        third_value: float = 0.0,
        note: str = "",
        **slot_names: str | float,
    ) -> None: ...

class Spectrum(SpectrumHeader):
    @property
    def x(self) -> numpy.typing.NDArray[numpy.float32]: ...
    @property
    def y(self) -> numpy.typing.NDArray[numpy.float32]: ...

@dataclasses.dataclass(repr=False)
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
    standard_output: str = ""

def read_spectrum(path: str | bytes | os.PathLike[str] | os.PathLike[bytes]) -> Spectrum: ...
def write_spectrum(
    path: str | bytes | os.PathLike[str] | os.PathLike[bytes],
    header: SpectrumHeader,
    x: numpy.typing.ArrayLike,
    y: numpy.typing.ArrayLike,
) -> None: ...
@overload
def merge(
    first_x: numpy.typing.ArrayLike,
    first_y: numpy.typing.ArrayLike,
    second_x: numpy.typing.ArrayLike,
    second_y: numpy.typing.ArrayLike,
    first_weight: float = 1.0,
    second_weight: float = 1.0,
    *,
    fill_value: float = 0.0,
    return_index: Literal[False] = False,
) -> tuple[Any, numpy.typing.NDArray[numpy.bool_]]: ...
@overload
def merge(
    first_x: numpy.typing.ArrayLike,
    first_y: numpy.typing.ArrayLike,
    second_x: numpy.typing.ArrayLike,
    second_y: numpy.typing.ArrayLike,
    first_weight: float = 1.0,
    second_weight: float = 1.0,
    *,
    fill_value: float = 0.0,
    return_index: Literal[True],
) -> tuple[Any, numpy.typing.NDArray[numpy.bool_], numpy.typing.NDArray[numpy.int64]]: ...
def combine(
    first: Any,
    second: Any,
    first_weight: float = 1.0,
    second_weight: float = 1.0,
    *,
    fill_value: float = ...,
) -> Any: ...
class StackResult(NamedTuple):
    x: numpy.typing.NDArray[numpy.float32]
    y: numpy.typing.NDArray[numpy.float32]
    sigma: numpy.typing.NDArray[numpy.float32] | None
    count: numpy.typing.NDArray[numpy.int32]
    mask: numpy.typing.NDArray[numpy.bool_]

@overload
def stack(
    spectra: Sequence[tuple[numpy.typing.ArrayLike, ...]],
    weights: Literal["ivar"] | Sequence[float] | None = None,
    *,
    resample: Literal["flux-conserving", "linear", "lower-end"] = "flux-conserving",
    reject: Literal["none", "sigma", "minmax"] | None = None,
    kappa: tuple[float, float] = (3.0, 3.0),
    nlow: int = 1,
    nhigh: int = 1,
    grid: numpy.typing.ArrayLike | None = None,
    threads: int = 1,
) -> StackResult: ...
@overload
def stack(
    spectra: Sequence[Any],
    weights: Literal["ivar"] | Sequence[float] | None = None,
    *,
    resample: Literal["flux-conserving", "linear", "lower-end"] = "flux-conserving",
    reject: Literal["none", "sigma", "minmax"] | None = None,
    kappa: tuple[float, float] = (3.0, 3.0),
    nlow: int = 1,
    nhigh: int = 1,
    grid: Any = None,
    threads: int = 1,
) -> Any: ...
def run(
    directory: str | os.PathLike[str], *, executable: str | os.PathLike[str] | None = None
) -> RunResult: ...
def report(
    directory: str | os.PathLike[str], *, executable: str | os.PathLike[str] | None = None
) -> dict[str, Any]: ...
def run_many(
    directories: Iterable[str | os.PathLike[str]], jobs: int | None = None, client: Any = None
) -> list[RunResult | BaseException]: ...
def tool_path() -> str: ...
def report_path() -> str: ...
