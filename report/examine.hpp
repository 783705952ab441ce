#pragma once

#include <string>

#include "report/directory_report.hpp"

namespace fluxcombiner::report {

// Examines the working directory `directory` exactly as a run of fluxcombiner there would
// see it: the control file, both spectra read by the run's own reader, the run's merge
// and the result it would write, compared with the file on disk. Nothing is written and
// nothing is created: files are read with Missing::fail, and the result file is only
// read.
//
// Names in the control file are relative to the run's directory, so the examination
// enters the directory (as a run starts in it) and returns to the current directory
// before it returns, whatever happened. A directory that cannot be examined gives a
// report with `failure` set and the facts gathered before the failure.
DirectoryReport examine_directory(const std::string& directory);

}  // namespace fluxcombiner::report
