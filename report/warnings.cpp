/*
 * Decides which facts deserve a warning and words them, and supplies the texts for the weight sum
 * and for NaN or infinite values that the readable report shares. The checks append to a list
 * owned by the caller, so warnings stand in the order of the calls. They keep no state between
 * calls, and one call may add several warnings or none.
 */
#include "report/warnings.hpp"

#include <charconv>
#include <cmath>

#include "report/display.hpp"

namespace fluxcombiner::report {
namespace {

void add(std::vector<Warning>& warnings, const char* code, std::string text) {
  warnings.push_back({code, std::move(text)});
}

}  // namespace

// "2 NaN abscissae and 1 infinite ordinate"
std::string special_values(const SpectrumFacts& input) {
  // The table fixes the order of the text: abscissae before ordinates, and NaN before infinite
  // within each.
  const struct {
    std::size_t count;
    const char* one;
    const char* many;
  } kinds[] = {{input.nan_x, "NaN abscissa", "NaN abscissae"},
               {input.infinite_x, "infinite abscissa", "infinite abscissae"},
               {input.nan_y, "NaN ordinate", "NaN ordinates"},
               {input.infinite_y, "infinite ordinate", "infinite ordinates"}};
  std::vector<std::string> parts;
  for (const auto& kind : kinds) {
    if (kind.count == 0) continue;
    parts.push_back(std::to_string(kind.count) + ' ' + (kind.count == 1 ? kind.one : kind.many));
  }
  std::string text;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    // The last part is joined with "and", earlier ones with a comma, so three parts read "a, b and
    // c".
    if (k > 0) text += k + 1 == parts.size() ? " and " : ", ";
    text += parts[k];
  }
  return text;
}

// Both weights are widened before the addition. Two singles of 3e38 would overflow in single
// precision, but their sum is finite here.
long double weight_sum(const RunSettings& settings) {
  return static_cast<long double>(settings.first_weight) +
         static_cast<long double>(settings.second_weight);
}

std::optional<float> weight_sum_single(const RunSettings& settings) {
  const long double sum = weight_sum(settings);
  const auto rounded = static_cast<float>(sum);
  // Converting to single and back shows whether anything was lost: 0.5 + 0.25 survives, while
  // 16777216 + 1 does not and gives no value. NaN never equals itself and so needs its own test;
  // an infinity passes the comparison.
  if (static_cast<long double>(rounded) == sum || std::isnan(sum)) return rounded;
  return std::nullopt;
}

std::string weight_sum_text(const RunSettings& settings) {
  if (const std::optional<float> single = weight_sum_single(settings)) return real_text(*single);
  // Wider than single precision: the shortest double that reads back to it.
  char text[64];
  // The shortest form of a double needs far fewer than 64 characters, so the buffer suffices. No
  // terminating null is written, which is why the string is built from the two pointers.
  const auto r = std::to_chars(text, text + sizeof text, static_cast<double>(weight_sum(settings)));
  std::string shown(text, r.ptr);
  // The exponent sign is put in upper case, so e+38 becomes E+38.
  for (char& c : shown) c = c == 'e' ? 'E' : c;
  return shown;
}

void add_weight_warnings(const RunSettings& settings, std::vector<Warning>& warnings) {
  const float weights[] = {settings.first_weight, settings.second_weight};
  const char* roles[] = {"first", "second"};
  for (int k = 0; k < 2; ++k) {
    // Negative zero and NaN both fail this comparison, so neither is reported as negative.
    if (weights[k] < 0.0f) {
      add(warnings, "weight-negative",
          std::string("the ") + roles[k] + " weight " + real_text(weights[k]) + " is negative");
    }
  }
  const long double sum = weight_sum(settings);
  const std::string pair = real_text(weights[0]) + " and " + real_text(weights[1]);
  // Weights such as 0.5 and -0.5 end here, in addition to the warning for the negative one.
  if (sum == 0.0L) {
    add(warnings, "weights-sum-zero",
        "the weights " + pair +
            " sum to zero: every merged value is an infinity, or NaN where its numerator is "
            "zero");
  } else if (!std::isfinite(sum)) {
    // The sum of two finite singles fits the wider type, so this branch means that a weight is
    // itself infinite or NaN.
    add(warnings, "weights-sum-not-finite",
        "the weights " + pair + " sum to " + weight_sum_text(settings) +
            ": the merged values are not means");
  }
}

