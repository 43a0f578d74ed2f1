// The verbs of rect2polar-cli. Each returns the process exit code and
// throws EUsage for bad arguments (exit code 2).
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

int KernelsCommand(const std::vector<std::string>& args, std::ostream& out);
int ConvertCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out);
int ValidateCommand(const std::vector<std::string>& args, std::ostream& out);
int BenchmarkCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int AccuracyCommand(const std::vector<std::string>& args, std::ostream& out);
int ReportCommand(const std::vector<std::string>& args, std::ostream& out);
