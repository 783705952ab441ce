#include "fits/spectrum_table.hpp"

#include <fitsio.h>

#include <cstdlib>
#include <string_view>

namespace fluxcombiner::fits {
namespace {

// A FITS file built in memory.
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

std::string fits_table_bytes(const SpectrumTable& table, const FitsPlace& place) {
  MemoryFits fits(place);
  fitsfile* file = fits.file();
  int status = 0;
  fits_create_img(file, BYTE_IMG, 0, nullptr, &status);
  fits.check(status, "cannot write the primary HDU");

  std::vector<std::string> names;
  std::vector<std::string> forms;
  std::vector<std::string> units;
  for (const TableColumn& column : table.columns) {
    names.push_back(column.name);
    forms.push_back("1E");
    units.push_back(column.unit);
  }
  if (!table.mask.empty()) {
    names.emplace_back("MASK");
    forms.emplace_back("1B");
    units.emplace_back();
  }
  for (const CountColumn& column : table.counts) {
    names.push_back(column.name);
    forms.emplace_back("1J");
    units.emplace_back();
  }
  std::vector<char*> name_ptrs;
  std::vector<char*> form_ptrs;
  std::vector<char*> unit_ptrs;
  for (std::size_t k = 0; k < names.size(); ++k) {
    name_ptrs.push_back(names[k].data());
    form_ptrs.push_back(forms[k].data());
    unit_ptrs.push_back(units[k].data());
  }
  const auto rows =
      static_cast<long long>(table.columns.empty() ? 0 : table.columns.front().values.size());
  char extension[] = "SPECTRUM";
  fits_create_tbl(file, BINARY_TBL, rows, static_cast<int>(names.size()), name_ptrs.data(),
                  form_ptrs.data(), unit_ptrs.data(), extension, &status);
  fits.check(status, "cannot write the table");
  if (!table.mask.empty() && !table.mask_comment.empty()) {
    const std::string key = "TTYPE" + std::to_string(table.columns.size() + 1);
    fits_modify_comment(file, key.c_str(), table.mask_comment.c_str(), &status);
    fits.check(status, "cannot write the keyword " + key);
  }
  for (const std::string& card : table.cards) {
    fits_write_record(file, card.c_str(), &status);
    fits.check(status, "cannot write the card " + card.substr(0, 8));
  }
  for (std::string text : table.history) {
    for (char& c : text) {
      if (c < 32 || c > 126) c = '?';  // a FITS header holds ASCII 32 to 126 only
    }
    // One card per 72 characters, broken at a blank where there is one; continuation cards
    // are indented by two blanks.
    std::string_view rest(text);
    bool continued = false;
    while (!rest.empty()) {
      const std::size_t room = continued ? 70 : 72;
      std::size_t cut = rest.size();
      if (cut > room) {
        cut = rest.rfind(' ', room);
        if (cut == std::string_view::npos || cut == 0) cut = room;
      }
      const std::string card = (continued ? "  " : "") + std::string(rest.substr(0, cut));
      fits_write_history(file, card.c_str(), &status);
      fits.check(status, "cannot write a HISTORY card");
      rest.remove_prefix(cut);
      while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
      continued = true;
    }
  }
  if (rows > 0) {
    // Reals written as they are, bit for bit (no null value, no scaling).
    int number = 1;
    for (const TableColumn& column : table.columns) {
      std::vector<float> values(column.values.begin(), column.values.end());
      fits_write_col(file, TFLOAT, number++, 1, 1, rows, values.data(), &status);
    }
    if (!table.mask.empty()) {
      std::vector<unsigned char> values(table.mask.begin(), table.mask.end());
      fits_write_col(file, TBYTE, number++, 1, 1, rows, values.data(), &status);
    }
    for (const CountColumn& column : table.counts) {
      std::vector<int> values(column.values.begin(), column.values.end());
      fits_write_col(file, TINT, number++, 1, 1, rows, values.data(), &status);
    }
    fits.check(status, "cannot write the columns");
  }
  return fits.finish();
}

}  // namespace fluxcombiner::fits
