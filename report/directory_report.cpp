#include "report/directory_report.hpp"

namespace fluxcombiner::report {

const char* state_name(const DirectoryReport& report) {
  if (!report.examined()) return "failed";
  return result_state_name(report.result->state);
}

const char* result_state_name(ResultState state) {
  switch (state) {
    case ResultState::missing:
      return "missing";
    case ResultState::up_to_date:
      return "up-to-date";
    case ResultState::different:
      return "different";
    case ResultState::unreadable:
      return "unreadable";
  }
  return "unknown";
}

const char* order_name(Order order) {
  switch (order) {
    case Order::none:
      return "none";
    case Order::constant:
      return "constant";
    case Order::rising:
      return "rising";
    case Order::falling:
      return "falling";
    case Order::unordered:
      return "unordered";
  }
  return "unknown";
}

}  // namespace fluxcombiner::report
