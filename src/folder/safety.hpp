// The checks that no output takes an input's place, made before anything
// is written; each refusal ends the run with status 2.
#pragma once

#include <string>
#include <vector>

#include "folder/listing.hpp"

// QCIR-G14 outputs into the input folder itself would replace the inputs.
void refuse_same_folder(const std::string& input_folder, const std::string& output_folder, const std::string& ending);

// No output may take the place of an input: neither its name in its folder,
// however the folders are reached through links, nor the file that an
// input's links lead to. An output's own name is not followed, since
// putting the output in place replaces that name, not what it leads to.
void refuse_replaced_inputs(const std::vector<Input>& inputs);
