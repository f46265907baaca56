// The report at the end of a run, on standard error: the skipped files,
// then each input's repairs and failure in input order, then one line that
// sums up.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "folder/conversion.hpp"
#include "folder/listing.hpp"

// Writes the report of the inputs of share; returns the exit status, 1 when
// any failed. signal is the signal that stopped the run, 0 for none: the
// last line then says what was converted, failed, stopped and not started.
// runner_status is the status of parallel (0 without it): inputs of which
// no line came are failures then ("not converted").
int write_report(const std::string& skipped, const std::vector<Input>& inputs, const std::vector<std::size_t>& share,
                 const std::vector<Outcome>& outcomes, int signal, int runner_status);