void add_input_warnings(const SpectrumFacts& input, const char* role,
                        std::vector<Warning>& warnings) {
  if (input.count < 0) {
    add(warnings, "count-negative",
        std::string("the ") + role + " input's count " + std::to_string(input.count) +
            " is negative: it holds no point");
  }
  const std::string special = special_values(input);
  if (!special.empty()) {
    add(warnings, "input-not-finite",
        std::string("the ") + role + " input " + quoted(input.name) + " holds " + special);
  }
}

void add_merge_warnings(const MergeFacts& merge, const SpectrumFacts& first,
                        const SpectrumFacts& second, std::vector<Warning>& warnings) {
  // The first and last points are never merged, so 3 points are the fewest that leave one to
  // merge.
  if (first.points < 3) {
    add(warnings, "no-interior-points",
        "the first input has " + counted(first.points, "point") +
            ": without the first and last there is none to merge, and the result holds its "
            "header line alone");
  }
  // Requiring an interior point keeps this from repeating the warning above. The causes are tried
  // in turn, and if none applies the message ends without a reason.
  if (merge.interior > 0 && merge.merged == 0) {
    std::string why;
    // Neighbouring points form the intervals, so it takes at least two points to make one.
    if (second.points < 2) {
      why = ": the second input has " + counted(second.points, "point") + " and so no interval";
    } else if (second.order == Order::falling || second.order == Order::constant) {
      // An interval excludes its lower bound and includes its upper. From 5 to 3 a point would
      // have to be above 5 and at most 3, and from 5 to 5 above 5 and at most 5, so neither can
      // hold any.
      why = std::string(": the second input's abscissae ") +
            (second.order == Order::falling ? "fall" : "are all equal") +
            ", so no interval holds a point";
    } else if (first.has_range && second.has_range &&
               (first.x_max <= second.x_min || first.x_min > second.x_max)) {
      // The unequal comparisons follow from the half-open intervals. For a second input from 2 to
      // 8, a first input that ends at 2 lies outside, but one that starts at 8 does not. Both
      // ranges must exist before they are compared.
      why = ": the first input's abscissae lie outside the second's, " + real_text(second.x_min) +
            " to " + real_text(second.x_max);
    }
    add(warnings, "nothing-merged",
        "no point was merged, all " + std::to_string(merge.interior) +
            " interior points are written as 0 0" + why);
  }
  // Rising intervals such as (1, 2] and (2, 3] share no point, so a point held twice shows that
  // the abscissae are out of order.
  if (merge.multiply_held > 0) {
    add(warnings, "held-by-several",
        counted(merge.multiply_held, "point") + (merge.multiply_held == 1 ? " is" : " are") +
            " held by more than one interval of the second input, whose abscissae are out of "
            "order; the last interval decides");
  }
  if (merge.merged_nan + merge.merged_infinite > 0) {
    std::string text;
    if (merge.merged_infinite > 0) {
      text += std::to_string(merge.merged_infinite) + " infinite";
    }
    if (merge.merged_nan > 0) {
      // The joining word is added only when the infinite count came first, giving "2 infinite and
      // 1 NaN" or either part alone.
      if (!text.empty()) text += " and ";
      text += std::to_string(merge.merged_nan) + " NaN";
    }
    add(warnings, "merged-not-finite",
        counted(merge.merged_nan + merge.merged_infinite, "merged value") + " not finite: " + text);
  }
}

// The two checks are independent: the stars are looked for in the header line whatever the state
// of the file.
void add_result_warnings(const ResultFacts& result, std::vector<Warning>& warnings) {
  if (result.state == ResultState::unreadable) {
    add(warnings, "result-unreadable",
        "the result " + quoted(result.name) + " cannot be read (" + result.reason +
            "), so it cannot be compared with what a run writes");
  }
  // The count's three columns hold -99 to 999; any other count is written as ***.
  if (result.header_line.compare(0, 3, "***") == 0) {
    // The header is one of the expected lines, so 1001 lines mean 1000 points. If the points do
    // not exceed 999, the stars can only come from a count below -99.
    const std::size_t points = result.expected_lines - 1;
    add(warnings, "result-count-stars",
        "the result's count field shows *** for its " +
            (points > 999 ? std::to_string(points) + " points, more than 999"
                          : std::string("count, below -99")) +
            ": the result cannot be read back as an input");
  }
}

}  // namespace fluxcombiner::report
