// The simulated management controller: it takes one QORTXCommand record at a
// time, carries out the request on the controller state kept in the server
// directory, and writes the answer into the same record.
#pragma once

#include <cstdint>
#include <filesystem>

#include "platform/bmc/request_log.h"
#include "platform/bmc/state.h"

namespace bmc {

// Gives `server` a controller with `initial` state: the state file, the
// folders of its static partitions, an empty log and no attachments.
// Existing partition contents are kept.
void CreateController(const std::filesystem::path& server, const State& initial = DefaultState());

class Controller {
 public:
  explicit Controller(std::filesystem::path server) : server_(std::move(server)) {}

  // Carries out the request in `record` and writes the answer into it, under
  // the server lock; logs both. Returns what QORTXCommand returns: 0 when the
  // request was not carried out (the record is then unchanged), else 1.
  // Throws sim::StoreError when the server's files cannot be used.
  std::uint16_t Exchange(Record& record);

 private:
  std::filesystem::path server_;
};

}  // namespace bmc
