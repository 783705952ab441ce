// fluxcombiner-many: runs fluxcombiner in many working directories, on threads of this
// process or, through GNU parallel, on other hosts. See fluxcombiner-many(1).

#include <exception>
#include <string>

#include "cli/command_line.hpp"
#include "many/command_line.hpp"
#include "many/many.hpp"
#include "many/run_logs.hpp"

namespace {

namespace cli = fluxcombiner::cli;
namespace many = fluxcombiner::many;

constexpr cli::Program program = {many::program_name, FLUXCOMBINER_VERSION, "", many::usage_text,
                                  many::help_text};

int refused(const std::string& message) {
  many::write_all(2, std::string(many::program_name) + ": " + message + "\n");
  return cli::status_bad_command;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const many::CommandLine line = many::parse_command_line(argc, argv);
    switch (line.action) {
      case many::CommandLine::Action::help:
        return cli::print_help(program);
      case many::CommandLine::Action::version:
        return cli::print_version(program);
      default:
        return many::run_many(line);
    }
  } catch (const many::Refusal& refusal) {
    return refusal.show_usage() ? cli::refuse_command_line(program, refusal.what())
                                : refused(refusal.what());
  } catch (const std::exception& failure) {
    return refused(failure.what());
  }
}
