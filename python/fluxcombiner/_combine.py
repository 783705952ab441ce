"""combine: the merge of two specutils spectra, with their masks and uncertainties."""

from __future__ import annotations

import copy
from typing import Any

import numpy

from . import _inputs, _merge
from ._fluxcombiner import _propagate_uncertainty

f32 = numpy.float32

# The uncertainty classes of astropy.nddata by name, and the form the propagation takes
# them in (the order of its forms: standard deviation, variance, inverse variance).
_FORMS = {"StdDevUncertainty": 0, "VarianceUncertainty": 1, "InverseVariance": 2}


def _specutils():
    try:
        import specutils
    except ImportError as missing:
        raise ImportError("fluxcombiner.combine needs specutils (Debian: python3-specutils)"
                          ) from missing
    return specutils


def _form(uncertainty) -> int | None:
    """The form of an astropy uncertainty, or None for none or one of another kind."""
    if uncertainty is None:
        return None
    for cls in type(uncertainty).__mro__:
        if cls.__name__ in _FORMS and cls.__module__.startswith("astropy.nddata"):
            return _FORMS[cls.__name__]
    return None


def _as_form(values: numpy.ndarray, source: int, target: int) -> numpy.ndarray:
    """Uncertainties of form `source` in form `target`, in float64."""
    if source == target:
        return values
    with numpy.errstate(divide="ignore"):  # 0 and infinity are each other's inverse
        variance = (values * values, values, 1.0 / values)[source]
        return (numpy.sqrt(variance), variance, 1.0 / variance)[target]


def _flux_unit_of(spectrum, form: int):
    """The flux unit in which a spectrum's uncertainties are given: their own unit's square
    root for variances, and so on, else the flux's unit."""
    unit = spectrum.uncertainty.unit
    if unit is None:
        return spectrum.flux.unit
    return unit ** (1, 0.5, -0.5)[form]


def _second_uncertainty(first, second, form: int, axis: _inputs.Values) -> numpy.ndarray:
    """The second spectrum's uncertainties in the first's form and unit."""
    values = numpy.asarray(second.uncertainty.array, dtype=numpy.float64)
    own_form = _form(second.uncertainty)
    source, target = _flux_unit_of(second, own_form), _flux_unit_of(first, form)
    if source != target:
        # An uncertainty scales with the flux: by the conversion factor at each point.
        units = _inputs.astropy_units()
        factor = numpy.abs(_inputs.flux_in(units.Quantity(numpy.ones(len(values)), source),
                                           target, axis))
        values = values * (factor, factor * factor, 1.0 / (factor * factor))[own_form]
    return _as_form(values, own_form, form)


def _frame(spectrum) -> tuple:
    """The frame a spectrum's FITS header (``meta["header"]``, as specutils' readers keep
    it) records: the medium ("air" or "vacuum", with the card that says so) and SPECSYS,
    each None where the header does not say."""
    header = getattr(spectrum, "meta", None)
    header = header.get("header") if isinstance(header, dict) else None
    if header is None or not hasattr(header, "get"):
        return None, None
    medium = None
    ctype = header.get("CTYPE1")
    if isinstance(ctype, str) and ctype.strip().upper()[:4] in ("WAVE", "AWAV"):
        kind = "air" if ctype.strip().upper().startswith("AWAV") else "vacuum"
        medium = (kind, f"CTYPE1 = '{ctype.strip()}'")
    elif isinstance(header.get("AIRORVAC"), str) and \
            header["AIRORVAC"].strip().lower() in ("air", "vac", "vacuum"):
        value = header["AIRORVAC"].strip()
        medium = ("air" if value.lower() == "air" else "vacuum", f"AIRORVAC = '{value}'")
    specsys = header.get("SPECSYS")
    specsys = specsys.strip().upper() if isinstance(specsys, str) and specsys.strip() else None
    return medium, specsys


def _check_frames(first, second) -> None:
    """Refuses spectra in air and in vacuum, or in different standards of rest, naming
    both; a spectrum whose header does not say is taken as the other's."""
    (m1, s1), (m2, s2) = _frame(first), _frame(second)
    if m1 and m2 and m1[0] != m2[0]:
        raise ValueError(f"the second spectrum's wavelengths are in {m2[0]} ({m2[1]}), the "
                         f"first's in {m1[0]} ({m1[1]}): air and vacuum wavelengths are not "
                         "combined (specutils.utils.wcs_utils.air_to_vac converts air "
                         "wavelengths)")
    if s1 and s2 and s1 != s2:
        raise ValueError(f"the second spectrum's wavelengths are in SPECSYS = '{s2}', the "
                         f"first's in SPECSYS = '{s1}': spectra in different standards of "
                         "rest are not combined")


