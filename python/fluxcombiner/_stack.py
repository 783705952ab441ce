"""stack: N spectra on one grid, resampled, weighted, with rejection and a count."""

from __future__ import annotations

import numbers
from typing import Any, NamedTuple

import numpy

from . import _combine, _inputs
from ._fluxcombiner import _stack

f32 = numpy.float32

# The options by name, and the numbers the compiled stack takes them as.
_RESAMPLING = {"lower-end": 0, "linear": 1, "flux-conserving": 2}
_REJECTION = {None: 0, "none": 0, "sigma": 1, "minmax": 2}


class StackResult(NamedTuple):
    """The stack of numpy spectra: the grid, the mean flux (NaN where nothing was used),
    its standard deviation (None unless every input carries one), the count of inputs used
    at each point, and the mask (True where the count is 0)."""

    x: numpy.ndarray
    y: numpy.ndarray
    sigma: numpy.ndarray | None
    count: numpy.ndarray
    mask: numpy.ndarray


class _Input(NamedTuple):
    x: numpy.ndarray
    y: numpy.ndarray
    uncertainty: numpy.ndarray | None
    form: int
    mask: numpy.ndarray | None


def _options(resample, reject, kappa, nlow, nhigh):
    if resample not in _RESAMPLING:
        raise ValueError(f"resample must be one of {', '.join(map(repr, _RESAMPLING))}, "
                         f"not {resample!r}")
    if not isinstance(reject, (str, type(None))) or reject not in _REJECTION:
        raise ValueError(f"reject must be None, 'none', 'sigma' or 'minmax', not {reject!r}")
    try:
        low, high = kappa
    except (TypeError, ValueError):
        raise TypeError(f"kappa must be a pair of real numbers (low, high), not {kappa!r}"
                        ) from None
    low = _inputs.real_weight(low, "kappa's low")
    high = _inputs.real_weight(high, "kappa's high")
    for name, value in (("nlow", nlow), ("nhigh", nhigh)):
        if not isinstance(value, numbers.Integral) or isinstance(value, bool) or value < 0:
            raise ValueError(f"{name} must be a whole number, 0 or more, not {value!r}")
    return _RESAMPLING[resample], _REJECTION[reject], low, high, int(nlow), int(nhigh)


def _weights(weights, count: int):
    """(inverse_variance, the scalars) from weights=None, 'ivar' or N real numbers."""
    if weights is None:
        return False, [f32(1.0)] * count
    if isinstance(weights, str):
        if weights != "ivar":
            raise ValueError(f"weights must be None, 'ivar' or {count} real numbers, "
                             f"not {weights!r}")
        return True, [f32(1.0)] * count
    scalars = [_inputs.real_weight(w, f"weights[{i}]") for i, w in enumerate(weights)]
    if len(scalars) != count:
        raise ValueError(f"{count} spectra but {len(scalars)} weights")
    return False, scalars


def _tuple_input(spectrum, i: int) -> _Input:
    if not isinstance(spectrum, tuple) or len(spectrum) not in (2, 3):
        raise TypeError(f"spectra[{i}] must be a tuple (x, y) or (x, y, sigma), or a "
                        f"Spectrum1D, not {type(spectrum).__name__}")
    parts = [_inputs.split(value, f"spectra[{i}][{k}]") for k, value in enumerate(spectrum)]
    for k, part in enumerate(parts):
        if part.unit is not None:
            raise TypeError(f"spectra[{i}][{k}] carries a unit: give Spectrum1D inputs for units")
    x = _inputs.float32_vector(parts[0].values, f"spectra[{i}] x")
    y = _inputs.float32_vector(parts[1].values, f"spectra[{i}] y")
    masks = [p.mask for p in parts if p.mask is not None]
    mask = numpy.logical_or.reduce(masks) if masks else None
    sigma = None
    if len(parts) == 3:
        sigma = _inputs.float32_vector(parts[2].values, f"spectra[{i}] sigma")
    return _Input(x, y, sigma, 0, mask)


def _uncertainty_in(spectrum, form: int, unit) -> numpy.ndarray:
    """A spectrum's uncertainties in its own form, scaled into the flux unit `unit`."""
    values = numpy.asarray(spectrum.uncertainty.array)
    source = _combine._flux_unit_of(spectrum, form)
    if source == unit:
        return values
    units = _inputs.astropy_units()
    axis = _inputs.Values(spectrum.spectral_axis, None, spectrum.spectral_axis.unit)
    factor = numpy.abs(_inputs.flux_in(units.Quantity(numpy.ones(len(values)), source), unit,
                                       axis))
    return numpy.asarray(values, dtype=numpy.float64) * (factor, factor * factor,
                                                         1.0 / (factor * factor))[form]


