// The log capture of the device tests: the shared one, where Lines(text)
// gives the lines that contain the text.
#pragma once

#include <string>
#include <vector>

#include "support/log_lines.h"

class CLogCapture : public tarsa_test::LogLines {
public:
    std::vector<std::string> Lines(std::string const& text) const { return Containing(text); }
};