def combine(first: Any, second: Any, first_weight: float = 1.0, second_weight: float = 1.0,
            *, fill_value: float = numpy.nan) -> Any:
    """The weighted mean of two `specutils.Spectrum1D` on the first's spectral axis.

    The flux is `merge` of the two spectra, their masks and units applied as `merge`
    applies them: the result lies on the first spectrum's spectral axis, in its units,
    and is masked where no point was merged.

    Parameters
    ----------
    first, second : specutils.Spectrum1D
        One-dimensional spectra. The second's spectral axis is converted into the first's
        unit (astropy's spectral equivalencies), its flux into the first's flux unit.
    first_weight, second_weight : float
        The weights, real numbers rounded to ``numpy.float32``.
    fill_value : float, optional
        The flux of the points not merged, which are masked (NaN by default).

    Returns
    -------
    specutils.Spectrum1D
        The first's spectral axis; the merged flux in the first's flux unit (float32);
        the mask, True where nothing was merged and where the merged flux is not finite
        (a NaN flux merged, or weights that sum to zero); the first's ``meta`` (a shallow
        copy); and, where both spectra carry
        standard-deviation, variance or inverse-variance uncertainties, the propagated
        uncertainty ``sqrt(w1**2 s1**2 + w2**2 s2[j]**2) / |w1 + w2|`` in the first's form
        (NaN where nothing was merged), else no uncertainty.

    Raises
    ------
    TypeError
        When an input is not a Spectrum1D, or a weight is not a real number.
    ValueError
        When a spectrum's flux is not one-dimensional, or the two spectra's FITS headers
        (``meta["header"]``) record different frames: air against vacuum wavelengths
        (CTYPE1 AWAV or WAVE, AIRORVAC), or different SPECSYS.
    astropy.units.UnitConversionError
        When the spectral axes or the fluxes cannot be converted into the first's units.
    ImportError
        Without specutils.

    Warns
    -----
    RuntimeWarning
        When the weights sum to zero and a point is merged.

    Notes
    -----
    The uncertainty is computed as the mean is, from the float32 values, in extended
    precision and rounded once: in standard deviations ``s``, variances ``v`` or inverse
    variances ``iv``, ``sqrt(a²s1² + b²s2²)/|a + b|``, ``(a²v1 + b²v2)/(a + b)²`` and
    ``(a + b)²/(a²/iv1 + b²/iv2)`` for weights a and b. A second uncertainty in another
    form or flux unit is first converted into the first's, in float64, then rounded to
    float32. Uncertainties of the points not merged, and of masked points, take no part.

    Examples
    --------
    >>> import numpy, astropy.units as u
    >>> from astropy.nddata import StdDevUncertainty
    >>> from specutils import Spectrum1D
    >>> import fluxcombiner
    >>> a = Spectrum1D(flux=[1, 2, 3, 4] * u.Jy, spectral_axis=[4000, 4001, 4002, 4003] * u.AA,
    ...                uncertainty=StdDevUncertainty([0.1, 0.1, 0.1, 0.1]))
    >>> b = Spectrum1D(flux=[3, 4, 5, 6] * u.Jy, spectral_axis=[400.05, 400.15, 400.25, 400.35] * u.nm,
    ...                uncertainty=StdDevUncertainty([0.2, 0.2, 0.2, 0.2]))
    >>> c = fluxcombiner.combine(a, b, 1.0, 1.0)
    >>> c.flux
    <Quantity [nan, 2.5, 3.5, nan] Jy>
    >>> c.mask
    array([ True, False, False,  True])
    >>> c.uncertainty.array
    array([      nan, 0.1118034, 0.1118034,       nan], dtype=float32)
    """
    specutils = _specutils()
    for name, spectrum in (("first", first), ("second", second)):
        if not isinstance(spectrum, specutils.Spectrum1D):
            raise TypeError(f"{name} must be a specutils.Spectrum1D, not {type(spectrum).__name__}")
        if spectrum.flux.ndim != 1:
            raise ValueError(f"the {name} spectrum's flux must be one-dimensional, not of shape "
                             f"{spectrum.flux.shape}")
    w1 = _inputs.real_weight(first_weight, "first_weight")
    w2 = _inputs.real_weight(second_weight, "second_weight")
    _check_frames(first, second)
    units = _inputs.astropy_units()

    def masked(values, mask):
        return values if mask is None else numpy.ma.MaskedArray(values, mask=mask)

    first_axis = units.Quantity(first.spectral_axis, copy=False)
    second_axis = units.Quantity(second.spectral_axis, copy=False)
    prepared = _merge.prepare(
        first_axis, masked(first.flux, first.mask), second_axis, masked(second.flux, second.mask),
        names=("the first spectral axis", "the first flux", "the second spectral axis",
               "the second flux"))
    flux, index = _merge.merge_prepared(prepared, w1, w2, fill_value, stacklevel=2)
    merged = index >= 0

    uncertainty = None
    form = _form(first.uncertainty)
    if form is not None and _form(second.uncertainty) is not None:
        own = _inputs.float32_vector(numpy.asarray(first.uncertainty.array), "first uncertainty")
        other = _inputs.float32_vector(
            _second_uncertainty(first, second, form,
                                _inputs.Values(second_axis, None, second_axis.unit)),
            "second uncertainty")
        propagated = numpy.full(len(flux), numpy.nan, dtype=f32)
        _propagate_uncertainty(form, own, other, index, w1, w2, propagated)
        uncertainty = type(first.uncertainty)(propagated, unit=first.uncertainty.unit)

    mask = ~merged | ~numpy.isfinite(flux)
    return specutils.Spectrum1D(flux=units.Quantity(flux, first.flux.unit, copy=False),
                                spectral_axis=first.spectral_axis, mask=mask,
                                uncertainty=uncertainty, meta=copy.copy(first.meta))
