/*
 * Returns a closure that owns its program name, so it does not depend on the caller's string.
 */
#include "Diagnostic.h"

#include <cstdio>
#include <utility>

namespace Velk {

DiagnosticFunction StandardErrorLines(std::string strProgram)
{
    return [strProgram = std::move(strProgram)](const std::string &strLine) {
        std::fprintf(stderr, "%s: %s\n", strProgram.c_str(), strLine.c_str());
    };
}

} // namespace Velk
