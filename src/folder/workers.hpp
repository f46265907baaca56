// The conversions of a share of the inputs on worker threads, each with a
// library handle of its own, taking the next input in order as it is free.
#pragma once

#include <cstddef>
#include <vector>

#include "folder/conversion.hpp"
#include "folder/listing.hpp"

class Progress;

// Converts the inputs of share with jobs threads into outcomes (one per
// input). With report_lines, each outcome is also written on standard
// output as lines of the report protocol (see remote.hpp) as it comes. A
// stop leaves the inputs not yet taken not_started.
void convert_share(const std::vector<Input>& inputs, const std::vector<std::size_t>& share,
                   const ConversionSettings& settings, unsigned jobs, MadeFolders& made, Progress& progress,
                   bool report_lines, std::vector<Outcome>& outcomes);
