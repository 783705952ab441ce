// make_workloads DIR: writes full-capacity working directories (2068 and 2068 points)
// under DIR, one for each kind of second spectrum:
//   ascending  the second on a grid offset from the first by a quarter step
//   shuffled   the same abscissae in random order
//   worst      falling but for one swapped pair: not monotone, and almost nothing brackets
// Each directory holds fluxcombiner.in, first.dat and second.dat.

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int points = 2068;

std::string text_of(float v) {
  char buffer[32];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
  return std::string(buffer, r.ptr);
}

void write(const std::filesystem::path& path, const std::string& contents) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || std::fwrite(contents.data(), 1, contents.size(), f) != contents.size() ||
      std::fclose(f) != 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
}

std::string spectrum(const char* header, const std::vector<float>& x, std::mt19937& random) {
  std::string text = std::to_string(x.size()) + " " + header + "\n";
  std::normal_distribution<float> noise(0.0f, 0.02f);
  for (float v : x) {
    const float flux = 2.1e-15f * (1.0f + noise(random));
    text += text_of(v) + " " + text_of(flux) + "\n";
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_workloads DIR\n");
    return 2;
  }
  const std::filesystem::path root = argv[1];
  std::mt19937 random(2068);
  std::vector<float> first(points), second(points);
  for (int p = 0; p < points; ++p) {
    first[static_cast<std::size_t>(p)] = 4000.0f + 0.5f * static_cast<float>(p);
    second[static_cast<std::size_t>(p)] = 4000.125f + 0.5f * static_cast<float>(p);
  }
  for (const char* kind : {"ascending", "shuffled", "worst"}) {
    std::vector<float> x = second;
    const std::string name = kind;
    if (name == "shuffled") std::shuffle(x.begin(), x.end(), random);
    if (name == "worst") {
      std::reverse(x.begin(), x.end());
      std::swap(x[points / 2], x[points / 2 + 1]);
    }
    const std::filesystem::path dir = root / kind;
    std::filesystem::create_directories(dir);
    write(dir / "fluxcombiner.in", "first.dat\n1.0\nsecond.dat\n0.75\nresult.dat\n");
    write(
        dir / "first.dat",
        spectrum("HD163296 20260102 RA 269.089 DEC -21.956 EXP 1200. first_night", first, random));
    write(dir / "second.dat",
          spectrum("HD163296 20260103 RA 269.089 DEC -21.956 EXP 900. second_night", x, random));
  }
  return 0;
}
