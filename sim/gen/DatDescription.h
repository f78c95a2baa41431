// Reads the text description of a binary data file (format: README.md) into the writer's tree.
#pragma once

#include <string>
#include <vector>

#include "sim/gen/DatWriter.h"

namespace sim::dat {

// Parses `text` into the children of the root key. Section-list files are read relative to
// `folder`. On a fault of the description: false, and `error` says "line N: what".
bool ParseDescription(const std::string& text, const std::string& folder, std::vector<Node>* root,
                      std::string* error);

// Reads the description file `path`, writes the data file `out` (through a temporary file, so
// that a failed run leaves no half-written output). False with `error` on any fault.
bool GenerateDatFile(const std::string& path, const std::string& out, std::string* error);

}  // namespace sim::dat