def _converted(what: str, convert, source, target):
    """convert(), its failure to convert units refused with both units named."""
    units = _inputs.astropy_units()
    try:
        return convert()
    except units.UnitConversionError:
        raise units.UnitConversionError(
            f"{what} in {source.to_string()!r} does not convert into the first spectrum's "
            f"{target.to_string()!r}") from None


def _spectrum_input(spectrum, first, i: int) -> _Input:
    specutils = _combine._specutils()
    if not isinstance(spectrum, specutils.Spectrum1D):
        raise TypeError(f"spectra[{i}] must be a specutils.Spectrum1D, as the first is, not "
                        f"{type(spectrum).__name__}")
    if spectrum.flux.ndim != 1:
        raise ValueError(f"spectrum {i + 1}'s flux must be one-dimensional, not of shape "
                         f"{spectrum.flux.shape}")
    units = _inputs.astropy_units()
    axis_unit, flux_unit = first.spectral_axis.unit, first.flux.unit
    axis = units.Quantity(spectrum.spectral_axis, copy=False)
    x = _converted(f"spectrum {i + 1}'s spectral axis",
                   lambda: axis.to_value(axis_unit, equivalencies=units.spectral()),
                   axis.unit, axis_unit)
    own = _inputs.Values(axis.value, None, axis.unit)
    y = _converted(f"spectrum {i + 1}'s flux", lambda: _inputs.flux_in(spectrum.flux, flux_unit, own),
                   spectrum.flux.unit, flux_unit)
    form = _combine._form(spectrum.uncertainty)
    uncertainty = None
    if form is not None:
        uncertainty = _inputs.float32_vector(
            _converted(f"spectrum {i + 1}'s uncertainty", lambda: _uncertainty_in(spectrum, form, flux_unit),
                       _combine._flux_unit_of(spectrum, form), flux_unit),
            f"spectrum {i + 1}'s uncertainty")
    mask = None if spectrum.mask is None else numpy.asarray(spectrum.mask, dtype=bool)
    return _Input(_inputs.float32_vector(x, f"spectrum {i + 1}'s spectral axis"),
                  _inputs.float32_vector(y, f"spectrum {i + 1}'s flux"),
                  uncertainty, form or 0, mask)


def _grid(grid, first, is_spectrum: bool):
    if grid is None:
        return None
    if is_spectrum and _inputs.is_quantity(grid):
        units = _inputs.astropy_units()
        grid = _converted("the grid", lambda: grid.to_value(first.spectral_axis.unit,
                                                            equivalencies=units.spectral()),
                          grid.unit, first.spectral_axis.unit)
    elif _inputs.is_quantity(grid):
        raise TypeError("the grid carries a unit: give Spectrum1D inputs for units")
    return _inputs.float32_vector(grid, "grid")


