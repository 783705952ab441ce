#include "fits/spectrum_export.hpp"

#include <fitsio.h>

#include <cstdlib>
#include <vector>

#include "averaging/working_store.hpp"
#include "fits/header_mapping.hpp"
#include "fits/replacement_file.hpp"
#include "record_io/record_io.hpp"

namespace fluxcombiner::fits {
namespace {

// A FITS file built in memory, so that nothing reaches the disk before it is complete.
class MemoryFits {
 public:
  explicit MemoryFits(const FitsPlace& place) : place_(place) {
    buffer_ = std::malloc(size_);
    if (buffer_ == nullptr) fail(place_, "not enough memory");
    int status = 0;
    if (fits_create_memfile(&file_, &buffer_, &size_, 2880, std::realloc, &status) != 0) {
      file_ = nullptr;
      std::free(buffer_);
      check(status, "cannot create the FITS file in memory");
    }
  }
  ~MemoryFits() {
    int status = 0;
    if (file_ != nullptr) fits_close_file(file_, &status);
    fits_clear_errmsg();
    std::free(buffer_);
  }
  MemoryFits(const MemoryFits&) = delete;
  MemoryFits& operator=(const MemoryFits&) = delete;

  fitsfile* file() const { return file_; }
  void check(int status, std::string_view what) const {
    if (status != 0) fail(place_, std::string(what) + ": " + cfitsio_reason(status));
  }
  // Closes the file and returns its bytes.
  std::string finish() {
    int status = 0;
    long long header_start = 0;
    long long data_start = 0;
    long long data_end = 0;
    fits_get_hduaddrll(file_, &header_start, &data_start, &data_end, &status);
    fits_close_file(file_, &status);
    file_ = nullptr;
    check(status, "cannot complete the FITS file");
    const auto length = static_cast<std::size_t>(data_end);
    if (length > size_) fail(place_, "the FITS file in memory is shorter than its last HDU");
    return std::string(static_cast<const char*>(buffer_), length);
  }

 private:
  FitsPlace place_;
  fitsfile* file_ = nullptr;
  void* buffer_ = nullptr;
  std::size_t size_ = 2880;
};

}  // namespace

std::string fits_table(const SpectrumHeader& header, std::span<const float> x,
                       std::span<const float> y, const FitsPlace& place) {
  const std::vector<HeaderCard> cards = cards_from_header(header, place);
  MemoryFits fits(place);
  fitsfile* file = fits.file();
  int status = 0;
  fits_create_img(file, BYTE_IMG, 0, nullptr, &status);
  fits.check(status, "cannot write the primary HDU");

  char wavelength[] = "WAVELENGTH";
  char flux[] = "FLUX";
  char real[] = "1E";
  char extension[] = "SPECTRUM";
  char* names[] = {wavelength, flux};
  char* forms[] = {real, real};
  const auto rows = static_cast<long long>(x.size());
  fits_create_tbl(file, BINARY_TBL, rows, 2, names, forms, nullptr, extension, &status);
  fits.check(status, "cannot write the table");
  for (const HeaderCard& card : cards) {
    const std::string image = card_image(card);
    fits_write_record(file, image.c_str(), &status);
    fits.check(status, "cannot write the keyword " + card.name);
  }
  if (rows > 0) {
    // Reals written as they are, bit for bit (no null value, no scaling).
    std::vector<float> column(x.begin(), x.end());
    fits_write_col(file, TFLOAT, 1, 1, 1, rows, column.data(), &status);
    column.assign(y.begin(), y.end());
    fits_write_col(file, TFLOAT, 2, 1, 1, rows, column.data(), &status);
    fits.check(status, "cannot write the columns");
  }
  return fits.finish();
}

void export_spectrum(const std::string& in, const std::string& out) {
  SpectrumHeader header;
  PointColumn x{};
  PointColumn y{};
  std::int32_t count = 0;
  try {
    count = read_spectrum(first_spectrum_channel, in, header, x, y, Missing::fail);
  } catch (const IoFailure&) {
    release_all_channels();
    throw;
  }
  const std::size_t points = stored_points(count);
  const std::string bytes =
      fits_table(header, std::span(x).first(points), std::span(y).first(points), FitsPlace{out});
  write_file_replacing(out, bytes);
}

}  // namespace fluxcombiner::fits
