#pragma once

// Reading a FITS file through CFITSIO: its HDUs, their keywords, and the values of a
// one-dimensional image or of a table column, exactly as stored. Every failure throws
// IoFailure naming the file and the HDU.

#include <fitsio.h>

#include <string>
#include <vector>

#include "fits/fits_failure.hpp"
#include "fits/keywords.hpp"

namespace fluxcombiner::fits {

enum class HduKind { image, binary_table, ascii_table };

// A column of a table.
struct Column {
  int number = 0;    // 1 for the first
  std::string name;  // TTYPEn as written (empty when the column has no name)
  std::string tform;
  int type = 0;  // CFITSIO's code of the stored type (TFLOAT, TLONG, ...; negative for
                 // variable-length arrays)
  long long repeat = 0;
  bool numeric() const;  // integers or reals: values that can be read as numbers
  bool logical() const;  // T and F
};

// Values read from an image or a column: the physical values (after BSCALE and BZERO,
// or TSCALn and TZEROn) in extended precision, and which of them are null (the image's
// BLANK or the column's TNULLn; a NaN of floating-point data is left as a NaN, not
// flagged). Stored reals and integers are held exactly; scaled data are computed as
// stored * scale + zero in extended precision from the keywords' decimal texts.
struct Values {
  std::vector<long double> value;
  std::vector<char> null;
};

// The most bytes a gzip-compressed FITS file may expand to (256 MiB): it is expanded in
// memory, and a larger expansion fails before more is allocated.
inline constexpr long long max_expanded_bytes = 256LL << 20;

class FitsFile {
 public:
  // Opens `path` for reading, as a plain path (CFITSIO's extended file names, such as
  // "a.fits[1]", are not interpreted). A gzip-compressed file is expanded in memory, up to
  // max_expanded_bytes. Fails for a missing or unreadable file, a directory, and a file
  // that does not begin as a FITS file does.
  //
  // No count a header states is trusted: before values are read, their number is checked
  // against the bytes that the file holds after the header (and, for a tile-compressed
  // image, against max_expanded_bytes), so that a header cannot make the reader allocate
  // more than the file's own size allows.
  explicit FitsFile(std::string path);
  ~FitsFile();
  FitsFile(const FitsFile&) = delete;
  FitsFile& operator=(const FitsFile&) = delete;

  int hdu_count() const { return hdu_count_; }
  // Makes HDU `hdu` (0 for the primary) the one the calls below are about.
  void select(int hdu);
  FitsPlace place() const { return {path_, hdu_}; }
  HduKind kind() const { return kind_; }
  const Keywords& keywords() const { return keywords_; }
  // Every card of the selected HDU's header as it stands (80 columns each), END left out.
  std::vector<std::string> card_images() const;

  // The image's axis lengths (NAXIS1, NAXIS2, ...), none for an HDU without data.
  std::vector<long long> image_axes() const;
  // Fails unless the file holds `count` pixels of the image, or `count` values of
  // `column`; read_image and read_column check this themselves before they allocate.
  void check_image_size(long long count) const;
  void check_column_size(const Column& column, long long count) const;
  // Pixels 1 to `count` of the image, in storage order. Fails when the file holds fewer.
  Values read_image(long long count) const;

  long long row_count() const;
  std::vector<Column> columns() const;
  // The first `count` values of `column`, row after row. Fails when the file holds fewer.
  Values read_column(const Column& column, long long count) const;

  // For reading part by part, in a bounded buffer: `count` stored values (before their
  // scale) of the image from pixel `first` + 1 on, or of `column` from its value `first` + 1
  // on, row after row (a logical column's values are 0 and 1), once check_image_size or
  // check_column_size has passed for all of them; and the scale and zero of the image
  // (BSCALE, BZERO) or of a numeric column (TSCALn, TZEROn), which fail for a keyword that
  // is not a number. read_image and read_column are these, read in one part.
  struct Scale {
    long double scale = 1;
    long double zero = 0;
  };
  Values read_image_stored(long long first, long long count) const;
  Values read_column_stored(const Column& column, long long first, long long count) const;
  Scale image_scale() const;
  Scale column_scale(const Column& column) const;
  static void apply(const Scale& scale, Values& values);

 private:
  [[noreturn]] void fail_call(std::string_view what, int status) const;
  Scale scale_of(std::string_view scale_key, std::string_view zero_key) const;
  // The bytes of the file after the selected HDU's header.
  long long bytes_after_header() const;

  std::string path_;
  // The expansion of a compressed file (from malloc), freed also when the constructor
  // fails; CFITSIO keeps the address of `data`.
  struct Expansion {
    void* data = nullptr;
    std::size_t size = 0;
    Expansion() = default;
    Expansion(const Expansion&) = delete;
    Expansion& operator=(const Expansion&) = delete;
    ~Expansion();
  };
  Expansion expanded_;
  fitsfile* file_ = nullptr;
  long long size_ = 0;  // the bytes of the file, or of its expansion
  int hdu_count_ = 0;
  int hdu_ = -1;
  HduKind kind_ = HduKind::image;
  Keywords keywords_;
};

}  // namespace fluxcombiner::fits