def stack(spectra, weights=None, *, resample: str = "flux-conserving", reject=None,
          kappa=(3.0, 3.0), nlow: int = 1, nhigh: int = 1, grid=None, threads: int = 1) -> Any:
    """The weighted mean of N spectra on one grid, with rejection and a count.

    Each input is brought to rising wavelength (a falling one is read in reverse),
    resampled onto the grid, and at each grid point the inputs that contribute there, after
    rejection, are averaged with their weights: ``M = sum(w_i r_i) / sum(w_i)``, uncertainty
    ``sqrt(sum(w_i**2 v_i)) / |sum(w_i)|``, every step in extended precision from the
    float32 inputs, rounded once. The formulas and the order of the operations are in
    doc/stack.md.

    Parameters
    ----------
    spectra : sequence of specutils.Spectrum1D, or of tuples (x, y) or (x, y, sigma)
        At least one, all of one kind. Spectrum1D inputs are converted into the first's
        spectral unit (astropy's spectral equivalencies) and flux unit (spectral_density at
        their own axis), their uncertainties (standard deviation, variance or inverse
        variance) scaled with the flux, their masks applied. Tuples are plain numpy
        arrays, without units: sigma is a standard deviation; a numpy masked array masks.
    weights : None, 'ivar' or sequence of float, optional
        None: every weight 1. N real numbers: scalar weights (rounded to float32). 'ivar':
        each input's inverse resampled variance at the point, ``w_i = 1 / v_i``.
    resample : {'flux-conserving', 'linear', 'lower-end'}, optional
        'flux-conserving' (SpectRes' rule: bins between midpoints, a bin wholly inside the
        input's edges gets the overlap-weighted mean), 'linear' (straight lines between
        samples; a sample's own value at a sample) or 'lower-end' (the tool's rule: the
        sample at the lower end of the bracketing interval; the first input gives its own
        values where the grid is its own).
    reject : {None, 'none', 'sigma', 'minmax'}, optional
        'sigma': iterated clipping about the median, the scale each value's own
        uncertainty where its input carries one, else 1.4826 times the median absolute
        deviation, never below two values; 'minmax': drop the nlow lowest and nhigh
        highest values where one would remain.
    kappa : (float, float), optional
        The low and high limits of 'sigma' in units of the scale.
    nlow, nhigh : int, optional
        The values 'minmax' drops at each point.
    grid : array_like, optional
        The output grid, strictly rising (a Quantity is converted into the first's spectral
        unit). By default the first input's wavelengths in rising order.
    threads : int, optional
        Threads that share the grid's points (at most one per 4096 points); the result has
        the same bits for any number. 1 by default: the calling thread alone.

    Returns
    -------
    specutils.Spectrum1D or StackResult
        For Spectrum1D inputs a Spectrum1D: the grid in the first's spectral unit, the flux
        in its flux unit (float32, NaN where nothing was used), the uncertainty in the
        first's type and unit where every input carries one, the mask (True where the count
        is 0) and the first's meta with ``meta['count']``, the number of inputs used at each
        point. For tuples a StackResult (x, y, sigma, count, mask) of numpy arrays.

    Raises
    ------
    TypeError
        When an input is neither a Spectrum1D nor a tuple, the kinds are mixed, or a weight
        is not a real number.
    ValueError
        When a wavelength repeats or is out of order (the spectrum and the point named), a
        grid does not rise, 'ivar' is asked of an input without uncertainties, or an option
        has no such value.
    astropy.units.UnitConversionError
        When a spectrum's axis, flux or uncertainty does not convert into the first's units
        (both named).

    Examples
    --------
    >>> import numpy, fluxcombiner
    >>> x = numpy.arange(4000.0, 4005.0)
    >>> r = fluxcombiner.stack([(x, numpy.ones(5)), (x, numpy.full(5, 3.0)),
    ...                         (x, [1, 1, 90, 1, 1])], reject='minmax', resample='linear')
    >>> r.y, r.count
    (array([1., 1., 3., 1., 1.], dtype=float32), array([1, 1, 1, 1, 1], dtype=int32))
    """
    spectra = list(spectra)
    if not spectra:
        raise ValueError("no spectrum to stack")
    mode, rejection, low, high, n_low, n_high = _options(resample, reject, kappa, nlow, nhigh)
    inverse_variance, scalars = _weights(weights, len(spectra))
    if not isinstance(threads, numbers.Integral) or isinstance(threads, bool) or threads < 1:
        raise ValueError(f"threads must be a whole number, 1 or more, not {threads!r}")
    is_spectrum = not isinstance(spectra[0], tuple)
    first = spectra[0]
    if is_spectrum:
        specutils = _combine._specutils()
        if not isinstance(first, specutils.Spectrum1D):
            raise TypeError(f"spectra[0] must be a specutils.Spectrum1D or a tuple (x, y), "
                            f"not {type(first).__name__}")
        inputs = [_spectrum_input(s, first, i) for i, s in enumerate(spectra)]
    else:
        inputs = [_tuple_input(s, i) for i, s in enumerate(spectra)]
    with_uncertainty = all(p.uncertainty is not None for p in inputs)
    output_form = -1
    if with_uncertainty:
        output_form = inputs[0].form
    x, flux, uncertainty, mask, count = _stack(
        [p.x for p in inputs], [p.y for p in inputs], [p.uncertainty for p in inputs],
        [p.form for p in inputs],
        [None if p.mask is None else numpy.ascontiguousarray(p.mask, dtype=numpy.uint8)
         for p in inputs],
        scalars, _grid(grid, first, is_spectrum), mode, inverse_variance, rejection, low, high,
        n_low, n_high, output_form, min(int(threads), 64))
    mask = mask.astype(bool)
    if not is_spectrum:
        return StackResult(x, flux, uncertainty, count, mask)

    units = _inputs.astropy_units()
    result_uncertainty = None
    if uncertainty is not None:
        result_uncertainty = type(first.uncertainty)(uncertainty, unit=first.uncertainty.unit)
    meta = dict(first.meta)
    meta["count"] = count
    return specutils.Spectrum1D(flux=units.Quantity(flux, first.flux.unit, copy=False),
                                spectral_axis=units.Quantity(x, first.spectral_axis.unit),
                                uncertainty=result_uncertainty, mask=mask, meta=meta)
