// Minimal JSON text building for the command-line output.
#pragma once

#include <string>

std::string JsonString(const std::string& text);
