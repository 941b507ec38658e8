#pragma once

#include <functional>
#include <string>

namespace Velk {

// Receives one line for the operator at each event worth telling (a library that does not
// load, a board or device that cannot be opened, exchanges that start or stop failing); the
// program writes it to its standard error after its own name.
using DiagnosticFunction = std::function<void(const std::string &strLine)>;

// Writes "strProgram: line" to standard error.
DiagnosticFunction StandardErrorLines(std::string strProgram);

} // namespace Velk
