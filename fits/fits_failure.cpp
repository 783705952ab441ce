#include "fits/fits_failure.hpp"

#include <fitsio.h>

namespace fluxcombiner::fits {

void fail(const FitsPlace& place, const MessageText& reason) {
  fail(place, reason.view());
}

void fail(const FitsPlace& place, std::string_view reason) {
  MessageText message;
  message.append_escaped(place.file);
  if (place.hdu >= 0) message.append(", HDU ").append(place.hdu);
  message.append(": ").append(reason);
  throw IoFailure(message);
}

std::string cfitsio_reason(int status) {
  char text[FLEN_ERRMSG] = "";
  fits_get_errstatus(status, text);
  std::string reason = text;
  reason += " (CFITSIO status " + std::to_string(status) + ")";
  fits_clear_errmsg();
  return reason;
}

}  // namespace fluxcombiner::fits
