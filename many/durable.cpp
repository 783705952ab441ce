#include "many/durable.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <vector>

#include "many/command_line.hpp"

namespace fluxcombiner::many {

std::string flush_file_systems(const Batch& batch, const std::string& logs) {
  // One directory of each file system: by the device each had when the batch started, or
  // (a group on another host) as each is found.
  std::set<dev_t> devices;
  std::vector<std::string> places;
  if (batch.logs) places.push_back(batch.logs->directory);
  if (!logs.empty()) places.push_back(logs);
  for (const Directory& directory : batch.directories) {
    if (!directory.identified || devices.insert(directory.device).second) {
      places.push_back(directory.name);
    }
  }
  std::set<dev_t> flushed;
  for (const std::string& place : places) {
    const int fd = ::open(place.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) continue;  // gone since: nothing of this batch to flush there
    struct stat facts {};
    int error = 0;
    if (::fstat(fd, &facts) == 0 && flushed.insert(facts.st_dev).second && ::syncfs(fd) != 0) {
      error = errno;
    }
    ::close(fd);
    if (error != 0) {
      return "cannot flush the file system of " + shown(place) +
             " to its disk: " + std::strerror(error);
    }
  }
  return {};
}

}  // namespace fluxcombiner::many
