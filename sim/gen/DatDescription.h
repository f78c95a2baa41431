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

// The same for several descriptions written as one file: their trees are merged, a key named in
// more than one becomes one key with the children of all; a value named in more than one must be
// the same in each (else the merge fails, naming the value's path and the second description).
bool GenerateDatFile(const std::vector<std::string>& paths, const std::string& out, std::string* error);

}  // namespace sim::dat
